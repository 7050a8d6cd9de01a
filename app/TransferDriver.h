#pragma once
// The transfer tool's entry: reads the arguments, opens the port, runs one file transfer,
// prints its progress and writes the two logs.
#include <iosfwd>

#include "frontend/ProgramParams.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/session/TransferOutcome.h"

class TInterruption;

/// Runs the tool on the command line set with SetProgramArguments; writes to `out` (the
/// reasons and hints of failures to standard error) and returns the exit code. "--help"
/// and "--version" alone print the usage text (with the added arguments) or the version
/// (exit 0). With `interruption`, its first signal (or a closed output) ends the transfer
/// at once with 7010, and the caller then ends with the interruption's exit code; once the
/// device has answered the finalising write nothing changes the result any more. With
/// `terminal` (standard output is one), the progress is one line redrawn in place and a
/// summary follows it, and the output's last line ("[Finished]", the usage text) is ended;
/// otherwise the plain progress lines, and the last line is left open as it always was.
int i32RunTransferDriver(std::ostream& out, TInterruption* interruption = nullptr, bool terminal = false);

/// The console's progress lines, from samples of the transfer's state and percentage. A
/// line comes for every new step, showing "0%" whatever its percentage (a step's first line),
/// and then whenever the percentage within the step changes: "[Sending file blocks...]:
/// 37%" and a CR LF. The finished state (22) shows nothing: "[Finished]" follows.
class TProgressLines {
public:
  /// The line `progress` calls for; empty when it shows nothing new.
  String strTake(const TdNmsProgress& progress);

private:
  int _lastPercent = 0;
  int _lastState = 1;
};
