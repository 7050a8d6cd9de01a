/*
 * Implements the facade that owns the database holder, the value list worker, the file transfer
 * worker and the communicator, wires them together on construction and tears them down in a fixed
 * order. Status queries always look at the holder first, then the value list worker, then the file
 * transfer, and report the first one whose state is not 1, so the state and the percentage come
 * from the same worker. Settings and tasks go straight to the part that owns them. The value list
 * worker's notifications come back through vForward under a mutex. All workers signal one shared
 * progress object that bWaitForProgress waits on.
 */
#include "nms/facade/TVelorNms.h"

#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/values/TVelorNmsHandler.h"
#include "nms/values/TVelorNmsValueListHandler.h"

namespace {

// Entries 0 and 1 are empty. strGetStateText bounds the index by the table's size of 24, so a
// larger state gives an empty text and never reads past the end.
const char* const kStateTexts[24] = {
    "",
    "",
    "[Getting ID value list from modem...]",
    "[Getting values from modem...]",
    "[Getting values from modem...]",
    "[Setting values to modem...]",
    "[Refreshing values from modem...]",
    "[Loading NMS...]",
    "[Creating NMS...]",
    "[SAVE VALUES]",
    "[Creating save file...]",
    "[Saving file...]",
    "[LOAD VALUES]",
    "[Loading values...]",
    "[Reseting values...]",
    "[Reseting selections...]",
    "[Loading file for transfer...]",
    "[Initializing file blocks...]",
    "[Sending initialization data...]",
    "[Sending file blocks...]",
    "[Re-sending missing file blocks...]",
    "[Finalizing operation...]",
    "[FINISHED]",
    "Undefined",
};

// Stopping a worker waits this long first, so that a step in progress can finish its
// exchange before the thread is asked to end.
constexpr std::chrono::milliseconds kWorkerStopPause{250};

}  // namespace

// The initializer list follows the members' declaration order, so the holder exists before the
// body takes raw pointers from it. The communicator gets the same clock that the destructor's
// pauses use.
TVelorNms::TVelorNms(TClock& clock)
    : _clock(clock),
      pNmsHandler(std::make_unique<TVelorNmsHandler>()),
      pValueListHandler(std::make_unique<TVelorNmsValueListHandler>()),
      pFileTransferHandler(std::make_unique<TVelorNmsFileTransferHandler>()),
      pCommunicator(std::make_unique<TVelorNmsCommunicator>(clock)) {
  // The database: its lists, and its error texts for the communicator's error lines.
  pNmsBase = pNmsHandler->pGetNmsBase();
  pValueDefinitions = pNmsHandler->pGetValueDefinitions();
  pErrorList = pNmsHandler->pGetErrorList();
  pCommunicator->vSetErrorTextSource(pNmsBase);
  // The value list worker.
  pValueList = pValueListHandler->pGetValueList();
  // The communicator and the database reach the value list worker only as plain pointers. They
  // stay owned by the facade and the holder, which is why the destructor frees this worker before
  // either of them.
  pValueListHandler->vSetCommunicator(pCommunicator.get());
  pValueListHandler->vSetNmsBase(pNmsBase);
  // Each callback looks up the facade's member at the moment it fires. A handler set later through
  // a vSetOn setter therefore takes effect without rewiring the worker, and one cleared by the
  // destructor is skipped.
  pValueListHandler->vSetOnValuesUpdated([this](Uint32 count) { vForward(&TVelorNms::OnValuesUpdated, count); });
  pValueListHandler->vSetOnValuesSet([this](Uint32 count) { vForward(&TVelorNms::OnValuesSet, count); });
  pValueListHandler->vSetOnValuesReset([this](Uint32 count) { vForward(&TVelorNms::OnValuesReset, count); });
  pValueListHandler->vSetOnIdListReady([this](Uint32 count) { vForward(&TVelorNms::OnIdListReady, count); });
  // The file transfer worker.
  pFileTransferHandler->vSetCommunicator(pCommunicator.get());
  // Every worker tells the host about its changes.
  pNmsHandler->vSetProgressSignal(&_progress);
  pValueListHandler->vSetProgressSignal(&_progress);
  pFileTransferHandler->vSetProgressSignal(&_progress);
}

