#include "comm/TPortAddress.h"

#include <cerrno>
#include <cstdlib>

#include "comm/SerialDevice.h"

namespace {

// Largest COM number: the port's ordinal travels in 8 bits.
constexpr unsigned kMaxComNumber = 256;

/// One written form of a port: the text it begins with and how the rest is read.
struct TdPortScheme {
  const char* prefix;
  bool (*parse)(const String& text, TPortAddress& address, String& reason);
};

bool bParseDevicePath(const String& text, TPortAddress& address, String& reason);

// A form not listed here is no port. A network form adds its prefix ("tcp://") and reader.
constexpr TdPortScheme kSchemes[] = {
    {"/", bParseDevicePath},
};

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
    if (text.rfind(scheme.prefix, 0) == 0) return scheme.parse(text, address, reason);
  reason = "unknown port '" + text + "': give a number (COM<n>) or a device path such as /dev/ttyUSB0";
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

std::shared_ptr<TPortDevice> pOpenPortDevice(const TPortAddress& address, int& error, String& devicePath) {
  devicePath = address.strGetDevicePath();
  return TSerialDevice::pOpen(devicePath, error);
}
