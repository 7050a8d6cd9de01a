#include "app/TransferDriver.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/Interruption.h"
#include "app/ToolSupport.h"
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

void vRunTransfer(TVelorNms& nms, const TdProgramParams& params, std::ostream& out) {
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

  // A line is printed only when the percentage changes; the first line printed in a new
  // state shows 0%, because the state of the last printed line still holds the old state.
  int lastPercent = 0;
  int lastState = 1;
  for (;;) {
    // One snapshot serves the loop's test, the text, the comparison and the memory, so
    // that a step change between readings cannot print one step's percentage under
    // another step's text.
    const TdNmsProgress progress = nms.tdGetProgress();
    if (progress.i32State == 1) break;
    if (progress.i32Percent != lastPercent) {
      lastPercent = progress.i32Percent;
      const int state = progress.i32State;
      out << TVelorNms::strGetStateText(static_cast<unsigned char>(state & 0xFF)) << ": ";
      if (state != lastState)
        out << "0%\r\n";
      else
        out << lastPercent << "%\r\n";
      out.flush();
      lastState = state;
    }
    nms.bWaitForProgress(kProgressTurn);
  }
}

}  // namespace

void vSaveLog(const TStringList& lines, const String& fileName) {
  const String path = strGetLogDirectory() + fileName;
  try {
    lines.SaveToFile(path);
  } catch (const std::exception& e) {
    WriteErrorLine(String("WARNING: log file not written: ") + e.what());
  }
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

int i32RunTransferDriver(std::ostream& out, TInterruption* interruption) {
  auto nms = std::make_unique<TVelorNms>();
  auto port = std::make_unique<TCommPort>(nullptr);
  TStringList arguments;
  TdProgramParams params;
  vInitProgramParams(params);
  nms->vSetCommPort(port.get());

  int exitCode = EXIT_TRANSFERRED;
  if (!bGetProgramArguments(&arguments)) {
    out << "\r\n\r\nERROR: Invalid parameter count!\r\n\r\n" << strGetUsageText();
    exitCode = EXIT_BAD_ARGUMENT_COUNT;
  } else if (!bParseProgramParams(&arguments, params)) {
    out << "\r\n\r\nERROR: Invalid parameters!\r\n\r\n" << strGetUsageText();
    exitCode = EXIT_BAD_ARGUMENTS;
  } else if (!bOpenComPort(port.get(), params)) {
    out << "\r\n\r\nERROR: Cannot open comport!\r\n\r\n";
    out.flush();
    WriteErrorLine(strGetPortOpenFailure(*port));
    exitCode = EXIT_PORT_NOT_OPENED;
  } else {
    {
      // A signal ends the transfer with 7010; the guard lets go before the facade does.
      TVelorNms& running = *nms;
      const TInterruption::TGuard guard = interruption ? interruption->OnInterrupt([&running] { running.vInterrupt(); })
                                                       : TInterruption::TGuard(nullptr);
      vRunTransfer(*nms, params, out);
    }
    // Not a failure (what devices answer there is not defined), but a user who reads only
    // the console must see it too.
    if (const String warning = nms->strGetTransferWarning(); !warning.empty()) WriteErrorLine(warning);
    const int error = nms->i32GetErrorCode();
    if (error != 0 && error != kTransferInterrupted)
      if (const String hint =
              strGetNoAnswerHint(*port, params.u16DestinationAddress, nms->pGetCommunicator()->tdGetLastOutcome());
          !hint.empty())
        WriteErrorLine(hint);
    if (error != 0) {
      // A failed transfer must not look like a success to the user or to a script.
      out << "\r\n\r\nERROR: File transfer failed! (" << error << ": " << strGetTransferErrorText(error) << ")\r\n\r\n";
      exitCode = EXIT_TRANSFER_FAILED;
    }
    out << "[Finished]";
  }
  out.flush();

  vSaveLog(nms->GetComLog(), kComLogName);
  vSaveLog(port->GetCommunicationBuffer(), kTransferLogName);
  arguments.Clear();
  nms.reset();
  port.reset();
  return exitCode;
}
