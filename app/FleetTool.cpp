/*
 * Parses the fleet tool's command line, loads the job, runs it across its stations, and turns the
 * run's events into screen output before printing a table per station and, on request, a JSON
 * report. i32RunFleetTool parses the arguments with bParseFleetToolArgs, loads the job and builds
 * the run options, including a log folder named after the current time. It then registers a
 * TFleetDisplay as the run's event sink before calling bRun, and a signal during the run cancels
 * it. Afterwards vEnd clears the live lines before vPrintTable writes the outcomes. The exit code
 * follows the run's own code, raised to the job code when the report cannot be written on an
 * otherwise clean run.
 */
#include "app/FleetTool.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>

#include "fleet/FleetJob.h"
#include "fleet/FleetReport.h"
#include "fleet/TFleetRun.h"
#include "frontend/Interruption.h"
#include "frontend/ToolSupport.h"

namespace fs = std::filesystem;

namespace {

String strRate(double bytesPerSecond) {
  if (bytesPerSecond <= 0) return "";
  std::ostringstream text;
  text.precision(1);
  text << std::fixed;
  if (bytesPerSecond >= 1000)
    text << bytesPerSecond / 1000 << " kB/s";
  else
    text << bytesPerSecond << " B/s";
  return text.str();
}

String strSeconds(const TdStationOutcome& o) {
  // A default start time marks a station that never started, so its time column stays empty
  // instead of showing the difference from the clock's epoch.
  if (o.tpStart == std::chrono::system_clock::time_point{}) return "";
  const double s = std::chrono::duration<double>(o.tpEnd - o.tpStart).count();
  std::ostringstream text;
  text.precision(1);
  text << std::fixed << s << " s";
  return text.str();
}

String strAddress(const TdFleetStation& s) {
  // Destination address, then sub-unit: address 12 with sub-unit 3 gives "12/3".
  return std::to_string(s.tdTarget.u16DestinationAddress) + "/" + std::to_string(s.tdTarget.u8SubUnit);
}

/// What the user sees while the run goes: on a terminal, one line per line in use redrawn in
/// place below the lines that stay (notes, stations ended); through a pipe, one plain line
/// per event. Events come from the lines' threads one at a time.
class TFleetDisplay {
public:
  TFleetDisplay(const TdFleetJob& job, std::ostream& out, bool terminal) : _job(job), _out(out), _terminal(terminal) {}

  // Keeps `_live` keyed by line number, holding each line's current text. Notes and waves print
  // without a station. The station cases use the station that the event's index names in the job.
  void vOnEvent(const TdFleetEvent& e) {
    using K = TdFleetEvent::TdKind;
    const TdFleetStation* station = e.uStation < _job.Stations.size() ? &_job.Stations[e.uStation] : nullptr;
    switch (e.tdKind) {
      case K::ekNOTE:
        vLine(e.strText);
        break;
      case K::ekWAVE:
        vLine("Wave " + std::to_string(e.u32Wave) + " of " + std::to_string(e.u32Waves) + ": " +
              std::to_string(e.u32Stations) + " station(s)");
        break;
      case K::ekSTATION_START:
        // On a terminal, a start only replaces the line's live text and redraws it. Through a pipe
        // it prints a permanent line with the port and address instead.
        _live[e.uLine] = station->strName + ": starting";
        if (_terminal)
          vRedraw();
        else
          vLine(station->strName + ": started on " + station->strPort + " (address " + strAddress(*station) + ")");
        break;
      case K::ekPROGRESS: {
        const TdStationProgress& p = e.tdProgress;
        String text = station->strName + ": " + p.strStep;
        // The percentage appears only with a detail. For example, step "Writing", detail
        // "firmware", 42% and 1530 B/s become "name: Writing firmware 42% 1.5 kB/s".
        if (!p.strDetail.empty()) text += " " + p.strDetail + " " + std::to_string(p.i32Percent) + "%";
        if (p.dRate > 0) text += " " + strRate(p.dRate);
        _live[e.uLine] = text;
        if (_terminal) {
          vRedrawSometimes();
        } else {
          // Through a pipe: each step, and the firmware by tenths, not every percent.
          const String key = p.strStep + "/" + p.strDetail + "/" + std::to_string(p.i32Percent / 10);
          if (_lastStep[e.uStation] != key) {
            _lastStep[e.uStation] = key;
            vLine(station->strName + ": " + p.strStep +
                  (p.strDetail.empty() ? String() : " " + p.strDetail + " " + std::to_string(p.i32Percent) + "%"));
          }
        }
        break;
      }
      case K::ekSTATION_END: {
        // The line's live slot goes first, so the outcome lines print in the permanent area and
        // the next draw no longer shows the station.
        _live.erase(e.uLine);
        const TdStationOutcome& o = e.tdOutcome;
        vLine(station->strName + ": " + pszStationStateName(o.tdState) +
              (o.strReason.empty() ? String() : " (" + o.strReason + ")"));
        // Each change of each action gets its own indented line under the outcome.
        for (const TdFleetAction& a : o.Actions)
          for (const String& change : a.Changes) vLine("  " + station->strName + ": " + change);
        break;
      }
    }
  }

