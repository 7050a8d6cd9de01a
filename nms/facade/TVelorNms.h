#pragma once
// The one object through which a host drives the NMS library: it owns the communicator and
// the worker threads, starts them, hands settings through, merges their states and
// percentages, and stops everything in a fixed order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/TClock.h"
#include "base/TDynamicList.h"
#include "base/TStringList.h"
#include "nms/core/TNmsProgressSignal.h"

class TCommPort;
class TPacketLink;
class TVelorNmsCommunicator;
class TVelorNmsFileTransferHandler;
struct TdFailedExchange;
class TNmsTransferProgress;
// The NMS value model (nms/values).
class TNmsValue;
class TVelorNmsBase;
class TVelorNmsError;
class TVelorNmsHandler;
class TVelorNmsValue;
class TVelorNmsValueListHandler;

/// Options of a value list task (TVelorNms::vStartValueTask); what a task does not use is
/// ignored by it.
struct TdValueTaskOptions {
  /// Only values whose selection flag is set (GetValues, SetValues).
  bool bSelectedOnly = false;
  /// Only values whose changed flag is set (SetValues).
  bool bChangedOnly = false;
  /// Only the NMS ids of IdSelection, in its order (GetValues, SetValues).
  bool bUseIdList = false;
  TStringList IdSelection;
  /// The value file of vSaveValues and vLoadValues.
  String strValueFileName;
};

class TVelorNms {
public:
  /// Creates the workers suspended and the communicator, and wires them together. `clock`
  /// (which must outlive the facade) gives the exchanges their deadlines and the workers
  /// and the teardown their pauses: the steady clock for a tool, a manual one in a test.
  explicit TVelorNms(TClock& clock = TClock::Steady());
  /// Stops the workers in their fixed order, each after it was set idle and a 250 ms pause,
  /// then frees the communicator and, last, the definition database (which the other
  /// workers and the communicator refer to until they are gone).
  ~TVelorNms();
  TVelorNms(const TVelorNms&) = delete;
  TVelorNms& operator=(const TVelorNms&) = delete;

  /// Resumes the workers in their fixed order.
  void vStart();
  /// The state of the first worker that is not idle; 1 when all are idle.
  int i32GetState() const;
  /// The percentage of the worker that i32GetState chooses; 100 when all are idle.
  int i32GetPercent() const;
  /// State and percentage of the worker that i32GetState chooses, the file transfer's as
  /// one snapshot (never one step's state with another step's percentage).
  TdNmsProgress tdGetProgress() const;
  /// The error code of the last file transfer (0: transferred and finalised).
  int i32GetErrorCode() const;
  /// Whether the device answered the finalising write of the last file transfer: from then
  /// on it holds the file, and vInterrupt no longer fails the transfer.
  bool bIsTransferFinalised() const;
  /// A warning of the last file transfer that did not fail it (an FT_FINALIZE answer other
  /// than the value written); empty when there is none.
  String strGetTransferWarning() const;
  /// The answer the warning names, as hex text; empty when there is no warning.
  String strGetTransferFinaliseAnswer() const;
  /// The exchange that failed the last transfer (not valid when none did).
  TdFailedExchange tdGetFailedExchange() const;
  /// The block-level progress of the file transfer (blocks per pass, bytes, rate, time
  /// left), for hosts that show more than a percentage; lives as long as the facade.
  TNmsTransferProgress& GetTransferProgress() const;
  /// Entry of the state-text table (0 to 23); empty outside it.
  static String strGetStateText(unsigned char state);

  /// Waits until a worker's state or percentage changes, at most `timeout`. A host that
  /// runs value list tasks also calls CheckSynchronize() after every wait: the worker's
  /// notifications (and so the end of its task) wait until the host's thread runs them, and
  /// the worker signals a change just before it waits for that.
  bool bWaitForProgress(std::chrono::milliseconds timeout);

  /// Ends what runs now, for a host that was asked to stop: the file transfer records 7010
  /// ("interrupted"), the running value task ends at its next step, and the exchange under
  /// way ends at once, with nothing more sent. Safe from any thread; the workers then come
  /// back to idle as after any failure.
  void vInterrupt();

  /// Attaches the port to the communicator (which switches it to NMS packet mode).
  void vSetCommPort(TCommPort* port);
  /// Attaches a link that needs no set-up (an in-process device) to the communicator.
  void vSetLink(TPacketLink* link);
  /// A snapshot of the communicator's exchange log.
  TStringList GetComLog() const;
  TVelorNmsCommunicator* pGetCommunicator() const { return pCommunicator.get(); }
  TVelorNmsFileTransferHandler* pGetFileTransferHandler() const { return pFileTransferHandler.get(); }

