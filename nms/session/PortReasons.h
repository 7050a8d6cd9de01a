#pragma once
// What every front end tells its users the same way about a line: how the port is named,
// why it did not open, and what to check when the device did not answer.
#include "base/VelorTypes.h"
#include "nms/core/NmsExchangeReport.h"

class TCommPort;

/// The port as messages name it: "COM3 (/dev/ttyUSB0)", or the device path alone when the
/// port was given as one.
String strGetPortLabel(const TCommPort& port);

/// One line (no line break) on why the last Open of `port` failed: the port, the device,
/// the system's reason and what to do about it (group membership for "Permission denied",
/// another program for a busy port, `ls /dev/serial/by-id` for a missing device). For a
/// network port: its address, the connection's reason and what to check.
String strGetPortOpenFailure(const TCommPort& port);

/// One line (no line break) for a task that ended because the device did not answer:
/// the port, the rate, `daddr` and the count of frames that failed their CRC, with what
/// to check (behind a raw TCP port the rate is the server's, so the server's line settings
/// are named instead). Empty unless `exchange` (the one that failed) got no answer: a
/// device that refused a request answered it, and its cable is not to blame.
String strGetNoAnswerHint(const TCommPort& port, Uint16 daddr, const TdExchangeReport& exchange);