  /// Clears the live lines before the table.
  void vEnd() {
    // Erases the live block so the table starts where it was. Clearing `_live` keeps any later
    // vLine from drawing the block again.
    vErase();
    _live.clear();
    _out.flush();
  }

private:
  void vErase() {
    if (!_terminal || _drawn == 0) return;
    // Moves the cursor up `_drawn` lines, to the start of the line, then erases to the end of the
    // screen. This only lands on the first live line because `_drawn` counts exactly what the last
    // vDraw wrote.
    _out << "\x1b[" << _drawn << "A\r\x1b[J";
    _drawn = 0;
  }
  void vDraw() {
    if (!_terminal) return;
    // The map orders the lines by number, shown 1-based. The trailing erase removes characters
    // left over from a longer earlier text on the same row.
    for (const auto& [line, text] : _live) _out << "  [line " << line + 1 << "] " << text << "\x1b[K\n";
    _drawn = _live.size();
    _out.flush();
    _lastDraw = std::chrono::steady_clock::now();
  }
  void vRedraw() {
    vErase();
    vDraw();
  }
  /// Progress redraws at most ten times a second: sixteen lines at full speed would spend
  /// the terminal's time on drawing.
  void vRedrawSometimes() {
    // On the first call `_lastDraw` is the clock's epoch, so the difference is large and the draw
    // happens.
    if (std::chrono::steady_clock::now() - _lastDraw < std::chrono::milliseconds(100)) return;
    vRedraw();
  }
  // Erases the live block, writes the permanent line, then draws the block again beneath it, so
  // permanent lines pile up above the live ones. Through a pipe, erase and draw do nothing.
  void vLine(const String& text) {
    vErase();
    _out << text << "\n";
    vDraw();
    _out.flush();
  }

  const TdFleetJob& _job;
  std::ostream& _out;
  const bool _terminal;
  std::map<std::size_t, String> _live;
  std::map<std::size_t, String> _lastStep;
  std::size_t _drawn = 0;
  std::chrono::steady_clock::time_point _lastDraw{};
};

// The name column is at least as wide as "Station" (7). pad never cuts, so a longer text shifts
// the rest of its row. Rows pair stations and outcomes by index and stop at the shorter list. The
// total counts the job's stations, while the other counts come from the outcomes.
void vPrintTable(const TdFleetJob& job, const std::vector<TdStationOutcome>& outcomes, std::ostream& out) {
  std::size_t nameWidth = 7;
  for (const TdFleetStation& s : job.Stations) nameWidth = std::max(nameWidth, s.strName.size());
  const auto pad = [](const String& text, std::size_t width) {
    return text.size() >= width ? text : text + String(width - text.size(), ' ');
  };
  out << pad("Station", nameWidth) << "  " << pad("Address", 8) << "  " << pad("Outcome", 11) << "  " << pad("Time", 9)
      << "  Reason\n";
  for (std::size_t i = 0; i < job.Stations.size() && i < outcomes.size(); ++i) {
    const TdFleetStation& s = job.Stations[i];
    const TdStationOutcome& o = outcomes[i];
    out << pad(s.strName, nameWidth) << "  " << pad(strAddress(s), 8) << "  " << pad(pszStationStateName(o.tdState), 11)
        << "  " << pad(strSeconds(o), 9) << "  " << o.strReason << "\n";
  }
  // operator[] inserts zero for a state that did not occur, so every state prints a count.
  std::map<TdStationState, std::size_t> counts;
  for (const TdStationOutcome& o : outcomes) ++counts[o.tdState];
  out << job.Stations.size() << " station(s): " << counts[TdStationState::ssDONE] << " done, "
      << counts[TdStationState::ssSKIPPED] << " skipped, " << counts[TdStationState::ssFAILED] << " failed, "
      << counts[TdStationState::ssINTERRUPTED] << " interrupted, " << counts[TdStationState::ssNOT_STARTED]
      << " not started\n";
}

// Local time, to the second, names each run's log folder. The result is 21 characters, which fits
// in the 40-byte buffer.
String strRunFolderName() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "fleet-%Y%m%d-%H%M%S", &tm);
  return text;
}

}  // namespace

