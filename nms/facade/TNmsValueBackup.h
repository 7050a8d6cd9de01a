#pragma once
// A backup and a restore of a device's NMS values through the facade, for any host (a tool
// on a terminal, a window): the read that is whole or refused, the value file saved only
// from a whole read, and the restore that writes arrays whole. It prints nothing and needs
// no event loop: it waits on the facade's progress signal on the calling thread, hands the
// progress to a callback, and returns what happened as a report the host words itself.
//
// Each step runs on the calling thread until its tasks end; Cancel-style calls come from
// any thread. One step at a time; the facade must outlive the backup.
#include <atomic>
#include <functional>
#include <vector>

#include "base/VelorTypes.h"
#include "nms/facade/TVelorNms.h"
#include "nms/values/TNmsValue.h"
#include "nms/values/TVelorNmsValueListHandler.h"

/// The state and percentage of the running task (TVelorNms::i32GetState, i32GetPercent),
/// handed over at each task's start and at every change of either, with the value the task
/// is at when it reads or writes values one by one (value u32Index of u32Count, from 1; 0
/// in the other tasks, such as the read of everything at once).
struct TdValueBackupProgress {
  int i32State = 0;
  int i32Percent = 0;
  Uint32 u32Index = 0;
  Uint32 u32Count = 0;
  String strNmsId;
};

/// A value as a report names it.
struct TdValueName {
  String strNmsId;
  String strDescription;
};

/// What reading every value found; the read is whole when bWhole() holds.
struct TdValueReadReport {
  /// The read was stopped (cancelled, or the worker set idle): nothing of it may be saved.
  bool bInterrupted = false;
  /// The device listed no NMS ids (bNoAnswer tells whether it answered at all).
  bool bNoIds = false;
  /// The device had stopped answering.
  bool bNoAnswer = false;
  /// Values the device does not let read, in the list's order: taken out of the list, so
  /// that a restore of the file never writes a value nobody read.
  std::vector<TdValueName> NotReadable;
  /// Readable values the read did not get whole, in the list's order: the value itself,
  /// or (bElements) the elements of an array.
  struct TdMissing {
    TdValueName tdValue;
    bool bElements = false;
  };
  std::vector<TdMissing> Missing;
  /// Values read whole, and values in the list (the readable ones).
  Uint32 u32Read = 0;
  Uint32 u32Listed = 0;
  /// Why the list is not a whole read (TVelorNmsValueListHandler::strGetIncompleteReason);
  /// empty when it is.
  String strIncompleteReason;

  bool bWhole() const { return !bInterrupted && !bNoIds && strIncompleteReason.empty(); }
};

/// What loading a value file for a restore found.
struct TdValueLoadReport {
  /// Stopped before the file was loaded: nothing was written.
  bool bInterrupted = false;
  /// The line of a file that did not load; empty when it loaded.
  String strFileError;
  /// Values of the file that have a definition (and so are in the list), and values of the
  /// file that have none (left out).
  Uint32 u32Loaded = 0;
  Uint32 u32NoDefinition = 0;
};

/// What became of one value of a restore.
enum class TdRestoreOutcome {
  roWRITE,      ///< to be written (before Write)
  roWRITTEN,    ///< written, and the device took it
  roUNCHANGED,  ///< left out: the device holds it already (changed only)
  roSKIPPED,    ///< left out: the device does not let it be written
  roFAILED,     ///< not written: refused by the device, not reached, or not answered
};

struct TdRestoredValue {
  TdValueName tdValue;
  TdRestoreOutcome tdOutcome = TdRestoreOutcome::roWRITE;
  /// The device's value before the restore as text ("(not read)" or "(not readable)" when
  /// there was none; with changed only ", not compared" or " (other elements)" added), and
  /// the file's value as text.
  String strOldText;
  String strNewText;
  /// The elements of an array that differ between the device and the file, when both are
  /// known (read with changed only): position from 0, and the bytes in hexadecimal on each
  /// side ("(none)" beyond that side's last element).
  struct TdElementChange {
    Uint32 u32Index = 0;
    String strOld;
    String strNew;
  };
  std::vector<TdElementChange> ElementChanges;
};

/// A restore: what Compare planned and what Write did.
struct TdValueRestoreReport {
  bool bChangedOnly = false;
  /// Stopped before anything was written (while the device was read, or just before the
  /// write began); when it was before the write, Values holds the plan.
  bool bStoppedBeforeWriting = false;
  /// The device did not answer the read of its values: nothing was written.
  bool bNoAnswer = false;
  /// The values of the file, in the list's order.
  std::vector<TdRestoredValue> Values;
  /// The device's refusals of the write, one line each ("<description> (<id>): '<error>'").
  std::vector<String> SetErrors;
  /// The write was cut short by a cancel (the values it never came to are failed).
  bool bInterrupted = false;
  /// The arrays left incomplete on the device ("<id> (<description>, <k> of <n> elements)").
  std::vector<String> IncompleteArrays;

