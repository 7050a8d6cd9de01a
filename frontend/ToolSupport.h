#pragma once
// What both tools tell their users the same way: where the logs go, and the version line.
#include "base/VelorTypes.h"

/// "<tool> <version>": the answer to --version.
String strGetVersionLine(const String& tool);

/// Where the logs of a run go, with a trailing "/": $VELOR_NMS_LOG_DIR when it is set;
/// beside the executable while it runs from its build tree; otherwise the user's state
/// folder $XDG_STATE_HOME/velor-nms/ (default ~/.local/state/velor-nms/), made private
/// (mode 0700, as are the folders it needs made on the way). An installed tool never writes
/// into its own folder, nor into a shared one: without a home folder (no HOME, no password
/// entry, or one that does not exist) and no $XDG_STATE_HOME the result is empty and
/// `warning` holds the one line that says the logs are not written.
String strGetLogDirectory(String& warning);
