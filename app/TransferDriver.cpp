#include "app/TransferDriver.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/TerminalProgressLine.h"
#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "frontend/Interruption.h"
#include "frontend/ToolSupport.h"
#include "nms/facade/TVelorNms.h"
#include "nms/session/TNmsSession.h"
#include "nms/session/TransferOutcome.h"

namespace {

constexpr const char* kComLogName = "ComLog.txt";
constexpr const char* kTransferLogName = "TransferLog.txt";

/// The terminal's width in columns; 80 when it does not say.
std::size_t uGetTerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

/// The transfer's settings as the arguments give them.
TdTransferSettings tdGetTransferSettings(const TdProgramParams& params) {
  TdTransferSettings settings;
  settings.tdTarget = params.tdTarget;
  settings.u16BlockSize = params.u16BlockSize;
  settings.u8FileType = params.u8FileType;
  settings.strLocalFileName = params.strLocalFileName;
  settings.strRemoteFileName = params.strRemoteFileName;
  return settings;
}

TdTransferResult tdRunTransfer(TNmsSession& session, const TdProgramParams& params, std::ostream& out,
                               TInterruption* interruption, bool terminal) {
  // A signal (or a closed output) ends the transfer with 7010, unless the device holds the
  // file already. One that came before this point stops the transfer as it starts. The
  // guard lets go before the session does.
  const TInterruption::TGuard guard =
      interruption
          ? interruption->OnInterrupt([&session] { session.vCancel(); }, [&session] { return session.bFinalised(); })
          : TInterruption::TGuard(nullptr);
  TProgressLines lines;
  // A person at a terminal gets one line redrawn in place; a script or a pipe gets the
  // plain progress lines.
  const TTerminalProgressLine display(terminal ? uGetTerminalColumns() : 80);
  String shown;
  const auto show = [&](const TdSessionProgress& progress) {
    if (terminal) {
      if (progress.tdProgress.i32State == 22) return;
      const String line = display.strRedraw(progress.strStep, progress.tdProgress.i32Percent, progress.tdFigures);
      if (line != shown) {
        out << line;
        out.flush();
        shown = line;
      }
    } else if (const String line = lines.strTake(progress.tdProgress); !line.empty()) {
      out << line;
      out.flush();
    }
  };
  // A signal after the finalising answer: the file is the device's, and the worker's
  // closing pause is not waited out.
  const auto signalled = [interruption] { return interruption && interruption->iGetSignal() != 0; };
  TdTransferResult result = session.tdRunTransfer(tdGetTransferSettings(params), show, signalled);
  if (terminal && !shown.empty()) out << "\r\n" << TTerminalProgressLine::strSummary(result.tdFigures);
  // From here the result stands when the transfer succeeded.
  if (interruption && result.tdOutcome.bTransferred()) interruption->bSettle();
  return result;
}

/// Saves the two logs into the log folder. A file that cannot be written gives one warning
/// line on standard error, as does a missing log folder (no home folder); nothing else
/// changes.
void vSaveLogs(const TStringList& comLog, const TStringList& transferLog) {
  String warning;
  const String folder = strGetLogDirectory(warning);
  if (folder.empty()) {
    WriteErrorLine(warning);
    return;
  }
  for (const auto& [lines, name] : {std::pair{&comLog, kComLogName}, std::pair{&transferLog, kTransferLogName}}) {
    try {
      lines->SaveToFile(folder + name);
    } catch (const std::exception& e) {
      WriteErrorLine(String("WARNING: log file not written: ") + e.what());
    }
  }
}

/// Opens the line of the arguments, ended at once by a signal (or a closed output) that
/// comes meanwhile: the connect to a device server, its name lookup and the waits for its
/// answers must not keep the tool for their time-out.
bool bOpenUnlessInterrupted(TNmsSession& session, const TdProgramParams& params, TInterruption* interruption,
                            TdLineOpenFailure& failure) {
  const TInterruption::TGuard guard =
      interruption ? interruption->OnInterrupt([&session] { session.vCancel(); }) : TInterruption::TGuard(nullptr);
  return session.bOpen(params.tdLine, failure);
}

}  // namespace

String TProgressLines::strTake(const TdNmsProgress& progress) {
  const int state = progress.i32State;
  if (state == 1 || state == 22) return "";
  if (state == _lastState && progress.i32Percent == _lastPercent) return "";
  // A step's first line shows 0%, whatever the step stands at: the same line whether the
  // display sampled the step early or late.
  const String percent = state != _lastState ? "0" : std::to_string(progress.i32Percent);
  _lastPercent = progress.i32Percent;
  _lastState = state;
  return TVelorNms::strGetStateText(static_cast<unsigned char>(state & 0xFF)) + ": " + percent + "%\r\n";
}

int i32RunTransferDriver(std::ostream& out, TInterruption* interruption, bool terminal) {
  TStringList arguments;
  // Alone, --help and --version answer and end; they are no run, so no log is written.
  if (bGetProgramArguments(&arguments) && arguments.Count() == 1 &&
      (arguments[0] == "--help" || arguments[0] == "--version")) {
    out << (arguments[0] == "--help" ? strGetHelpText() : strGetVersionLine("velor-nms-transfer") + "\n");
    out.flush();
    return EXIT_TRANSFERRED;
  }

  auto session = std::make_unique<TNmsSession>();
  TdProgramParams params;
  vInitProgramParams(params);
  TdLineOpenFailure failure;

  int exitCode = EXIT_TRANSFERRED;
  String reason;
  // The usage text and "[Finished]" end without a line break, as scripts have always read
  // them; at a terminal the last line is ended, so the shell's prompt gets a line of its own.
  const String last_line_end = terminal ? "\r\n" : "";
  if (!bGetProgramArguments(&arguments)) {
    out << "\r\n\r\nERROR: Invalid parameter count!\r\n\r\n" << strGetUsageText() << last_line_end;
    exitCode = EXIT_BAD_ARGUMENT_COUNT;
  } else if (!bParseProgramParams(&arguments, params, reason)) {
    out << "\r\n\r\nERROR: Invalid parameters!\r\n\r\n" << strGetUsageText() << last_line_end;
    out.flush();
    if (!reason.empty()) WriteErrorLine(reason);
    exitCode = EXIT_BAD_ARGUMENTS;
  } else if (!bOpenUnlessInterrupted(*session, params, interruption, failure)) {
    out << "\r\n\r\n" << failure.strReason << "\r\n\r\n";
    out.flush();
    WriteErrorLine(failure.strDetail);
    exitCode = failure.i32ExitCode;
  } else {
    const TdTransferOutcome outcome = tdRunTransfer(*session, params, out, interruption, terminal).tdOutcome;
    if (!outcome.strWarning.empty()) WriteErrorLine(outcome.strWarning);
    if (!outcome.strRefusal.empty()) WriteErrorLine(outcome.strRefusal);
    if (!outcome.strHint.empty()) WriteErrorLine(outcome.strHint);
    out << strGetOutcomeConsoleText(outcome);
    exitCode = outcome.i32ExitCode;
    out << "[Finished]" << last_line_end;
  }
  out.flush();

  vSaveLogs(session->GetExchangeLog(), session->GetTrafficLog());
  arguments.Clear();
  session.reset();
  return exitCode;
}
