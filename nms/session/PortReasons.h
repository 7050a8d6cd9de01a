#pragma once
// What every front end tells its users the same way about a line: how the port is named,
// why it did not open, and what to check when the device did not answer.
#include "base/VelorTypes.h"
#include "nms/core/NmsExchangeReport.h"

class TCommPort;

/// What to do about a port that did not open, by what the system said.
enum class TdOpenAdvice {
  oaNONE,
  /// Permission denied: join the group that owns the device (strGroup).
  oaJOIN_GROUP,
  /// Another program holds the port.
  oaPORT_BUSY,
  /// No such device: list the serial devices.
  oaNO_DEVICE,
  /// The device is no serial port.
  oaNOT_SERIAL,
  /// Nothing listens at the network address.
  oaNOTHING_LISTENS,
  /// Host or network unreachable.
  oaUNREACHABLE,
  /// The host name did not resolve.
  oaHOST_NAME,
  /// The server's port does not speak RFC 2217.
  oaNOT_RFC2217,
};

/// Why a port did not open, as values: every front end words it in its own language.
struct TdPortOpenFailure {
  /// The port as messages name it (strGetPortLabel).
  String strPort;
  bool bNetwork = false;
  /// The errno of the failed open; 0 when it gave none.
  int i32Error = 0;
  /// The system's (or the connection's) own words; empty: the port just did not open.
  String strSystemReason;
  TdOpenAdvice tdAdvice = TdOpenAdvice::oaNONE;
  /// For oaJOIN_GROUP: the group that owns the device.
  String strGroup;
};

/// How a device that did not answer was silent.
enum class TdNoAnswerKind {
  /// No good frame ever came on this port.
  nakNEVER_ANSWERED,
  /// Only frames that failed their CRC came in place of the answer.
  nakDAMAGED_ONLY,
  /// The device answered before, not this time.
  nakNO_ANSWER,
};

/// The kind of line a port is: a serial device, or a line behind a device server (raw TCP,
/// whose rate is the server's, or RFC 2217).
enum class TdLineKind { lkSERIAL, lkTCP, lkRFC2217 };

/// What the tools hint at when a device did not answer, as values.
struct TdNoAnswer {
  TdNoAnswerKind tdKind = TdNoAnswerKind::nakNO_ANSWER;
  /// Serial, raw TCP (the rate is the device server's) or RFC 2217.
  TdLineKind tdLineKind = TdLineKind::lkSERIAL;
  String strPort;
  Uint32 u32BaudRate = 0;
  Uint32 u32CrcErrors = 0;
  Uint16 u16DestinationAddress = 0;
};

/// The port as messages name it: "COM3 (/dev/ttyUSB0)", or the device path alone when the
/// port was given as one.
String strGetPortLabel(const TCommPort& port);

/// One line (no line break) on why the last Open of `port` failed: the port, the device,
/// the system's reason and what to do about it (group membership for "Permission denied",
/// another program for a busy port, `ls /dev/serial/by-id` for a missing device). For a
/// network port: its address, the connection's reason and what to check.
String strGetPortOpenFailure(const TCommPort& port);
/// The same as values.
TdPortOpenFailure tdGetPortOpenFailure(const TCommPort& port);
/// The tools' line for `failure`.
String strGetPortOpenFailure(const TdPortOpenFailure& failure);

/// One line (no line break) for a task that ended because the device did not answer:
/// the port, the rate, `daddr` and the count of frames that failed their CRC, with what
/// to check (behind a raw TCP port the rate is the server's, so the server's line settings
/// are named instead). Empty unless `exchange` (the one that failed) got no answer: a
/// device that refused a request answered it, and its cable is not to blame.
String strGetNoAnswerHint(const TCommPort& port, Uint16 daddr, const TdExchangeReport& exchange);
/// The same as values; false (and `hint` untouched) where the line above is empty.
bool bGetNoAnswer(const TCommPort& port, Uint16 daddr, const TdExchangeReport& exchange, TdNoAnswer& hint);
/// The tools' "HINT: ..." line for `hint`.
String strGetNoAnswerHint(const TdNoAnswer& hint);