TVelorNms::~TVelorNms() {
  {
    // The handlers are cleared under the same mutex vForward uses, so a notification raised during
    // the teardown finds them empty and calls nothing in the host.
    std::lock_guard lock(_event_mutex);
    OnValuesUpdated = nullptr;
    OnValuesSet = nullptr;
    OnValuesReset = nullptr;
    OnIdListReady = nullptr;
  }
  // Setting a worker idle first releases a loop that waits for its finished state to be
  // acknowledged, and ends a running task at its next step.
  pNmsHandler->vSetIdle();
  _clock.vSleepFor(kWorkerStopPause);
  // The holder's thread ends here; the database it owns is freed last, once nothing that
  // refers to it (value list worker, communicator) is left.
  pNmsHandler->vStopAndWait();
  // The value list worker follows the same pattern of idle, then pause, then destroy. A second
  // pause comes before the file transfer worker goes.
  pValueListHandler->vSetIdle();
  _clock.vSleepFor(kWorkerStopPause);
  pValueListHandler.reset();
  _clock.vSleepFor(kWorkerStopPause);
  pFileTransferHandler.reset();
  // The communicator is freed only once both workers that were given its pointer are gone.
  pCommunicator.reset();
  pNmsHandler.reset();
}

// Uses the same holder, value list, file transfer order as the status queries.
void TVelorNms::vStart() {
  pNmsHandler->Resume();
  pValueListHandler->Resume();
  pFileTransferHandler->Resume();
}

// For example, holder 1 and value list 3 return 3 without reading the transfer. The transfer's own
// state, which may itself be 1, comes through only when the first two report 1.
int TVelorNms::i32GetState() const {
  const int holder = pNmsHandler->i32GetState();
  if (holder != 1) return holder;
  const int valueList = pValueListHandler->i32GetState();
  if (valueList != 1) return valueList;
  return pFileTransferHandler->i32State.load();
}

// Mirrors i32GetState's order, so the percentage belongs to the reported state. With all three at
// 1 it reports 100, not the transfer's last percentage.
int TVelorNms::i32GetPercent() const {
  if (pNmsHandler->i32GetState() != 1) return static_cast<int>(pNmsHandler->u32GetProgress());
  if (pValueListHandler->i32GetState() != 1) return static_cast<int>(pValueListHandler->u32GetProgress());
  if (pFileTransferHandler->i32State.load() != 1) return pFileTransferHandler->i32Percent.load();
  return 100;
}

TdNmsProgress TVelorNms::tdGetProgress() const {
  const int holder = pNmsHandler->i32GetState();
  if (holder != 1) return {holder, static_cast<int>(pNmsHandler->u32GetProgress())};
  const int valueList = pValueListHandler->i32GetState();
  if (valueList != 1) return {valueList, static_cast<int>(pValueListHandler->u32GetProgress())};
  // The transfer's state and percentage come from one call rather than two separate loads, so they
  // cannot belong to different steps. The 100 matches i32GetPercent.
  TdNmsProgress progress = pFileTransferHandler->tdGetProgress();
  if (progress.i32State == 1) progress.i32Percent = 100;
  return progress;
}

int TVelorNms::i32GetErrorCode() const { return pFileTransferHandler->i32ErrorCode.load(); }

bool TVelorNms::bIsTransferFinalised() const { return pFileTransferHandler->bFinalised.load(); }

String TVelorNms::strGetTransferWarning() const { return pFileTransferHandler->strGetWarning(); }

String TVelorNms::strGetTransferFinaliseAnswer() const { return pFileTransferHandler->strGetFinaliseAnswer(); }

TdFailedExchange TVelorNms::tdGetFailedExchange() const { return pFileTransferHandler->tdGetFailedExchange(); }

TNmsTransferProgress& TVelorNms::GetTransferProgress() const { return pFileTransferHandler->GetTransferProgress(); }

// An unsigned char is never negative, so only the upper bound is checked. For example, 23 gives
// "Undefined", and 24 or more gives an empty string.
String TVelorNms::strGetStateText(unsigned char state) { return state < 24 ? kStateTexts[state] : ""; }

bool TVelorNms::bWaitForProgress(std::chrono::milliseconds timeout) {
  return _progress.bWaitForChange(_progress_seen, timeout);
}

void TVelorNms::vSetCommPort(TCommPort* port) { pCommunicator->vSetCommPort(port); }

