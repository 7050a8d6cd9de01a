#include "comm/TPortAddress.h"

#include <cerrno>
#include <cstdlib>

#include "comm/SerialDevice.h"
#include "comm/TRfc2217Device.h"
#include "comm/TTcpDevice.h"

namespace {

// Largest COM number: the port's ordinal travels in 8 bits.
constexpr unsigned kMaxComNumber = 256;

/// One written form of a port: the text it begins with and how the rest is read.
struct TdPortScheme {
  const char* prefix;
  bool (*parse)(const String& text, TPortAddress& address, String& reason);
};

bool bParseDevicePath(const String& text, TPortAddress& address, String& reason);
bool bParseTcp(const String& text, TPortAddress& address, String& reason);
bool bParseRfc2217(const String& text, TPortAddress& address, String& reason);

// A form not listed here is no port.
constexpr TdPortScheme kSchemes[] = {
    {"/", bParseDevicePath},
    {"tcp://", bParseTcp},
    {"rfc2217://", bParseRfc2217},
};

constexpr const char* kForms =
    "give a number (COM<n>), a device path such as /dev/ttyUSB0, tcp://HOST:PORT or "
    "rfc2217://HOST:PORT";

/// Whether `text` begins with `prefix`, letters in either case (a URL's scheme has no case).
bool bStartsWith(const String& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool bAllDigits(const String& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

namespace {

bool bParseDevicePath(const String& text, TPortAddress& address, String& reason) {
  if (text.size() < 2) {
    reason = "'" + text + "' is no device path";
    return false;
  }
  address = TPortAddress::FromPath(text);
  return true;
}

/// HOST:PORT after the scheme: a host name or IPv4 address, or an IPv6 address in
/// brackets (its colons would otherwise be taken for the port's), then a port 1 to 65535.
/// Nothing may follow: a path or a user would be silently ignored by the connection.
bool bParseNetwork(const String& text, std::size_t scheme_length, TdPortAddressKind kind, TPortAddress& address,
                   String& reason) {
  const String rest = text.substr(scheme_length);
  const String example = text.substr(0, scheme_length) + "HOST:PORT";
  auto fail = [&](const String& why) {
    reason = "'" + text + "' is no network port: " + why;
    return false;
  };
  String host;
  std::size_t colon = String::npos;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == String::npos) return fail("the IPv6 address has no closing ']'");
    host = rest.substr(1, close - 1);
    if (host.empty()) return fail("the IPv6 address in brackets is empty");
    if (close + 1 >= rest.size() || rest[close + 1] != ':') return fail("give the port after the address: " + example);
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == String::npos) return fail("give the server's port after a colon: " + example);
    if (rest.find(':', colon + 1) != String::npos)
      return fail("an IPv6 address goes in brackets: " + text.substr(0, scheme_length) + "[::1]:PORT");
    host = rest.substr(0, colon);
    if (host.empty()) return fail("the host is missing: " + example);
  }
  for (char c : host)
    if (c == '/' || c == '@' || c == ' ' || c == '[' || c == ']') return fail("'" + host + "' is no host");
  const String port = rest.substr(colon + 1);
  unsigned long number = 0;
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) digits = digits && c >= '0' && c <= '9';
  if (digits) number = std::strtoul(port.c_str(), nullptr, 10);
  if (!digits || number < 1 || number > 65535) return fail("the port '" + port + "' is not a number from 1 to 65535");
  address = TPortAddress::FromNetwork(kind, host, port);
  return true;
}

bool bParseTcp(const String& text, TPortAddress& address, String& reason) {
  return bParseNetwork(text, std::char_traits<char>::length("tcp://"), TdPortAddressKind::pakTCP, address, reason);
}

bool bParseRfc2217(const String& text, TPortAddress& address, String& reason) {
  return bParseNetwork(text, std::char_traits<char>::length("rfc2217://"), TdPortAddressKind::pakRFC2217, address,
                       reason);
}

}  // namespace

TPortAddress TPortAddress::FromNumber(unsigned number) {
  TPortAddress address;
  address._number = number == 0 ? kMaxComNumber : number;
  return address;
}

TPortAddress TPortAddress::FromPath(const String& path) {
  TPortAddress address;
  address._kind = TdPortAddressKind::pakDEVICE_PATH;
  address._number = 0;
  address._text = path;
  return address;
}

TPortAddress TPortAddress::FromNetwork(TdPortAddressKind kind, const String& host, const String& port) {
  TPortAddress address;
  address._kind = kind;
  address._number = 0;
  address._host = host;
  // The name is written anew, so "TCP://Host:04001" and "tcp://Host:4001" name one port the
  // same way; the host keeps its case.
  address._port = std::to_string(std::strtoul(port.c_str(), nullptr, 10));
  const bool v6 = host.find(':') != String::npos;
  address._text = String(kind == TdPortAddressKind::pakTCP ? "tcp://" : "rfc2217://") + (v6 ? "[" : "") + host +
                  (v6 ? "]" : "") + ":" + address._port;
  return address;
}

bool TPortAddress::bParse(const String& text, TPortAddress& address, String& reason) {
  if (bAllDigits(text)) {
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (number < 1 || number > kMaxComNumber) {
      reason = "port number " + text + " is not from 1 to " + std::to_string(kMaxComNumber);
      return false;
    }
    address = FromNumber(static_cast<unsigned>(number));
    return true;
  }
  for (const TdPortScheme& scheme : kSchemes)
    if (bStartsWith(text, scheme.prefix)) return scheme.parse(text, address, reason);
  reason = "unknown port '" + text + "': " + kForms;
  return false;
}

String TPortAddress::strGetName() const {
  if (_kind == TdPortAddressKind::pakCOM_NUMBER) return "COM" + std::to_string(_number);
  return _text;
}

String TPortAddress::strGetDevicePath() const {
  if (_kind != TdPortAddressKind::pakCOM_NUMBER) return _text;
  // Nothing else is consulted: the folder of links when it is named, else the serial port
  // the number has always meant.
  const char* dir = std::getenv("VELOR_NMS_PORT_DIR");
  if (dir != nullptr && *dir != '\0') {
    String path = dir;
    if (path.back() != '/') path += '/';
    return path + "COM" + std::to_string(_number);
  }
  return "/dev/ttyS" + std::to_string(_number - 1);
}

std::shared_ptr<TPortDevice> pOpenPortDevice(const TPortAddress& address, int& error, String& devicePath,
                                             String& reason, const std::shared_ptr<const TCancelEvent>& cancel) {
  devicePath = address.strGetDevicePath();
  reason.clear();
  switch (address.tdGetKind()) {
    case TdPortAddressKind::pakTCP:
      return TTcpDevice::pOpen(address.strGetHost(), address.strGetServerPort(), error, reason, TTcpDevice::kOpenLimit,
                               cancel);
    case TdPortAddressKind::pakRFC2217:
      return TRfc2217Device::pOpen(address.strGetHost(), address.strGetServerPort(), error, reason,
                                   TRfc2217Device::kOpenLimit, cancel);
    case TdPortAddressKind::pakCOM_NUMBER:
    case TdPortAddressKind::pakDEVICE_PATH:
      break;
  }
  return TSerialDevice::pOpen(devicePath, error);
}
