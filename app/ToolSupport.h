#pragma once
// What both tools tell their users the same way: why a port did not open, what to check
// when the device did not answer, which rates can be set, where the logs go, and the
// version line.
#include "base/VelorTypes.h"
#include "nms/core/TVelorNmsCommunicator.h"

class TCommPort;

/// "<tool> <version>": the answer to --version.
String strGetVersionLine(const String& tool);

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

/// Where the logs of a run go, with a trailing "/": $VELOR_NMS_LOG_DIR when it is set;
/// beside the executable while it runs from its build tree; otherwise the user's state
/// folder $XDG_STATE_HOME/velor-nms/ (default ~/.local/state/velor-nms/), made private
/// (mode 0700, as are the folders it needs made on the way). An installed tool never writes
/// into its own folder, nor into a shared one: without a home folder (no HOME, no password
/// entry, or one that does not exist) and no $XDG_STATE_HOME the result is empty and
/// `warning` holds the one line that says the logs are not written.
String strGetLogDirectory(String& warning);
