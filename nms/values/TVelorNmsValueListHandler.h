#pragma once
// The value list worker: a thread that keeps a list of device values and runs one task on it
// at a time. A client sets the task's options and then its state number:
//
//   2  GetIDList        read the device's NMS ids (0.3 .. 0.50) and build the value list
//   3  GetValues        read the ids of the selection list, the selected values, or all
//   4  GetAllValues     ask the device for all values at once (1.3091 = 0x01), then the
//                       elements of arrays of up to 150; longer arrays are left unknown
//   5  SetValues        write the ids of the selection list, the selected, changed or all
//                       writable values; failures are explained in the set-error lines
//   9  vSaveValues      write the list to the value file (states 10, 11 on the way)
//   12 vLoadValues      read the list from the value file (state 13 on the way)
//   14 vResetValues     give changed values their device value back
//   15 vResetSelections clear every selection
//
// Reading never writes: no array command other than the element read (0x03) is sent by a
// read task; the reset (0x06) empties an array on the device and belongs to writes only.
//
// A backup is whole or refused. The worker keeps whether the last read got the whole id
// list (ended by its zero id) and was not interrupted; vSaveValues refuses to write a list
// that lacks that, a readable value, or the elements of a readable array
// (strGetIncompleteReason), unless bSaveIncomplete is set for that one save (a caller that
// writes what was read under another name). Array elements are read whole or left unknown.
//
// A device that stops answering ends a device task after kNmsNoAnswerLimit exchanges in a
// row without any answer (bNoAnswer), rather than waiting out one time-out per value.
//
// A finished task passes through 22 and returns to idle (1) at once, or to the follow-up
// state of i32NextState. Device tasks (2 to 5) wait until the port is connected.
// vSetIdle() ends a running task at its next step; the task still writes its end lines and
// raises its notification, and no later step of the task (or follow-up) starts again.
//
// Threads. State, percentage, counters and options are atomics. The value list is guarded by
// a lock that the worker holds only while it changes the list or a value, never during an
// exchange with the device: a client reads values under LockValues(), and changes them (or
// removes values) under it only while the worker is idle; during a task only the worker
// adds or removes values. The
// task log, the set-error lines, the selection list, the value file name and the action text
// are guarded by a lock of their own and handed out as copies.
//
// Notifications. OnIdListReady, OnValuesUpdated, OnValuesSet and OnValuesReset run on the
// owner's thread through TThread::Synchronize: the worker waits until the owner drains them
// with CheckSynchronize(). A console host that starts tasks therefore calls CheckSynchronize()
// in its wait loop (the worker signals the progress signal just before it waits, so the host
// wakes from TVelorNms::bWaitForProgress at once); a host that never drains only delays the
// task's end, since teardown releases a waiting worker. A notification that nobody assigned
// costs nothing. After vLoadValues, OnValuesUpdated is called on the worker thread itself.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/TBoundedLines.h"
#include "base/TStringList.h"
#include "base/TThread.h"
#include "base/TValueString.h"
#include "nms/values/TNmsValue.h"

class TNmsProgressSignal;
class TVelorNmsBase;
class TVelorNmsCommunicator;
class TXMLFile;

/// NMS id whose write of 0x01 makes the device send every value unprompted (1.3091).
inline constexpr Uint16 kNmsIdSendAllValues = 0x1C13;
/// First and last id of the device's id list (0.3 .. 0.50).
inline constexpr Uint16 kNmsIdListFirst = 3;
inline constexpr Uint16 kNmsIdListLast = 50;
/// Arrays up to this many elements are read element by element after GetAllValues.
inline constexpr Uint32 kNmsArrayReadLimit = 150;
/// A device task stops after this many exchanges in a row that got no answer at all.
inline constexpr Uint32 kNmsNoAnswerLimit = 3;