// params is reset first, so a failed parse leaves no values from earlier. --help and --version
// count only as the sole argument. Otherwise the first argument must be "run", followed by options
// in any order and exactly one job path.
bool bParseFleetToolArgs(const std::vector<String>& args, TdFleetToolParams& params, String& error) {
  params = TdFleetToolParams();
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    params.bHelp = true;
    return true;
  }
  if (args.size() == 1 && args[0] == "--version") {
    params.bVersion = true;
    return true;
  }
  if (args.empty()) {
    error = "no command: velor-nms-fleet run JOB";
    return false;
  }
  if (args[0] != "run") {
    error = "unknown command '" + args[0] + "': velor-nms-fleet run JOB";
    return false;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const String& a = args[i];
    if (a == "--check") {
      params.bCheck = true;
    } else if (a == "--restart") {
      params.bRestart = true;
    } else if (a == "--only-failed") {
      params.bOnlyFailed = true;
    } else if (a == "--report" || a.rfind("--report=", 0) == 0) {
      if (a == "--report") {
        if (i + 1 >= args.size()) {
          error = "option --report needs a file";
          return false;
        }
        params.strReport = args[++i];
      } else {
        // "--report=" is 9 characters, so the rest is the path. "--report=" with nothing after it
        // gives an empty path and is refused like a missing separate argument.
        params.strReport = a.substr(9);
      }
      if (params.strReport.empty()) {
        error = "option --report needs a file";
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option '" + a + "'";
      return false;
    } else if (params.strJob.empty()) {
      params.strJob = a;
    } else {
      error = "one job at a time: '" + a + "' follows '" + params.strJob + "'";
      return false;
    }
  }
  if (params.strJob.empty()) {
    error = "run needs a job file: velor-nms-fleet run JOB";
    return false;
  }
  if (params.bRestart && params.bOnlyFailed) {
    error = "--restart and --only-failed exclude each other: --only-failed needs the journal --restart sets aside";
    return false;
  }
  return true;
}

String strGetFleetToolUsage() {
  return "Usage: velor-nms-fleet run JOB [--check] [--restart] [--only-failed] [--report FILE]\n"
         "Runs the job file JOB (JSON: a firmware and/or a profile of values, and the stations) on\n"
         "every station it names: stations behind one line one after another, lines side by side,\n"
         "in waves. A journal beside the job (JOB.journal) lets a second run resume.\n"
         "\n"
         "  --check          read and compare only: write nothing, show what would change\n"
         "  --restart        ignore the journal (it is set aside as JOB.journal.old)\n"
         "  --only-failed    run only the stations the journal records as failed\n"
         "  --report FILE    write a JSON report of the run to FILE\n"
         "  --help           this text\n"
         "  --version        the version\n"
         "\n"
         "Exit codes: 0 every station done or skipped; 2 wrong arguments; 4 a station failed or\n"
         "was not started; 5 the job was refused; 128 + n interrupted by signal n (130: Ctrl-C).\n";
}

int i32RunFleetTool(const std::vector<String>& args, std::ostream& out, std::ostream& err, bool terminal,
                    TInterruption* interruption) {
  TdFleetToolParams params;
  String error;
  if (!bParseFleetToolArgs(args, params, error)) {
    err << "velor-nms-fleet: " << error << "\nTry 'velor-nms-fleet --help'.\n";
    return FLEET_EXIT_BAD_ARGUMENTS;
  }
  if (params.bHelp) {
    out << strGetFleetToolUsage();
    return FLEET_EXIT_OK;
  }
  if (params.bVersion) {
    out << strGetVersionLine("velor-nms-fleet") << "\n";
    return FLEET_EXIT_OK;
  }
  TdFleetJob job;
  if (!bLoadFleetJob(params.strJob, job, error)) {
    err << "ERROR: the job is refused: " << error << "\n";
    return FLEET_EXIT_JOB;
  }
  String warning;
  const String logs = strGetLogDirectory(warning);
  if (!warning.empty()) err << warning << "\n";
  TdFleetRunOptions options;
  options.bCheck = params.bCheck;
  options.bRestart = params.bRestart;
  options.bOnlyFailed = params.bOnlyFailed;
  // An empty log directory leaves `strLogRoot` empty, which also suppresses the "Logs:" line after
  // the table.
  options.strLogRoot = logs.empty() ? String() : (fs::path(logs) / strRunFolderName()).string();

  TFleetRun run(job, options);
  TFleetDisplay display(job, out, terminal);
  run.vSetEventSink([&display](const TdFleetEvent& e) { display.vOnEvent(e); });
  bool ran = false;
  {
    // The guard lives only around bRun. Its end waits for a running cancel, so the action's
    // reference to run never outlives the call.
    const TInterruption::TGuard guard =
        interruption ? interruption->OnInterrupt([&run] { run.vCancel(); }) : TInterruption::TGuard(nullptr);
    ran = run.bRun(error);
  }
  // Runs before both the error path and the table, so neither is printed among live lines still on
  // screen.
  display.vEnd();
  if (!ran) {
    err << "ERROR: " << error << "\n";
    return FLEET_EXIT_JOB;
  }
  vPrintTable(job, run.Outcomes(), out);
  if (!options.strLogRoot.empty()) out << "Logs: " << options.strLogRoot << "\n";
  // Any nonzero code from the run maps to 4, whatever its value.
  int code = run.i32ExitCode() == 0 ? FLEET_EXIT_OK : FLEET_EXIT_STATIONS;
  if (!params.strReport.empty()) {
    const String text = strFleetReportJson(job, run.Outcomes(), run.Notes(), params.bCheck, code);
    if (!bWriteFleetReport(params.strReport, text, error)) {
      err << "ERROR: " << error << "\n";
      // A report that cannot be written raises only a clean run to 5. A run that already has
      // failed stations keeps 4.
      if (code == FLEET_EXIT_OK) code = FLEET_EXIT_JOB;
    }
  }
  out.flush();
  return code;
}
