#pragma once
// Where a port is: what a user writes after comport= and what the port opens. Naming and
// resolving a port happen here and nowhere else, so every tool, message and probe agrees
// on which device "COM3" or "/dev/ttyUSB0" is.
//
// Forms: a number n is "COM<n>", the device $VELOR_NMS_PORT_DIR/COM<n> when that variable
// is set (a folder of links to real devices or to the simulator's pseudo-terminal),
// otherwise /dev/ttyS<n-1>; a text that begins with "/" is that device path, exactly as
// typed. Each further form is one more entry in the scheme table of TPortAddress.cpp.
#include <memory>

#include "base/VelorTypes.h"

class TPortDevice;

enum class TdPortAddressKind {
  /// "COM<n>": resolved through $VELOR_NMS_PORT_DIR or /dev/ttyS<n-1>.
  pakCOM_NUMBER,
  /// A device path as typed.
  pakDEVICE_PATH,
};

class TPortAddress {
public:
  /// COM1.
  TPortAddress() = default;
  /// "COM<number>"; number 0 stands for the port the 8-bit ordinal 255 names (COM256).
  static TPortAddress FromNumber(unsigned number);
  /// The device at `path`, used exactly as given.
  static TPortAddress FromPath(const String& path);

  /// Reads a comport= value: a decimal number (COM<n>, 1 to 256) or a form of the scheme
  /// table. False with `reason` set for any other text, so the caller can say why.
  static bool bParse(const String& text, TPortAddress& address, String& reason);

  TdPortAddressKind tdGetKind() const { return _kind; }
  /// The COM number; 0 for an address that is no COM number.
  unsigned uGetNumber() const { return _kind == TdPortAddressKind::pakCOM_NUMBER ? _number : 0; }
  /// The name messages use: "COM<n>", or the path as typed.
  String strGetName() const;
  /// The device to open, resolved now (the environment is read at every call).
  String strGetDevicePath() const;

  bool operator==(const TPortAddress& other) const = default;

private:
  TdPortAddressKind _kind = TdPortAddressKind::pakCOM_NUMBER;
  unsigned _number = 1;
  String _text;
};

/// Opens the device of `address` for the port: exclusively, non-blocking, ready for its
/// settings. Returns null on failure with `error` set to the errno that tells why (EBUSY:
/// another opener holds it). `devicePath` gets the device tried, in both cases.
std::shared_ptr<TPortDevice> pOpenPortDevice(const TPortAddress& address, int& error, String& devicePath);
