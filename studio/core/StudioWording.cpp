/*
 * Turns the results of transfers, probes and port handling into translated sentences for the
 * studio's interface. Each method takes one result struct or code and builds its text with tr(),
 * so the words follow the installed interface language, while texts from the device, the
 * definition file or the system go in unchanged. Details gathers strWarning, strRefusal and
 * strNoAnswer into lines, strTransferReason uses strTransferError, and strProbe falls back on
 * strNoAnswer. The methods keep no state between calls.
 */
#include "studio/core/StudioWording.h"

#include <QStringList>
#include <cmath>

#include "base/VelorBase.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"

namespace {

// Moves a library string into Qt through fromStdString, which reads its bytes as UTF-8.
QString Q(const String& text) { return QString::fromStdString(text); }

}  // namespace

// Code 0 gives an empty string, meaning no error; any code not listed here gives "unknown error"
// rather than nothing.
QString TStudioWording::strTransferError(int code) {
  switch (code) {
    case 0:
      return QString();
    case 1010:
      return tr("local file not found");
    case 2010:
      return tr("local file cannot be opened");
    case 2020:
      return tr("no block size from device");
    case 2030:
      return tr("block size above 249");
    case 2040:
      return tr("file needs more than 65536 blocks");
    case 2050:
      return tr("remote file name longer than 253 bytes");
    case 3010:
      return tr("block not acknowledged");
    case 3020:
      return tr("local file changed or unreadable during the transfer");
    case 4010:
      return tr("no answer to FT_FILE_NAME");
    case 4020:
      return tr("no answer to FT_FILE_SIZE");
    case 4030:
      return tr("no answer to FT_FILE_CRC");
    case 4040:
      return tr("no answer to FT_BLOCK_SIZE");
    case 5010:
      return tr("re-sent block not acknowledged");
    case 5020:
      return tr("blocks still missing after three re-send passes");
    case 6010:
      return tr("no answer to FT_FINALIZE");
    case kTransferInterrupted:
      return tr("interrupted");
    default:
      return tr("unknown error");
  }
}

// The result is empty for a transferred file. For a positive code the number and its wording are
// both shown; for example, code 3010 gives "ERROR: File transfer failed! (3010: block not
// acknowledged)".
QString TStudioWording::strTransferReason(const TdTransferOutcome& outcome) {
  if (outcome.bTransferred()) return QString();
  // Settings the session refused before anything was sent carry their own reason.
  if (outcome.i32ErrorCode < 0) return Q(outcome.strReason);
  return tr("ERROR: File transfer failed! (%1: %2)")
      .arg(outcome.i32ErrorCode)
      .arg(strTransferError(outcome.i32ErrorCode));
}

QString TStudioWording::strRefusal(const TdDeviceRefusal& refusal) {
  // A negative block means the request was not about one block. Only the block form goes through
  // tr(), since the other holds nothing but placeholders.
  const QString request =
      refusal.i64Block >= 0
          ? tr("%1 (%2) for block %3").arg(Q(refusal.strRequest), Q(refusal.strNmsId)).arg(refusal.i64Block)
          : QString("%1 (%2)").arg(Q(refusal.strRequest), Q(refusal.strNmsId));
  // Without an error answer the device sent a packet of the wrong kind, so no code is shown.
  if (!refusal.bErrorAnswer)
    return tr("The device answered %1 with another kind of packet than was asked for").arg(request);
  QString line = tr("The device refused %1 with error code %2").arg(request).arg(refusal.u16Code);
  // The code's text comes from the definition file, in the language it was written in.
  if (!refusal.strErrorText.empty()) line += ": " + Q(refusal.strErrorText);
  return line;
}

