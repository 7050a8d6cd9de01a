#include "nms/session/PortReasons.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"

namespace {

/// The group a user must belong to for `path`: its owning group, "dialout" when it cannot
/// be told (Debian's group of serial devices).
String strDeviceGroup(const String& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // The reentrant form: the tools' other threads may look names up too.
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name)
      return found->gr_name;
  }
  return "dialout";
}

TdOpenAdvice tdAdvice(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return TdOpenAdvice::oaJOIN_GROUP;
    case EBUSY:
      return TdOpenAdvice::oaPORT_BUSY;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return TdOpenAdvice::oaNO_DEVICE;
    case ENOTTY:
      return TdOpenAdvice::oaNOT_SERIAL;
    default:
      return TdOpenAdvice::oaNONE;
  }
}

/// What to check when a device server could not be reached or would not serve the port.
TdOpenAdvice tdNetworkAdvice(int error) {
  switch (error) {
    case ECONNREFUSED:
      return TdOpenAdvice::oaNOTHING_LISTENS;
    // A time-out is left without advice: it may be the connection's or the Telnet
    // negotiation's, and the reason itself says which.
    case EHOSTUNREACH:
    case ENETUNREACH:
      return TdOpenAdvice::oaUNREACHABLE;
    case ENXIO:
      return TdOpenAdvice::oaHOST_NAME;
    case EPROTONOSUPPORT:
      return TdOpenAdvice::oaNOT_RFC2217;
    default:
      return TdOpenAdvice::oaNONE;
  }
}

String strAdviceText(const TdPortOpenFailure& failure) {
  switch (failure.tdAdvice) {
    case TdOpenAdvice::oaJOIN_GROUP:
      return "the user must belong to the group that owns the device (dialout on Debian; here '" + failure.strGroup +
             "'): sudo usermod -aG " + failure.strGroup + " $USER, then log in again";
    case TdOpenAdvice::oaPORT_BUSY:
      return "another program holds the port; end it (or let it finish) and try again";
    case TdOpenAdvice::oaNO_DEVICE:
      return "no such device; the serial devices of this machine are listed by ls /dev/serial/by-id";
    case TdOpenAdvice::oaNOT_SERIAL:
      return "this is no serial port";
    case TdOpenAdvice::oaNOTHING_LISTENS:
      return "nothing listens there; check the address, the port and that the device server runs";
    case TdOpenAdvice::oaUNREACHABLE:
      return "check the address, the network and any firewall on the way";
    case TdOpenAdvice::oaHOST_NAME:
      return "check the host name";
    case TdOpenAdvice::oaNOT_RFC2217:
      return "the server's port does not speak RFC 2217; a raw port is reached with tcp://";
    case TdOpenAdvice::oaNONE:
      break;
  }
  return "";
}

}  // namespace

String strGetPortLabel(const TCommPort& port) {
  const String name = port.GetPortAddress().strGetName();
  String path = port.strGetDevicePath();
  if (path.empty()) path = port.GetPortAddress().strGetDevicePath();
  return name == path ? name : name + " (" + path + ")";
}

TdPortOpenFailure tdGetPortOpenFailure(const TCommPort& port) {
  TdPortOpenFailure failure;
  failure.strPort = strGetPortLabel(port);
  failure.i32Error = port.iGetOpenError();
  failure.bNetwork = port.GetPortAddress().bIsNetwork();
  if (failure.bNetwork) {
    // The connection's own sentence names the server and what went wrong; no device,
    // group or by-id list is involved.
    failure.strSystemReason = port.strGetOpenReason();
    if (failure.strSystemReason.empty() && failure.i32Error != 0)
      failure.strSystemReason = strErrnoText(failure.i32Error);
    failure.tdAdvice = tdNetworkAdvice(failure.i32Error);
    return failure;
  }
  if (failure.i32Error != 0) failure.strSystemReason = strErrnoText(failure.i32Error);
  failure.tdAdvice = tdAdvice(failure.i32Error);
  if (failure.tdAdvice == TdOpenAdvice::oaJOIN_GROUP) failure.strGroup = strDeviceGroup(port.strGetDevicePath());
  return failure;
}