  Uint32 u32Count(TdRestoreOutcome outcome) const;
  /// Failed values without a refusal of their own: not reached, or not answered.
  Uint32 u32NotReached() const;
};

class TNmsValueBackup {
public:
  using TProgress = std::function<void(const TdValueBackupProgress&)>;

  /// Works on `nms`'s value list worker; takes its OnValuesUpdated while a file loads.
  explicit TNmsValueBackup(TVelorNms& nms);
  ~TNmsValueBackup();
  TNmsValueBackup(const TNmsValueBackup&) = delete;
  TNmsValueBackup& operator=(const TNmsValueBackup&) = delete;

  /// Called on the calling thread of a step, with the state of the running task.
  void vSetOnProgress(TProgress progress) { _progress = std::move(progress); }

  /// Runs one value list task to its end: the worker back at idle and its thread out of the
  /// task (a stopped task goes idle at once, while its last step may still run).
  void vRunTask(int state, const TdValueTaskOptions& options = {});

  /// Loads the NMS ID definition file into the facade's database (the holder's task, its
  /// progress handed over as the value tasks' is). False with `error` ("Definition file
  /// '<file>' not found", "... is no valid NMS ID definition file: <why>") otherwise.
  bool bLoadDefinitions(const String& file, String& error);

  // --- Backup ----------------------------------------------------------------------------
  /// Reads the id list and every value: everything at once (with the elements of short
  /// arrays), then one by one what did not come that way and the elements of every longer
  /// array. Reading never sends an array's reset, which would empty it on the device. The
  /// values the device does not let read are taken out of the list.
  TdValueReadReport tdRead();
  /// Saves the list as read to `file` when the read was whole; false with `error` set (the
  /// file's line, or why the read is not whole) otherwise, and the file stays as it was.
  bool bSave(const String& file, String& error);
  /// Saves what was read of an incomplete read to `file` (beside the file a whole read
  /// would have gone to); false with the file's line in `error` when it is not written.
  bool bSavePartial(const String& file, String& error);

  // --- Restore ---------------------------------------------------------------------------
  /// Loads `file` into the list (values without a definition are left out).
  TdValueLoadReport tdLoad(const String& file);
  /// Reads what the device holds of the loaded values and plans the restore: values not
  /// writable are skipped, and with `changed_only` those the device holds already (arrays
  /// with every element) are unchanged; the rest are to be written. Without `changed_only`
  /// array elements are not read (their counts tell enough of the old).
  TdValueRestoreReport tdCompare(bool changed_only);
  /// Writes the values `report` plans to write, arrays whole (reset, then every element),
  /// and completes the report: written or failed, the device's refusals, whether it was
  /// cut short and which arrays it left incomplete.
  void vWrite(TdValueRestoreReport& report);

  // --- Cancel (from any thread) ----------------------------------------------------------
  /// The first cancel: when an array is being written, it is finished and nothing after
  /// it is begun (true, with that array); otherwise the running task ends at once (false).
  bool bCancelAfterArray(TVelorNmsValueListHandler::TdArrayUnderWay& array);
  /// The second cancel: the running task ends at once, an array under way included.
  void vCancelNow();
  /// For a host that counts no cancels itself: the first call is bCancelAfterArray (when
  /// it finishes an array), any later one vCancelNow.
  bool bCancel(TVelorNmsValueListHandler::TdArrayUnderWay& array);

  /// Forgets the cancels counted by bCancel, for a host that runs one step after another
  /// on the same facade (a cancel that finished an array leaves the line usable).
  void vClearCancelCount() { _b_cancel_asked = false; }

  /// True once a cancel ended a task at once (what was read is incomplete).
  bool bCancelled() const;

private:
  /// What a restore knows of one value of the file between Compare and Write.
  struct TdRestoreItem {
    TNmsValue* pValue = nullptr;
    TValueString vstrFileBytes;
    std::vector<TValueString> FileItems;
    bool bFileItemsKnown = false;
  };

  TVelorNmsValueListHandler& Handler() const;
  /// Hands the progress on at every change of state or percentage until `done(state)`.
  void vFollow(const std::function<bool(int state)>& done);
  bool bReadInterrupted() const;

  TVelorNms& _nms;
  TProgress _progress;
  std::atomic<Uint32> _u32_updated{0};
  std::atomic<bool> _b_cancel_asked{false};
  std::vector<TdRestoreItem> _items;
};
