#include "nms/session/TransferOutcome.h"

#include <signal.h>

#include "base/TValueString.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TVelorNms.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "nms/session/PortReasons.h"

// A closed output gives what a shell shows for a process killed by SIGPIPE, so scripts read
// both alike.
int i32GetInterruptedExitCode(bool outputClosed, int signal) { return 128 + (outputClosed ? SIGPIPE : signal); }

TdTransferOutcome tdDecideTransferOutcome(const TVelorNms& nms, const TCommPort& port, Uint16 daddr) {
  return tdDecideTransferOutcome(nms, &port, daddr);
}

TdTransferOutcome tdDecideTransferOutcome(const TVelorNms& nms, const TCommPort* port, Uint16 daddr) {
  TdTransferOutcome outcome;
  outcome.i32ErrorCode = nms.i32GetErrorCode();
  // Not a failure (what devices answer there is not defined), but whoever reads only the
  // result must see it too.
  outcome.strWarning = nms.strGetTransferWarning();
  outcome.strFinaliseAnswer = nms.strGetTransferFinaliseAnswer();
  if (outcome.i32ErrorCode == 0) {
    outcome.i32ExitCode = EXIT_TRANSFERRED;
    return outcome;
  }
  // A failed transfer must not look like a success to the user or to a script.
  outcome.i32ExitCode = EXIT_TRANSFER_FAILED;
  outcome.strReason = "ERROR: File transfer failed! (" + std::to_string(outcome.i32ErrorCode) + ": " +
                      strGetTransferErrorText(outcome.i32ErrorCode) + ")";
  if (outcome.i32ErrorCode == kTransferInterrupted) return outcome;
  // The request that failed the transfer tells a refusal from silence; a failure that was
  // no exchange's (a local file) falls back on the last exchange, as before.
  const TdFailedExchange failed = nms.tdGetFailedExchange();
  const TdExchangeReport exchange = failed.bValid() ? failed.tdExchange : nms.pGetCommunicator()->tdGetLastExchange();
  // The error's text is known only from a loaded definition file (the studio's); the tool
  // loads none, and names the code alone.
  String error_text;
  if (failed.tdExchange.bErrorAnswer) {
    error_text = nms.pGetCommunicator()->strGetErrorText(failed.tdExchange.u16DeviceError);
    if (error_text == kNmsInvalidErrorCodeText) error_text.clear();
  }
  outcome.strRefusal = failed.strGetRefusalLine(error_text);
  if (!outcome.strRefusal.empty()) {
    outcome.bRefused = true;
    outcome.tdRefusal.strRequest = pszGetFileTransferIdName(failed.tdExchange.u16Id);
    outcome.tdRefusal.strNmsId = NmsIdToString(failed.tdExchange.u16Id);
    if (failed.u32Block != TdFailedExchange::kNoBlock) outcome.tdRefusal.i64Block = failed.u32Block;
    outcome.tdRefusal.bErrorAnswer = failed.tdExchange.bErrorAnswer;
    outcome.tdRefusal.u16Code = failed.tdExchange.u16DeviceError;
    outcome.tdRefusal.strErrorText = error_text;
  } else if (port && bGetNoAnswer(*port, daddr, exchange, outcome.tdNoAnswer)) {
    outcome.bNoAnswer = true;
    outcome.strHint = strGetNoAnswerHint(outcome.tdNoAnswer);
  }
  return outcome;
}

String strGetOutcomeConsoleText(const TdTransferOutcome& outcome) {
  if (outcome.strReason.empty()) return "";
  return "\r\n\r\n" + outcome.strReason + "\r\n\r\n";
}
