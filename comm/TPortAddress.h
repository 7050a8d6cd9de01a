#pragma once
// Where a port is: what a user writes after comport= and what the port opens. Naming and
// resolving a port happen here and nowhere else, so every tool, message and probe agrees
// on which device "COM3" or "/dev/ttyUSB0" is.
//
// Forms: a number n is "COM<n>", the device $VELOR_NMS_PORT_DIR/COM<n> when that variable
// is set (a folder of links to real devices or to the simulator's pseudo-terminal),
// otherwise /dev/ttyS<n-1>; a text that begins with "/" is that device path, exactly as
// typed; "tcp://HOST:PORT" is a serial line behind a device server reached over raw TCP,
// "rfc2217://HOST:PORT" one reached with the Telnet COM port control option (HOST a name,
// an IPv4 address or an IPv6 address in brackets, PORT 1 to 65535). Each form is one entry
// in the scheme table of TPortAddress.cpp.
#include <memory>

#include "base/VelorTypes.h"

class TCancelEvent;
class TPortDevice;

enum class TdPortAddressKind {
  /// "COM<n>": resolved through $VELOR_NMS_PORT_DIR or /dev/ttyS<n-1>.
  pakCOM_NUMBER,
  /// A device path as typed.
  pakDEVICE_PATH,
  /// tcp://HOST:PORT: the line's bytes over one TCP connection, unchanged.
  pakTCP,
  /// rfc2217://HOST:PORT: Telnet with the COM port control option.
  pakRFC2217,
};

class TPortAddress {
public:
  /// COM1.
  TPortAddress() = default;
  /// "COM<number>"; number 0 stands for the port the 8-bit ordinal 255 names (COM256).
  static TPortAddress FromNumber(unsigned number);
  /// The device at `path`, used exactly as given.
  static TPortAddress FromPath(const String& path);
  /// A line behind a device server: `kind` pakTCP or pakRFC2217, `host` without brackets.
  static TPortAddress FromNetwork(TdPortAddressKind kind, const String& host, const String& port);

  /// Reads a comport= value: a decimal number (COM<n>, 1 to 256) or a form of the scheme
  /// table. False with `reason` set for any other text, so the caller can say why.
  static bool bParse(const String& text, TPortAddress& address, String& reason);

  TdPortAddressKind tdGetKind() const { return _kind; }
  /// The COM number; 0 for an address that is no COM number.
  unsigned uGetNumber() const { return _kind == TdPortAddressKind::pakCOM_NUMBER ? _number : 0; }
  /// Whether the port is reached over the network (pakTCP, pakRFC2217).
  bool bIsNetwork() const { return _kind == TdPortAddressKind::pakTCP || _kind == TdPortAddressKind::pakRFC2217; }
  /// The server of a network address (IPv6 without brackets) and its port; empty otherwise.
  const String& strGetHost() const { return _host; }
  const String& strGetServerPort() const { return _port; }
  /// The name messages use: "COM<n>", the path as typed, or "tcp://HOST:PORT" (an IPv6
  /// host in brackets).
  String strGetName() const;
  /// The device to open, resolved now (the environment is read at every call); for a
  /// network address its name.
  String strGetDevicePath() const;

  bool operator==(const TPortAddress& other) const = default;

private:
  TdPortAddressKind _kind = TdPortAddressKind::pakCOM_NUMBER;
  unsigned _number = 1;
  String _text;
  String _host;
  String _port;
};

/// Opens the device of `address` for the port: exclusively, non-blocking, ready for its
/// settings; a network address is looked up, connected to (and negotiated with) within
/// 5 s, and setting `cancel` ends that at once (ECANCELED) and any later wait of the device
/// for its server. Returns null on failure with `error` set to the errno that tells why
/// (EBUSY: another opener holds it; ECONNREFUSED, ETIMEDOUT, ...) and, for a network
/// address, `reason` set to a sentence naming the server (empty for a local device: its
/// errno says it all). `devicePath` gets the device tried, in both cases.
std::shared_ptr<TPortDevice> pOpenPortDevice(const TPortAddress& address, int& error, String& devicePath,
                                             String& reason,
                                             const std::shared_ptr<const TCancelEvent>& cancel = nullptr);
