#include "app/TransferDriver.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/Interruption.h"
#include "app/TerminalProgressLine.h"
#include "app/ToolSupport.h"
#include "app/TransferOutcome.h"
#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TVelorNms.h"

namespace {

constexpr const char* kComLogName = "ComLog.txt";
constexpr const char* kTransferLogName = "TransferLog.txt";

// The progress display is refreshed at least this often even when nothing signals a change.
constexpr std::chrono::milliseconds kProgressTurn{100};

/// Whether the device has answered the finalising write: from then on it holds the file,
/// and nothing that comes later (a signal, a closed output) may turn the result into a
/// failure.
bool bFinalised(const TVelorNms& nms) { return nms.bIsTransferFinalised() && nms.i32GetErrorCode() == 0; }

/// The terminal's width in columns; 80 when it does not say.
std::size_t uGetTerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void vRunTransfer(TVelorNms& nms, const TdProgramParams& params, std::ostream& out, TInterruption* interruption,
                  bool terminal) {
  nms.vStart();
  nms.vSetBlockSize(params.u16BlockSize);
  nms.vSetFileType(params.u8FileType);
  nms.vSetSourceAddress(params.u16SourceAddress);
  nms.vSetDestinationAddress(params.u16DestinationAddress);
  nms.vSetSubUnit(params.u8SubUnit);
  // The worker's first request follows the start at once, so it must find the time-out
  // and the retry count in place.
  nms.vSetTimeOut(params.u8TimeOut);
  nms.vSetRetryCount(params.u8Retries);
  nms.vStartFileTransfer(params.strLocalFileName, params.strRemoteFileName);

  // A signal (or a closed output) ends the transfer with 7010, unless the device holds the
  // file already. One that came before this point stops the transfer here. The guard lets
  // go before the facade does.
  const TInterruption::TGuard guard =
      interruption ? interruption->OnInterrupt([&nms] { nms.vInterrupt(); }, [&nms] { return bFinalised(nms); })
                   : TInterruption::TGuard(nullptr);
  TProgressLines lines;
  // A person at a terminal gets one line redrawn in place; a script or a pipe gets the
  // plain progress lines.
  const TTerminalProgressLine display(terminal ? uGetTerminalColumns() : 80);
  String shown;
  for (;;) {
    // One snapshot serves the loop's test and the line, so that a step change between
    // readings cannot print one step's percentage under another step's text.
    const TdNmsProgress progress = nms.tdGetProgress();
    if (progress.i32State == 1) break;
    // A signal after the finalising answer: the file is the device's, and the worker's
    // closing pause is not waited out.
    if (interruption && interruption->iGetSignal() != 0 && bFinalised(nms)) break;
    if (terminal) {
      if (progress.i32State != 22) {
        const String step = TVelorNms::strGetStateText(static_cast<unsigned char>(progress.i32State & 0xFF));
        const String line = display.strRedraw(step, progress.i32Percent, nms.GetTransferProgress().tdGetFigures());
        if (line != shown) {
          out << line;
          out.flush();
          shown = line;
        }
      }
    } else if (const String line = lines.strTake(progress); !line.empty()) {
      out << line;
      out.flush();
    }
    nms.bWaitForProgress(kProgressTurn);
  }
  if (terminal && !shown.empty())
    out << "\r\n" << TTerminalProgressLine::strSummary(nms.GetTransferProgress().tdGetFigures());
  // From here the result stands when the transfer succeeded.
  if (interruption && nms.i32GetErrorCode() == 0) interruption->bSettle();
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

/// bOpenComPort, ended at once by a signal (or a closed output) that comes meanwhile: the
/// connect to a device server, its name lookup and the waits for its answers must not keep
/// the tool for their time-out.
bool bOpenUnlessInterrupted(TCommPort& port, const TdProgramParams& params, TInterruption* interruption) {
  const TInterruption::TGuard guard =
      interruption ? interruption->OnInterrupt([&port] { port.vCancelWaits(); }) : TInterruption::TGuard(nullptr);
  return bOpenComPort(&port, params);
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

bool bOpenComPort(TCommPort* port, const TdProgramParams& params) {
  port->SetComPort(tdGetComPortFromNumber(static_cast<int>(params.u32ComPort)));
  TPortAddress address;
  String reason;
  if (!params.strComPort.empty() && TPortAddress::bParse(params.strComPort, address, reason))
    port->vSetPortAddress(address);
  port->SetBaudRate(tdGetBaudRateFromValue(static_cast<int>(params.u32BaudRate)));
  port->DisableEvents();
  port->Open();
  return port->bGetConnected();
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

  auto nms = std::make_unique<TVelorNms>();
  auto port = std::make_unique<TCommPort>(nullptr);
  TdProgramParams params;
  vInitProgramParams(params);
  nms->vSetCommPort(port.get());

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
  } else if (!bOpenUnlessInterrupted(*port, params, interruption)) {
    out << "\r\n\r\nERROR: Cannot open comport!\r\n\r\n";
    out.flush();
    WriteErrorLine(strGetPortOpenFailure(*port));
    exitCode = EXIT_PORT_NOT_OPENED;
  } else {
    vRunTransfer(*nms, params, out, interruption, terminal);
    const TdTransferOutcome outcome = tdDecideTransferOutcome(*nms, *port, params.u16DestinationAddress);
    if (!outcome.strWarning.empty()) WriteErrorLine(outcome.strWarning);
    if (!outcome.strRefusal.empty()) WriteErrorLine(outcome.strRefusal);
    if (!outcome.strHint.empty()) WriteErrorLine(outcome.strHint);
    out << strGetOutcomeConsoleText(outcome);
    exitCode = outcome.i32ExitCode;
    out << "[Finished]" << last_line_end;
  }
  out.flush();

  vSaveLogs(nms->GetComLog(), port->GetCommunicationBuffer());
  arguments.Clear();
  nms.reset();
  port.reset();
  return exitCode;
}
