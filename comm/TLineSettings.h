#pragma once
// A line's settings as every front end holds them: where the port is (as comport= takes it),
// its rate and its framing. The tools' arguments, the studio's set-up dialog and its file,
// the port's own XML and the open of a line all read and write this one value, so a range,
// a parity letter or an attribute means the same everywhere.
//
// The XML form is the port's nine attributes (COM_PORT, BAUDRATE, RTS_CONTROL, DTR_CONTROL,
// BYTE_SIZE, STOP_BITS, FLOW_CONTROL, PARITY, PARITY_BITS: decimal numbers, in this order)
// and PORT, the address as typed (a path or a network port has no COM number). Reading and
// writing it lives in comm/xml (velor_comm_xml), so the port itself links no XML model.
#include <vector>

#include "base/VelorTypes.h"
#include "comm/CommPortTypes.h"

class TCommPort;
class TPortAddress;
class TXMLNode;

/// A stored setting that could not be taken, and what was used instead.
struct TdLineSettingFault {
  enum class TdKind {
    /// Not a number, or a number outside [i64Low, i64High]: strUsed was kept.
    lfOUT_OF_RANGE,
    /// A number that is no rate of the port (nor a rate's index): the port's fallback is used.
    lfNOT_A_RATE,
    /// A port text no address reads: strReason says why; strUsed was kept.
    lfNOT_A_PORT,
  };
  TdKind tdKind = TdKind::lfOUT_OF_RANGE;
  /// The attribute ("BAUDRATE") and its text as found.
  String strName;
  String strText;
  long long i64Low = 0;
  long long i64High = 0;
  String strUsed;
  String strReason;

  /// One English line, such as `RETRIES "11" is not a number from 0 to 10, 0 is used`.
  String strDescribe() const;
};

struct TdLineSettings {
  /// What comport= takes: a COM number ("3"; "COM3" as lists show it), a device path,
  /// tcp://HOST:PORT or rfc2217://HOST:PORT.
  String strPort = "1";
  /// Bit/s. A rate's index (0 to 11) and an unknown rate are read as the tools read
  /// baudrate= (tdGetBaudRateFromValue) when the line opens; strCheck names them.
  Uint32 u32BaudRate = 115200;
  /// Data bits, kMinDataBits to kMaxDataBits.
  Uint8 u8DataBits = 8;
  TdParityBits tdParity = pbNoParity;
  /// sbOnePointFive is what two stop bits give with five data bits on this system's ports.
  TdStopBits tdStopBits = sbOne;
  TdFlowControl tdFlowControl = fcNone;
  TdRTSControl tdRtsControl = rtsDisable;
  TdDTRControl tdDtrControl = dtrDisable;

  bool operator==(const TdLineSettings&) const = default;

  static constexpr Uint8 kMinDataBits = 5;
  static constexpr Uint8 kMaxDataBits = 8;
  /// The largest COM number (its ordinal travels in 8 bits).
  static constexpr unsigned kMaxComNumber = 256;

  /// Reads strPort: true with `address`, or false with `reason` naming what is wrong.
  bool bGetAddress(TPortAddress& address, String& reason) const;
  /// Whether strPort reads as a port; false with `reason` as bGetAddress gives it.
  bool bCheckPort(String& reason) const;
  /// The COM number for readers that know only COM_PORT: the number itself, n+1 for
  /// /dev/ttyS<n>, 1 for any other port (which such a reader cannot open anyway).
  unsigned uGetComNumber() const;

  /// Empty when every setting is one the port can use; otherwise the first that is not, as
  /// one line ("data bits 9 are not from 5 to 8").
  String strCheck() const;

  /// The rates the port offers, in bit/s, rising.
  static std::vector<Uint32> GetRates();
  /// The rate the port uses for u32BaudRate, in bit/s (9600 for an unknown one).
  Uint32 u32GetEffectiveRate() const;

  /// 'N', 'O', 'E', 'M', 'S'; '?' for a value outside the enumeration.
  static char cGetParityLetter(TdParityBits parity);
  /// The scheme of a parity letter, either case; false for any other character.
  static bool bGetParityFromLetter(char letter, TdParityBits& parity);

  // --- XML (comm/xml, velor_comm_xml) ---
  /// Appends the nine attributes of the port (not PORT) to `node`; nothing for a null node.
  void vWritePortAttributes(TXMLNode* node) const;
  /// The nine attributes and PORT.
  void vWriteXml(TXMLNode* node) const;
  /// Reads what `node` holds over these settings: an attribute that is missing leaves its
  /// setting as it is; one that cannot be taken leaves it too (an unknown rate takes the
  /// port's fallback, 9600) and adds a fault. PORT, when present, gives the address,
  /// otherwise COM_PORT's number does. PARITY follows PARITY_BITS and is not read. True when
  /// no fault was added. Nothing for a null node.
  bool bReadXml(const TXMLNode* node, std::vector<TdLineSettingFault>& faults);
};

/// Sets the address, the rate and the framing of `settings` on `port` (closed or open: an
/// open port takes them at once). The flow control comes after RTS_CONTROL, as it rewrites
/// it. False with `reason` when the port text names no port; then nothing is changed.
bool bApplyLineSettings(TCommPort& port, const TdLineSettings& settings, String& reason);

/// The settings `port` has now.
TdLineSettings tdGetLineSettings(const TCommPort& port);

/// Applies `settings` to `port` and opens it, with no notices (nobody runs them: the receive
/// thread must never wait for one). True when it is open; otherwise the port keeps why
/// (strGetPortOpenFailure). A port text that reads as no address leaves the port's address as
/// it was (the tools check it before).
bool bOpenPortFromSettings(TCommPort& port, const TdLineSettings& settings);
