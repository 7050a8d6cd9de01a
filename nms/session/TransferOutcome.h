#pragma once
// The result of one file transfer as every host states it: the exit code, the reason line,
// the device's warning and the hint on a silent device. The transfer tool prints it and the
// studio shows it, so both say the same of the same run.
#include "base/VelorTypes.h"
#include "nms/session/PortReasons.h"

class TCommPort;
class TVelorNms;

/// Exit codes of a transfer, as the transfer tool ends with them.
enum TdTransferExitCode {
  EXIT_TRANSFERRED = 0,
  EXIT_BAD_ARGUMENT_COUNT = 1,
  EXIT_BAD_ARGUMENTS = 2,
  EXIT_PORT_NOT_OPENED = 3,
  EXIT_TRANSFER_FAILED = 4,
};

/// The exit code of a run that a signal or a closed output cut short: 141 for a closed
/// output, otherwise 128 + the signal's number.
int i32GetInterruptedExitCode(bool outputClosed, int signal);

/// The device's answer to the request that failed a transfer, when it refused it.
struct TdDeviceRefusal {
  /// The request's name ("FT_FILE_NAME") and NMS id ("1.3100").
  String strRequest;
  String strNmsId;
  /// The block of a refused block write; -1 for any other request.
  long long i64Block = -1;
  /// An ERROR answer with the device's code; false: another kind of packet than asked for.
  bool bErrorAnswer = true;
  Uint16 u16Code = 0;
  /// The code's text where loaded definitions know it; empty otherwise.
  String strErrorText;
};

struct TdTransferOutcome {
  /// 0 transferred and finalised, 4 failed (before an interruption's code replaces it).
  int i32ExitCode = 0;
  /// The transfer's error code (0: transferred).
  int i32ErrorCode = 0;
  /// "ERROR: File transfer failed! (<code>: <reason>)"; empty for a transferred file.
  String strReason;
  /// A warning of the device that did not fail the transfer; empty when there is none.
  String strWarning;
  /// The FT_FINALIZE answer the warning names (hex text); empty without a warning.
  String strFinaliseAnswer;
  /// What the device answered to the request that failed the transfer, when it refused it:
  /// "The device refused FT_FILE_NAME (1.3100) with error code 5"; empty otherwise.
  String strRefusal;
  /// What to check when the device did not answer, or answered only with damaged frames
  /// ("HINT: ..."); empty otherwise: a refusal is an answer, and the cable is not to blame.
  /// Empty for an interrupted transfer too, whose silence the user asked for.
  String strHint;

  // The same as values, for hosts that word the result in their own language.
  bool bRefused = false;
  TdDeviceRefusal tdRefusal;
  bool bNoAnswer = false;
  TdNoAnswer tdNoAnswer;

  bool bTransferred() const { return i32ErrorCode == 0; }
};

/// Decides the outcome of the last transfer of `nms` over `port` (`daddr` the destination
/// address it used). Call it once the transfer has ended (the facade idle again).
TdTransferOutcome tdDecideTransferOutcome(const TVelorNms& nms, const TCommPort& port, Uint16 daddr);
/// As above for a transfer over a link that is no port (`port` null): a silent device then
/// gets no hint, as there is no port, rate or cable to name.
TdTransferOutcome tdDecideTransferOutcome(const TVelorNms& nms, const TCommPort* port, Uint16 daddr);

/// The reason line as the tool prints it on standard output, framed by its blank lines:
/// "\r\n\r\nERROR: File transfer failed! (...)\r\n\r\n"; empty for a transferred file.
String strGetOutcomeConsoleText(const TdTransferOutcome& outcome);
