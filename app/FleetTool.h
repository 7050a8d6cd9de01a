#pragma once
// velor-nms-fleet: runs one job (a firmware, a profile of values) on many modems. The job
// file is checked whole before any modem is touched; the run goes line by line and wave by
// wave with a journal beside the job, shows each line's progress, and ends with a table and,
// on request, a JSON report.
#include <iosfwd>
#include <vector>

#include "base/VelorTypes.h"

class TInterruption;

/// Exit codes of velor-nms-fleet (an interruption ends with 128 + the signal's number).
enum TdFleetExitCode {
  FLEET_EXIT_OK = 0,
  FLEET_EXIT_BAD_ARGUMENTS = 2,
  /// A station failed or was left not started.
  FLEET_EXIT_STATIONS = 4,
  /// The job was refused (or its journal or report could not be kept).
  FLEET_EXIT_JOB = 5,
};

struct TdFleetToolParams {
  String strJob;
  bool bCheck = false;
  bool bRestart = false;
  bool bOnlyFailed = false;
  String strReport;
  bool bHelp = false;
  bool bVersion = false;
};

/// Reads `args` (without the program name); false with `error` on anything it cannot use.
bool bParseFleetToolArgs(const std::vector<String>& args, TdFleetToolParams& params, String& error);

String strGetFleetToolUsage();

/// Runs the tool: progress and tables to `out`, error lines to `err`. `terminal`: `out` is a
/// terminal, whose lines are redrawn in place; otherwise one plain line per event.
int i32RunFleetTool(const std::vector<String>& args, std::ostream& out, std::ostream& err, bool terminal,
                    TInterruption* interruption);
