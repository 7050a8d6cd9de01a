/*
 * Owns one file-transfer handler and one communicator, wires the handler to the communicator and
 * to a progress signal, and forwards the host's settings and queries to them. State, percentage
 * and error code are loaded from the handler's counters, so a host may poll them from any thread.
 */
#include "nms/core/TVelorNms.h"

#include "base/TThread.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"

namespace {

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
constexpr unsigned kWorkerStopPauseMs = 250;

}  // namespace

// The members are built in declaration order, so _progress already exists when its address is
// handed to the handler.
TVelorNms::TVelorNms()
    : pFileTransferHandler(std::make_unique<TVelorNmsFileTransferHandler>()),
      pCommunicator(std::make_unique<TVelorNmsCommunicator>()) {
  pFileTransferHandler->vSetCommunicator(pCommunicator.get());
  pFileTransferHandler->vSetProgressSignal(&_progress);
}

// The handler is released explicitly before the communicator it was given; left to the default,
// the later-declared communicator would be destroyed first.
TVelorNms::~TVelorNms() {
  Sleep(kWorkerStopPauseMs);
  pFileTransferHandler.reset();
  pCommunicator.reset();
}

void TVelorNms::vStart() { pFileTransferHandler->Resume(); }

int TVelorNms::i32GetState() const { return pFileTransferHandler->i32State.load(); }

int TVelorNms::i32GetPercent() const {
  // An idle handler (state 1) reports 100 whatever percentage it last stored.
  if (pFileTransferHandler->i32State.load() != 1) return pFileTransferHandler->i32Percent.load();
  return 100;
}

int TVelorNms::i32GetErrorCode() const { return pFileTransferHandler->i32ErrorCode.load(); }

// The bound keeps the index inside the 24-entry table; entries 0 and 1 are empty.
String TVelorNms::strGetStateText(unsigned char state) { return state < 24 ? kStateTexts[state] : ""; }

bool TVelorNms::bWaitForProgress(std::chrono::milliseconds timeout) {
  // _progress_seen remembers the last generation seen here, so each call waits only for a change
  // newer than the previous call observed.
  return _progress.bWaitForChange(_progress_seen, timeout);
}

void TVelorNms::vSetCommPort(TCommPort* port) { pCommunicator->vSetCommPort(port); }

TStringList TVelorNms::GetComLog() const { return pCommunicator->GetLog(); }

void TVelorNms::vSetBlockSize(unsigned short size) { pFileTransferHandler->vSetBlockSize(size); }
void TVelorNms::vSetFileType(unsigned char type) { pFileTransferHandler->u8FileType = type; }
void TVelorNms::vStartFileTransfer(const String& local, const String& remote) {
  pFileTransferHandler->vStartFileTransfer(local, remote);
}
void TVelorNms::vSetTimeOut(unsigned char seconds) { pCommunicator->u8TimeOut = seconds; }
void TVelorNms::vSetSourceAddress(unsigned short address) { pCommunicator->u16SourceAddress = address; }
void TVelorNms::vSetDestinationAddress(unsigned short address) { pCommunicator->u16DestinationAddress = address; }
void TVelorNms::vSetSubUnit(unsigned char subUnit) { pCommunicator->u8SubUnit = subUnit; }
