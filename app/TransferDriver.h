#pragma once
// The transfer tool's entry: reads the arguments, opens the port, runs one file transfer,
// prints its progress and writes the two logs.
#include <iosfwd>

#include "app/ProgramParams.h"

class TCommPort;
class TInterruption;

/// Exit codes of the transfer tool.
enum TdTransferExitCode {
  EXIT_TRANSFERRED = 0,
  EXIT_BAD_ARGUMENT_COUNT = 1,
  EXIT_BAD_ARGUMENTS = 2,
  EXIT_PORT_NOT_OPENED = 3,
  EXIT_TRANSFER_FAILED = 4,
};

/// Applies the port (its number, or the device path of strComPort) and the baud rate,
/// disables the port's handlers and opens it; true when the port is connected afterwards.
bool bOpenComPort(TCommPort* port, const TdProgramParams& params);

/// Runs the tool on the command line set with SetProgramArguments; writes to `out` (the
/// reasons and hints of failures to standard error) and returns the exit code. With
/// `interruption`, its first signal ends the transfer at once with 7010; the caller then
/// ends with the signal's exit code.
int i32RunTransferDriver(std::ostream& out, TInterruption* interruption = nullptr);

/// Saves `lines` as `fileName` in the log folder (strGetLogDirectory); a file that cannot be written gives one
/// warning line on standard error and is otherwise ignored.
void vSaveLog(const class TStringList& lines, const String& fileName);