String strGetPortOpenFailure(const TdPortOpenFailure& failure) {
  String line = failure.strPort + ": " +
                (failure.strSystemReason.empty() ? String("the port did not open") : failure.strSystemReason);
  if (const String advice = strAdviceText(failure); !advice.empty()) line += ": " + advice;
  return line;
}

String strGetPortOpenFailure(const TCommPort& port) { return strGetPortOpenFailure(tdGetPortOpenFailure(port)); }

bool bGetNoAnswer(const TCommPort& port, Uint16 daddr, const TdExchangeReport& exchange, TdNoAnswer& hint) {
  if (exchange.tdOutcome != TdExchangeOutcome::eoNO_ANSWER) return false;
  hint = TdNoAnswer();
  hint.u32CrcErrors = port.u32GetCrcErrorCount();
  const TdPortAddressKind kind = port.GetPortAddress().tdGetKind();
  hint.tdLineKind = kind == TdPortAddressKind::pakTCP       ? TdLineKind::lkTCP
                    : kind == TdPortAddressKind::pakRFC2217 ? TdLineKind::lkRFC2217
                                                            : TdLineKind::lkSERIAL;
  hint.strPort = strGetPortLabel(port);
  hint.u32BaudRate = u32GetBaudRateValue(port.tdGetBaudRate());
  hint.u16DestinationAddress = daddr;
  // Damaged frames in place of the answer point at the line (its rate, its noise) as much
  // as frames that never came do.
  if ((port.u32GetGoodFrameCount() == 0 && hint.u32CrcErrors > 0) || exchange.bDamagedOnly())
    hint.tdKind = TdNoAnswerKind::nakDAMAGED_ONLY;
  else if (port.u32GetGoodFrameCount() == 0)
    hint.tdKind = TdNoAnswerKind::nakNEVER_ANSWERED;
  else
    hint.tdKind = TdNoAnswerKind::nakNO_ANSWER;
  return true;
}

String strGetNoAnswerHint(const TCommPort& port, Uint16 daddr, const TdExchangeReport& exchange) {
  TdNoAnswer hint;
  return bGetNoAnswer(port, daddr, exchange, hint) ? strGetNoAnswerHint(hint) : String();
}

String strGetNoAnswerHint(const TdNoAnswer& hint) {
  const bool tcp = hint.tdLineKind == TdLineKind::lkTCP;
  const bool network = tcp || hint.tdLineKind == TdLineKind::lkRFC2217;
  const String rate = std::to_string(hint.u32BaudRate) + " bit/s";
  // Behind a raw TCP port the line's rate is the device server's setting, not the tool's.
  const String where = tcp       ? "the device behind " + hint.strPort
                       : network ? "the device behind " + hint.strPort + " at " + rate
                                 : "the device on " + hint.strPort + " at " + rate;
  const String check = tcp ? "the device server's line settings (rate, 8N1), that its port is raw TCP (not Telnet), "
                             "its cable to the modem"
                       : network ? "the device server's cable to the modem, the baud rate"
                                 : "the cable, the port, the baud rate";
  String what;
  switch (hint.tdKind) {
    case TdNoAnswerKind::nakDAMAGED_ONLY:
      what = where + " answered only with frames that failed their CRC";
      break;
    case TdNoAnswerKind::nakNEVER_ANSWERED:
      what = where + " never answered";
      break;
    case TdNoAnswerKind::nakNO_ANSWER:
      what = "no answer from " + where;
      break;
  }
  return "HINT: " + what + " (" + std::to_string(hint.u32CrcErrors) + " frames with CRC errors): check " + check +
         " and daddr=" + std::to_string(hint.u16DestinationAddress);
}