/// Worker states of the value list tasks.
enum TdValueListState : int {
  vlsIDLE = 1,
  vlsGET_ID_LIST = 2,
  vlsGET_VALUES = 3,
  vlsGET_ALL_VALUES = 4,
  vlsSET_VALUES = 5,
  vlsSAVE_VALUES = 9,
  vlsSAVE_BUILDING = 10,
  vlsSAVE_WRITING = 11,
  vlsLOAD_VALUES = 12,
  vlsLOAD_READING = 13,
  vlsRESET_VALUES = 14,
  vlsRESET_SELECTIONS = 15,
  vlsFINISHED = 22,
};

class TVelorNmsValueListHandler : public TThread {
public:
  /// A notification with a count: the number of values in the list (OnValuesUpdated,
  /// OnValuesReset; after vLoadValues the number of value elements in the file), the number
  /// of failed writes (OnValuesSet), the number of ids read (OnIdListReady).
  using TNotification = std::function<void(Uint32 u32_count)>;

  /// Created suspended, idle, with an empty list.
  TVelorNmsValueListHandler();
  ~TVelorNmsValueListHandler() override;

  // --- Set-up (before the thread runs) -------------------------------------------------
  void vSetCommunicator(TVelorNmsCommunicator* p_communicator) { pCommunicator = p_communicator; }
  TVelorNmsCommunicator* pGetCommunicator() const { return pCommunicator; }
  /// The definition database: definitions for the values, texts for the error codes.
  void vSetNmsBase(TVelorNmsBase* p_base);
  TVelorNmsBase* pGetNmsBase() const { return pNmsBase; }
  /// Told about every change of state or percentage (may be null).
  void vSetProgressSignal(TNmsProgressSignal* p_signal) { pProgress = p_signal; }
  void vSetOnValuesUpdated(TNotification notification);
  void vSetOnValuesSet(TNotification notification);
  void vSetOnValuesReset(TNotification notification);
  void vSetOnIdListReady(TNotification notification);

  // --- Tasks ---------------------------------------------------------------------------
  /// Starts the task of that state number (after its options have been set). Any state
  /// may be set at any time; a number that names no task is kept and starts nothing.
  void vSetState(int i32_state);
  /// Ends a running task at its next step and drops a pending follow-up.
  void vSetIdle();
  int i32GetState() const { return i32State.load(); }
  int i32GetNextState() const { return i32NextState.load(); }
  /// In states 11 and 13 the progress of the value file document, idle 0, else i32Percent.
  Uint32 u32GetProgress() const;

  void vSetValueFileName(const String& str_file_name);
  String strGetValueFileName() const;
  /// Replaces the NMS id texts for the id-list variants of GetValues and SetValues.
  void vSetIdSelectionList(const TStringList& list);
  TStringList GetIdSelectionList() const;

  // --- Results -------------------------------------------------------------------------
  /// Copies of the task log and of the lines for values SetValues could not write.
  TStringList GetTaskLog() const;
  void vClearTaskLog();
  TStringList GetSetErrorList() const;
  /// The requests the device refused since the last id list read or write began, one line
  /// each: "The device refused Channel (2.1) with error code 5: Value out of range" (the
  /// error's text from the definitions' error list, when they have it).
  TStringList GetRefusalList() const;
  /// "[Setting value '<description>']" of the value being written last.
  String strGetActionText() const;
  /// Why the last vSaveValues or vLoadValues failed (the line it added to the task log);
  /// empty after one that succeeded.
  String strGetLastFileError() const;
  /// Why the value list is not a whole read, as vSaveValues would say it ("the id list was
  /// cut short", "the read was interrupted", "2 readable values were not read", "the
  /// elements of 1 array were not read"); empty when it is whole, and for a list no read
  /// made (loaded from a value file, or filled by the host): only values made by the id
  /// list read count, and the read's flags only while the list holds such values (or none).
  String strGetIncompleteReason() const;
  /// A read task was stopped by vSetIdle (or the thread's end) since the id list was read.
  bool bGetReadInterrupted() const { return _b_read_interrupted.load(); }
  /// The id texts of the values the last SetValues wrote and the device took.
  TStringList GetWrittenList() const;