// The wording depends on the line kind: raw TCP leaves out the rate, RFC 2217 says "behind" and
// keeps the rate, and a serial port says "on". For example, a serial port at 9600 with no answer
// gives "no answer from the device on COM3 at 9600 bit/s".
QString TStudioWording::strNoAnswer(const TdNoAnswer& hint) {
  const bool tcp = hint.tdLineKind == TdLineKind::lkTCP;
  const bool network = tcp || hint.tdLineKind == TdLineKind::lkRFC2217;
  const QString port = Q(hint.strPort);
  QString what;
  QString check;
  // Behind a raw TCP port the line's rate is the device server's setting, not the studio's.
  switch (hint.tdKind) {
    case TdNoAnswerKind::nakDAMAGED_ONLY:
      what = tcp       ? tr("the device behind %1 answered only with frames that failed their CRC").arg(port)
             : network ? tr("the device behind %1 at %2 bit/s answered only with frames that failed their CRC")
                             .arg(port)
                             .arg(hint.u32BaudRate)
                       : tr("the device on %1 at %2 bit/s answered only with frames that failed their CRC")
                             .arg(port)
                             .arg(hint.u32BaudRate);
      break;
    case TdNoAnswerKind::nakNEVER_ANSWERED:
      what = tcp       ? tr("the device behind %1 never answered").arg(port)
             : network ? tr("the device behind %1 at %2 bit/s never answered").arg(port).arg(hint.u32BaudRate)
                       : tr("the device on %1 at %2 bit/s never answered").arg(port).arg(hint.u32BaudRate);
      break;
    case TdNoAnswerKind::nakNO_ANSWER:
      what = tcp       ? tr("no answer from the device behind %1").arg(port)
             : network ? tr("no answer from the device behind %1 at %2 bit/s").arg(port).arg(hint.u32BaudRate)
                       : tr("no answer from the device on %1 at %2 bit/s").arg(port).arg(hint.u32BaudRate);
      break;
  }
  // Each line kind gets its own list of things to check; the destination address is always added,
  // since a wrong daddr also leaves the device silent.
  check = tcp ? tr("the device server's line settings (rate, 8N1), that its port is raw TCP (not Telnet), its cable "
                   "to the modem")
          : network ? tr("the device server's cable to the modem, the baud rate")
                    : tr("the cable, the port, the baud rate");
  return tr("HINT: %1 (%2 frames with CRC errors): check %3 and daddr=%4")
      .arg(what)
      .arg(hint.u32CrcErrors)
      .arg(check)
      .arg(hint.u16DestinationAddress);
}

// With no finalise answer the outcome's own warning is returned as it is, which may be empty.
QString TStudioWording::strWarning(const TdTransferOutcome& outcome) {
  if (outcome.strFinaliseAnswer.empty()) return Q(outcome.strWarning);
  return tr("WARNING: FT_FINALIZE answered with [%1], not the value written [\\01]").arg(Q(outcome.strFinaliseAnswer));
}

// The lines come in a fixed order: warning, then refusal, then the no-answer hint. The list is
// empty when the outcome has none of them. The warning line is added only when strWarning is not
// empty.
QStringList TStudioWording::Details(const TdTransferOutcome& outcome) {
  QStringList lines;
  if (!outcome.strWarning.empty()) lines << strWarning(outcome);
  if (outcome.bRefused) lines << strRefusal(outcome.tdRefusal);
  if (outcome.bNoAnswer) lines << strNoAnswer(outcome.tdNoAnswer);
  return lines;
}

// The line always starts with the port. The advice goes after a second ": " only when there is
// some, so oaNONE gives just the port and the reason.
QString TStudioWording::strPortOpenFailure(const TdPortOpenFailure& failure) {
  // The system's own words stay as the system gives them.
  QString line = Q(failure.strPort) + ": " +
                 (failure.strSystemReason.empty() ? tr("the port did not open") : Q(failure.strSystemReason));
  QString advice;
  switch (failure.tdAdvice) {
    case TdOpenAdvice::oaJOIN_GROUP:
      advice = tr("the user must belong to the group that owns the device (dialout on Debian; here '%1'): sudo "
                  "usermod -aG %1 $USER, then log in again")
                   .arg(Q(failure.strGroup));
      break;
    case TdOpenAdvice::oaPORT_BUSY:
      advice = tr("another program holds the port; end it (or let it finish) and try again");
      break;
    case TdOpenAdvice::oaNO_DEVICE:
      advice = tr("no such device; the serial devices of this machine are listed by ls /dev/serial/by-id");
      break;
    case TdOpenAdvice::oaNOT_SERIAL:
      advice = tr("this is no serial port");
      break;
    case TdOpenAdvice::oaNOTHING_LISTENS:
      advice = tr("nothing listens there; check the address, the port and that the device server runs");
      break;
    case TdOpenAdvice::oaUNREACHABLE:
      advice = tr("check the address, the network and any firewall on the way");
      break;
    case TdOpenAdvice::oaHOST_NAME:
      advice = tr("check the host name");
      break;
    case TdOpenAdvice::oaNOT_RFC2217:
      advice = tr("the server's port does not speak RFC 2217; a raw port is reached with tcp://");
      break;
    case TdOpenAdvice::oaNONE:
      break;
  }
  if (!advice.isEmpty()) line += ": " + advice;
  return line;
}

