#pragma once
// The studio's words for what the line reports: the session's typed results (a transfer's
// outcome, a refusal, a silent device, a port that did not open, a lost line, a probe) put
// into the interface's language. In English they read as the tools' lines, word for word;
// the tools stay English whatever the studio speaks.
#include <QCoreApplication>
#include <QString>

#include "base/TLineLost.h"
#include "nms/session/PortReasons.h"
#include "nms/session/TNmsSession.h"
#include "nms/session/TransferOutcome.h"

class TStudioWording {
  Q_DECLARE_TR_FUNCTIONS(TStudioWording)
public:
  /// "local file not found" for 1010, and so on; "unknown error" for a code not known.
  static QString strTransferError(int code);
  /// "ERROR: File transfer failed! (<code>: <reason>)"; empty for a transferred file.
  static QString strTransferReason(const TdTransferOutcome& outcome);
  /// "The device refused FT_FILE_NAME (1.3100) with error code 5".
  static QString strRefusal(const TdDeviceRefusal& refusal);
  /// "HINT: the device on COM3 (/dev/ttyUSB0) at 115200 bit/s never answered (...)".
  static QString strNoAnswer(const TdNoAnswer& hint);
  /// The warning of a device that answered the finalising write with other bytes.
  static QString strWarning(const TdTransferOutcome& outcome);
  /// The lines after the result line, as the tool writes them on standard error: the
  /// warning, the refusal, the hint.
  static QStringList Details(const TdTransferOutcome& outcome);
  /// "COM3 (/dev/ttyUSB0): Permission denied: the user must belong to ...".
  static QString strPortOpenFailure(const TdPortOpenFailure& failure);
  /// "Connection lost on ComPort COM3: the device hung up".
  static QString strLineLost(const TdLineLost& lost);
  /// The step of a transfer (16 to 22): "[Sending file blocks...]"; empty for another.
  static QString strStep(int state);
  /// What a probe found: the device's answer with its time, a refusal, the local modem that
  /// passed the question on, or why nothing came. `timeoutSeconds` is the wait's length.
  static QString strProbe(const TdProbeResult& probe, const TdNmsTarget& target);
  /// "WARNING: log file not written: <why>".
  static QString strLogNotWritten(const String& error);
};