  /// The value a GetValues or SetValues over an id list is at: its place (from 1) among
  /// the task's values and its id; a place of 0 in other tasks and between tasks.
  struct TdValueUnderWay {
    Uint32 u32Index = 0;
    Uint32 u32Count = 0;
    String strNmsId;
  };
  TdValueUnderWay tdGetValueUnderWay() const;

  // --- Arrays under way ------------------------------------------------------------------
  // An array is written by a reset (0x06), which empties it on the device, and then its
  // elements one by one: between the two the device holds less than either the old or the
  // new array. A host that is asked to stop lets the array under way finish
  // (bStopAfterArray) and stops the task at once only when asked again.

  /// The array a SetValues is writing: its reset was sent and not all its elements yet.
  struct TdArrayUnderWay {
    String strNmsId;
    String strDescription;
    Uint32 u32Done = 0;   ///< elements the device has taken
    Uint32 u32Count = 0;  ///< elements to write
  };
  /// Asks the running SetValues to stop after the array under way, which it finishes, or
  /// before the next value; no further array is begun. True, with that array, when one is
  /// under way; false when none is (the host then stops the task at once with vSetIdle).
  bool bStopAfterArray(TdArrayUnderWay& array);
  /// The last SetValues stopped before its last value on bStopAfterArray.
  bool bGetWriteStopped() const { return _b_write_stopped.load(); }
  /// The arrays the last SetValues left incomplete on the device (reset, and not every
  /// element taken), each as "<id> (<description>, <k> of <n> elements)".
  TStringList GetIncompleteArrays() const;

  /// Whether the worker's thread is inside a task: from the moment it takes up a task's
  /// state until it has left it (its end lines written, its notifications drained).
  /// vSetIdle makes the state idle at once, while the task may still be on its last
  /// exchange; the list is the host's again only once this is false.
  bool bInTask() const;

  /// The device values, each named by its id text. Read (and, while idle, change) them only
  /// while holding LockValues().
  TNmsValueList* pGetValueList() const { return pNmsValueList.get(); }
  std::unique_lock<std::mutex> LockValues() const { return std::unique_lock(_values_mutex); }

  // Options and counters of the tasks.
  std::atomic<bool> bSelectedOnly{false};
  std::atomic<bool> bChangedOnly{false};
  std::atomic<bool> bUseIdList{false};
  std::atomic<Uint32> u32IdCount{0};
  std::atomic<Uint16> u16FailCount{0};
  std::atomic<int> i32Percent{0};
  /// Option of the next vSaveValues only: write the list even when it is not a whole read.
  std::atomic<bool> bSaveIncomplete{false};
  /// Option of GetValues: read the counts of arrays, not their elements (left unknown).
  std::atomic<bool> bSkipArrayItems{false};
  /// The last device task stopped because the device gave no answer (to the id list read,
  /// or to kNmsNoAnswerLimit exchanges in a row).
  std::atomic<bool> bNoAnswer{false};

  /// The task log keeps at most this many lines (the oldest go first).
  static constexpr std::size_t kTaskLogLimit = 20000;

protected:
  void Execute() override;

private:
  // Tasks.
  void GetIDList();
  void GetValues();
  void GetAllValues(int i32_task);
  void SetValues();
  void vSaveValues();
  void vLoadValues();
  void vResetValues();
  void vResetSelections();
  /// Told (k, n) after element k of n of an array was read or written.
  using TItemProgress = std::function<void(Uint32 u32_done, Uint32 u32_count)>;
  bool bReadValue(TNmsValue* p_value, int i32_task, const TItemProgress& progress = {});
  /// Reads `u32_count` elements; they become the value's (known) only when all came.
  bool bReadArrayItems(TNmsValue* p_value, Uint16 u16_id, Uint32 u32_count, int i32_task,
                       const TItemProgress& progress);
  bool bWriteValue(TNmsValue* p_value, int i32_task, const TItemProgress& progress = {});
  /// The last exchange got no answer at all (no ERROR either).
  bool bTimedOut() const;
  /// Writes an array: the reset (sent again when its answer was lost), then every element;
  /// false with the set-error line added when the device does not hold exactly `items`.
  bool bWriteArray(TNmsValue* p_value, const String& str_id, const String& str_description, Uint16 u16_id,
                   const std::vector<TValueString>& items, int i32_task, const TItemProgress& progress);
  /// Counts the exchanges in a row without an answer; true (and bNoAnswer set) once there
  /// are kNmsNoAnswerLimit of them.
  bool bDeviceGoneQuiet(bool b_answered);

