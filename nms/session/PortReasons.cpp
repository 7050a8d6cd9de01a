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

String strAdvice(int error, const String& path) {
  switch (error) {
    case EACCES:
    case EPERM: {
      const String group = strDeviceGroup(path);
      return "the user must belong to the group that owns the device (dialout on Debian; here '" + group +
             "'): sudo usermod -aG " + group + " $USER, then log in again";
    }
    case EBUSY:
      return "another program holds the port; end it (or let it finish) and try again";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device; the serial devices of this machine are listed by ls /dev/serial/by-id";
    case ENOTTY:
      return "this is no serial port";
    default:
      return "";
  }
}

/// What to check when a device server could not be reached or would not serve the port.
String strNetworkAdvice(int error) {
  switch (error) {
    case ECONNREFUSED:
      return "nothing listens there; check the address, the port and that the device server runs";
    // A time-out is left without advice: it may be the connection's or the Telnet
    // negotiation's, and the reason itself says which.
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "check the address, the network and any firewall on the way";
    case ENXIO:
      return "check the host name";
    case EPROTONOSUPPORT:
      return "the server's port does not speak RFC 2217; a raw port is reached with tcp://";
    default:
      return "";
  }
}

}  // namespace

String strGetPortLabel(const TCommPort& port) {
  const String name = port.GetPortAddress().strGetName();
  String path = port.strGetDevicePath();
  if (path.empty()) path = port.GetPortAddress().strGetDevicePath();
  return name == path ? name : name + " (" + path + ")";
}

String strGetPortOpenFailure(const TCommPort& port) {
  const int error = port.iGetOpenError();
  if (port.GetPortAddress().bIsNetwork()) {
    // The connection's own sentence names the server and what went wrong; no device,
    // group or by-id list is involved.
    String reason = port.strGetOpenReason();
    if (reason.empty()) reason = error != 0 ? strErrnoText(error) : "the port did not open";
    String line = strGetPortLabel(port) + ": " + reason;
    if (const String advice = strNetworkAdvice(error); !advice.empty()) line += ": " + advice;
    return line;
  }
  String line = strGetPortLabel(port) + ": " + (error != 0 ? strErrnoText(error) : "the port did not open");
  const String advice = strAdvice(error, port.strGetDevicePath());
  if (!advice.empty()) line += ": " + advice;
  return line;
}

String strGetNoAnswerHint(const TCommPort& port, Uint16 daddr, const TdExchangeReport& exchange) {
  if (exchange.tdOutcome != TdExchangeOutcome::eoNO_ANSWER) return "";
  const Uint32 crc_errors = port.u32GetCrcErrorCount();
  const TPortAddress address = port.GetPortAddress();
  const String rate = std::to_string(u32GetBaudRateValue(port.tdGetBaudRate())) + " bit/s";
  // Behind a raw TCP port the line's rate is the device server's setting, not the tool's.
  const String where = address.tdGetKind() == TdPortAddressKind::pakTCP ? "the device behind " + strGetPortLabel(port)
                       : address.bIsNetwork() ? "the device behind " + strGetPortLabel(port) + " at " + rate
                                              : "the device on " + strGetPortLabel(port) + " at " + rate;
  const String check = address.tdGetKind() == TdPortAddressKind::pakTCP
                           ? "the device server's line settings (rate, 8N1), that its port is raw TCP (not Telnet), "
                             "its cable to the modem"
                       : address.bIsNetwork() ? "the device server's cable to the modem, the baud rate"
                                              : "the cable, the port, the baud rate";
  String what;
  // Damaged frames in place of the answer point at the line (its rate, its noise) as much
  // as frames that never came do.
  if ((port.u32GetGoodFrameCount() == 0 && crc_errors > 0) || exchange.bDamagedOnly())
    what = where + " answered only with frames that failed their CRC";
  else if (port.u32GetGoodFrameCount() == 0)
    what = where + " never answered";
  else
    what = "no answer from " + where;
  return "HINT: " + what + " (" + std::to_string(crc_errors) + " frames with CRC errors): check " + check +
         " and daddr=" + std::to_string(daddr);
}