// For a failed send and a read error, the words come from the error number through strErrnoText;
// the other reasons have fixed texts.
QString TStudioWording::strLineLost(const TdLineLost& lost) {
  QString reason;
  switch (lost.tdReason) {
    case TdLineLostReason::llHUNG_UP:
      reason = tr("the device hung up");
      break;
    case TdLineLostReason::llSERVER_CLOSED:
      reason = tr("the server closed the connection");
      break;
    case TdLineLostReason::llSEND_FAILED:
      reason = tr("sending failed: %1").arg(Q(strErrnoText(lost.i32Error)));
      break;
    case TdLineLostReason::llGIVEN_UP:
      reason = tr("the connection was given up");
      break;
    case TdLineLostReason::llREAD_ERROR:
      reason = Q(strErrnoText(lost.i32Error));
      break;
  }
  return tr("Connection lost on ComPort %1: %2").arg(Q(lost.strPort), reason);
}

// Only the states 16 to 22 have a step text; any other state gives an empty string.
QString TStudioWording::strStep(int state) {
  switch (state) {
    case 16:
      return tr("[Loading file for transfer...]");
    case 17:
      return tr("[Initializing file blocks...]");
    case 18:
      return tr("[Sending initialization data...]");
    case 19:
      return tr("[Sending file blocks...]");
    case 20:
      return tr("[Re-sending missing file blocks...]");
    case 21:
      return tr("[Finalizing operation...]");
    case 22:
      return tr("[FINISHED]");
    default:
      return QString();
  }
}

// The checks run in order of precedence. A bad target's own text comes first, then an answer, then
// a refusal or a cancel, then a forwarded question, then the detailed no-answer hint, and last the
// plain line. The answer time is rounded to whole milliseconds; for example, 0.1234 s gives 123
// ms.
QString TStudioWording::strProbe(const TdProbeResult& probe, const TdNmsTarget& target) {
  const QString port = Q(probe.strPort);
  if (!probe.strBadTarget.empty()) return Q(probe.strBadTarget);
  if (probe.bAnswered)
    return tr("The device on %1 answers in %2 ms: largest block size %3 bytes")
        .arg(port)
        .arg(static_cast<long long>(std::llround(probe.dSeconds * 1000)))
        .arg(probe.u32LargestBlock);
  switch (probe.tdOutcome) {
    case TdExchangeOutcome::eoREFUSED:
      return tr("The device on %1 refused the question: error %2: %3")
          .arg(port)
          .arg(probe.u16ErrorCode)
          .arg(Q(probe.strErrorText));
    case TdExchangeOutcome::eoCANCELLED:
      return tr("Cancelled");
    default:
      break;
  }
  // The target's address, sub-unit and timeout are named here, because the local modem did answer,
  // so the silence is the remote station's.
  if (probe.bForwarded)
    return tr("The local modem on %1 sent the question on; the station at address %2, sub-unit %3 did not answer "
              "within %4 s")
        .arg(port)
        .arg(target.u16DestinationAddress)
        .arg(target.u8SubUnit)
        .arg(target.u8TimeOut);
  if (probe.bNoAnswer) return strNoAnswer(probe.tdNoAnswer);
  return tr("No answer from the device on %1").arg(port);
}

QString TStudioWording::strLogNotWritten(const String& error) {
  return tr("WARNING: log file not written: %1").arg(Q(error));
}