  // Steps of the main loop.
  void vRunState(int i32_state);
  bool bPortConnected() const;
  /// True when the running task of `i32_task` should stop: the client moved the state on,
  /// or the thread is told to end.
  bool bCancelled(int i32_task) const { return i32State.load() != i32_task || Terminated(); }
  /// Sets the state only when it still is `i32_from`, so a client's vSetIdle or new task
  /// is never overwritten by a task step. Returns whether it moved.
  bool bMoveState(int i32_from, int i32_to);
  void vSetPercent(int i32_percent);
  void vSignal();
  void vWakeWorker();
  void vNotify(const TNotification& slot_copy, Uint32 u32_count);
  TNotification GetSlot(const TNotification& slot) const;

  void vAddLogLine(const String& str_line);
  void vLogTaskStart(const String& str_task, char c_frame);
  void vLogTaskEnd(const String& str_task, char c_frame);
  void vAddSetErrorLine(const String& str_line);
  /// Adds the refusal line of the last exchange, when the device refused it: `str_name`
  /// names the value, `str_about` (when given) what of it was asked ("for element 3").
  void vNoteRefusal(const String& str_name, const String& str_about = "");
  void vSetFileError(const String& str_line);
  void vSetValueUnderWay(Uint32 u32_index, Uint32 u32_count, const String& str_id);
  void vClearValues();
  Uint32 u32GetValueCount() const;
  TNmsValue* pGetValue(Uint32 u32_index) const;
  TNmsValue* pFindValue(const String& str_nms_id) const;

  TVelorNmsCommunicator* pCommunicator = nullptr;
  TVelorNmsBase* pNmsBase = nullptr;
  TNmsProgressSignal* pProgress = nullptr;
  std::unique_ptr<TXMLFile> pXMLFile;
  std::unique_ptr<TNmsValueList> pNmsValueList;
  mutable std::mutex _values_mutex;

  // Whether the list is a whole read (see strGetIncompleteReason); the worker writes them.
  std::atomic<bool> _b_id_list_complete{true};
  std::atomic<bool> _b_read_interrupted{false};
  Uint32 _u32_quiet_exchanges = 0;  // worker thread only

  // The array under way and the request to stop after it (bStopAfterArray).
  mutable std::mutex _array_mutex;
  TdArrayUnderWay _array;
  bool _b_array_under_way = false;
  bool _b_stop_after_array = false;
  std::atomic<bool> _b_write_stopped{false};
  TStringList _incomplete_arrays;    // under _text_mutex
  TdValueUnderWay _value_under_way;  // under _text_mutex

  // Whether the worker is inside a task (bInTask); taken up with the state under the lock.
  mutable std::mutex _task_mutex;
  bool _b_in_task = false;

  std::atomic<int> i32State{vlsIDLE};
  std::atomic<int> i32NextState{0};
  std::mutex _wake_mutex;
  std::condition_variable _wake_cv;

  mutable std::mutex _text_mutex;
  TBoundedLines pTaskLog{kTaskLogLimit};
  TStringList pSetErrorList;
  TStringList _refusals;
  TStringList pIdSelectionList;
  String strValueFileName;
  String strActionText;
  String strLastFileError;
  TStringList _written;

  mutable std::mutex _slot_mutex;
  TNotification OnValuesUpdated;
  TNotification OnValuesSet;
  TNotification OnValuesReset;
  TNotification OnIdListReady;
};