  void vSetBlockSize(unsigned short size);
  void vSetFileType(unsigned char type);
  void vStartFileTransfer(const String& local, const String& remote);
  void vSetTimeOut(unsigned char seconds);
  /// Extra attempts of every exchange that got no usable answer (the missing-block
  /// question keeps its own 0). Set it, like the time-out, before the transfer starts.
  void vSetRetryCount(Uint32 retries);
  void vSetSourceAddress(unsigned short address);
  void vSetDestinationAddress(unsigned short address);
  void vSetSubUnit(unsigned char subUnit);

  // --- NMS value model -----------------------------------------------------------------
  // The database holder and the value list worker run beside the file transfer; the host
  // runs one task of one worker at a time and waits for i32GetState() to return to 1
  // (the holder's tasks need vSetNmsHandlerIdle() for that).

  /// A notification of the value list worker, forwarded with its count (values in the list,
  /// failed writes, ids read; see TVelorNmsValueListHandler), on the thread that raised it.
  using TNmsValueEvent = std::function<void(Uint32 count)>;
  void vSetOnValuesUpdated(TNmsValueEvent event);
  void vSetOnValuesSet(TNmsValueEvent event);
  void vSetOnValuesReset(TNmsValueEvent event);
  void vSetOnIdListReady(TNmsValueEvent event);

  /// Loads the definition database from `file` on the holder's thread (state 7). The holder
  /// then stays in state 22 until vSetNmsHandlerIdle(); bGetNmsDatabaseResult() tells
  /// whether the load succeeded (a file that does not exist loads as success, unchanged).
  void vLoadNmsDatabase(const String& file);
  /// Builds the definition database's file and saves it, through the protected container
  /// (state 8, then 22 as for a load). Every save advances the file's version.
  void vSaveNmsDatabase(const String& file);
  bool bGetNmsDatabaseResult() const;
  /// Acknowledges the holder's finished task (state 22 becomes 1).
  void vSetNmsHandlerIdle();

  /// Hands `options` to the value list worker and starts the task of `state`: 2 id list,
  /// 3 values, 4 all values, 5 set values, 9 save and 12 load the value file, 14 reset
  /// values, 15 reset selections. Returns at once; the task ends with the worker idle.
  void vStartValueTask(int state, const TdValueTaskOptions& options = {});
  /// Ends the running value list task at its next step.
  void vSetValueHandlerIdle();

  TVelorNmsHandler* pGetNmsHandler() const { return pNmsHandler.get(); }
  TVelorNmsValueListHandler* pGetValueListHandler() const { return pValueListHandler.get(); }
  /// The definition database (owned by the holder) and its two lists; the value list
  /// worker's device values (read them under its LockValues()).
  TVelorNmsBase* pGetNmsBase() const { return pNmsBase; }
  TDynamicList<TVelorNmsValue>* pGetValueDefinitions() const { return pValueDefinitions; }
  TDynamicList<TVelorNmsError>* pGetErrorList() const { return pErrorList; }
  TDynamicList<TNmsValue>* pGetValueList() const { return pValueList; }

private:
  void vForward(TNmsValueEvent TVelorNms::*event, Uint32 count);

  TClock& _clock;
  TNmsProgressSignal _progress;
  std::uint64_t _progress_seen = 0;
  // Members in construction order: the value model's workers come first.
  std::unique_ptr<TVelorNmsHandler> pNmsHandler;
  TDynamicList<TVelorNmsValue>* pValueDefinitions = nullptr;
  TDynamicList<TVelorNmsError>* pErrorList = nullptr;
  std::unique_ptr<TVelorNmsValueListHandler> pValueListHandler;
  std::unique_ptr<TVelorNmsFileTransferHandler> pFileTransferHandler;
  TVelorNmsBase* pNmsBase = nullptr;
  std::unique_ptr<TVelorNmsCommunicator> pCommunicator;
  TDynamicList<TNmsValue>* pValueList = nullptr;
  mutable std::mutex _event_mutex;
  TNmsValueEvent OnValuesUpdated;
  TNmsValueEvent OnValuesSet;
  TNmsValueEvent OnValuesReset;
  TNmsValueEvent OnIdListReady;
};