void TVelorNms::vSetLink(TPacketLink* link) { pCommunicator->vSetLink(link); }

TStringList TVelorNms::GetComLog() const { return pCommunicator->GetLog(); }

void TVelorNms::vSetBlockSize(unsigned short size) { pFileTransferHandler->vSetBlockSize(size); }
void TVelorNms::vSetFileType(unsigned char type) { pFileTransferHandler->u8FileType = type; }
void TVelorNms::vStartFileTransfer(const String& local, const String& remote) {
  pFileTransferHandler->vStartFileTransfer(local, remote);
}
void TVelorNms::vSetTimeOut(unsigned char seconds) { pCommunicator->u8TimeOut = seconds; }
void TVelorNms::vSetRetryCount(Uint32 retries) { pCommunicator->u32RetryCount = retries; }
void TVelorNms::vSetSourceAddress(unsigned short address) { pCommunicator->u16SourceAddress = address; }
void TVelorNms::vSetDestinationAddress(unsigned short address) { pCommunicator->u16DestinationAddress = address; }
void TVelorNms::vSetSubUnit(unsigned char subUnit) { pCommunicator->u8SubUnit = subUnit; }

// --- NMS value model -----------------------------------------------------------------

void TVelorNms::vForward(TNmsValueEvent TVelorNms::*event, Uint32 count) {
  // The handler is copied under the lock and called after the lock is released. A host handler
  // that calls a vSetOn setter, which takes this same non-recursive mutex, therefore does not
  // block. A concurrent replacement also cannot destroy the function while it runs.
  TNmsValueEvent call;
  {
    std::lock_guard lock(_event_mutex);
    call = this->*event;
  }
  // An empty function, whether never set or cleared by the destructor, is skipped.
  if (call) call(count);
}

void TVelorNms::vSetOnValuesUpdated(TNmsValueEvent event) {
  std::lock_guard lock(_event_mutex);
  OnValuesUpdated = std::move(event);
}
void TVelorNms::vSetOnValuesSet(TNmsValueEvent event) {
  std::lock_guard lock(_event_mutex);
  OnValuesSet = std::move(event);
}
void TVelorNms::vSetOnValuesReset(TNmsValueEvent event) {
  std::lock_guard lock(_event_mutex);
  OnValuesReset = std::move(event);
}
void TVelorNms::vSetOnIdListReady(TNmsValueEvent event) {
  std::lock_guard lock(_event_mutex);
  OnIdListReady = std::move(event);
}

// Only records the file name and changes the holder's state. The load runs on the holder's thread,
// and its outcome is read afterwards with bGetNmsDatabaseResult.
void TVelorNms::vLoadNmsDatabase(const String& file) {
  pNmsHandler->vSetNmsFileName(file);
  pNmsHandler->vSetState(nhsLOAD);
}

void TVelorNms::vSaveNmsDatabase(const String& file) {
  pNmsHandler->vSetNmsFileName(file);
  pNmsHandler->vSetState(nhsCREATE);
}

bool TVelorNms::bGetNmsDatabaseResult() const { return pNmsHandler->bGetLastResult(); }

void TVelorNms::vSetNmsHandlerIdle() { pNmsHandler->vSetIdle(); }

// Every option is stored before the state changes, because setting the state is what starts the
// task. This way the options are in place when it begins.
void TVelorNms::vStartValueTask(int state, const TdValueTaskOptions& options) {
  pValueListHandler->bSelectedOnly = options.bSelectedOnly;
  pValueListHandler->bChangedOnly = options.bChangedOnly;
  pValueListHandler->bUseIdList = options.bUseIdList;
  pValueListHandler->vSetIdSelectionList(options.IdSelection);
  pValueListHandler->vSetValueFileName(options.strValueFileName);
  pValueListHandler->vSetState(state);
}

void TVelorNms::vSetValueHandlerIdle() { pValueListHandler->vSetIdle(); }

void TVelorNms::vInterrupt() {
  // The code goes first: the step that sees its exchange cut short must find it set.
  pFileTransferHandler->vInterrupt();
  // Setting the worker idle ends its task at its next step, and cancelling ends the exchange that
  // step may be waiting in. The notify wakes any bWaitForProgress caller, so the host sees the
  // change at once.
  pValueListHandler->vSetIdle();
  pCommunicator->vCancel();
  _progress.vNotify();
}
