#include "app/TransferOutcome.h"

#include <signal.h>

#include "app/ToolSupport.h"
#include "app/TransferDriver.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TVelorNms.h"

// A closed output gives what a shell shows for a process killed by SIGPIPE, so scripts read
// both alike.
int i32GetInterruptedExitCode(bool outputClosed, int signal) { return 128 + (outputClosed ? SIGPIPE : signal); }

TdTransferOutcome tdDecideTransferOutcome(const TVelorNms& nms, const TCommPort& port, Uint16 daddr) {
  TdTransferOutcome outcome;
  outcome.i32ErrorCode = nms.i32GetErrorCode();
  // Not a failure (what devices answer there is not defined), but whoever reads only the
  // result must see it too.
  outcome.strWarning = nms.strGetTransferWarning();
  if (outcome.i32ErrorCode == 0) {
    outcome.i32ExitCode = EXIT_TRANSFERRED;
    return outcome;
  }
  // A failed transfer must not look like a success to the user or to a script.
  outcome.i32ExitCode = EXIT_TRANSFER_FAILED;
  outcome.strReason = "ERROR: File transfer failed! (" + std::to_string(outcome.i32ErrorCode) + ": " +
                      strGetTransferErrorText(outcome.i32ErrorCode) + ")";
  if (outcome.i32ErrorCode != kTransferInterrupted)
    outcome.strHint = strGetNoAnswerHint(port, daddr, nms.pGetCommunicator()->tdGetLastOutcome());
  return outcome;
}

String strGetOutcomeConsoleText(const TdTransferOutcome& outcome) {
  if (outcome.strReason.empty()) return "";
  return "\r\n\r\n" + outcome.strReason + "\r\n\r\n";
}
