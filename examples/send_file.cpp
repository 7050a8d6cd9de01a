// Sends a file into a Velor radio modem through the installed NMS library, with a progress
// line, and ends with the transfer tool's exit code for the outcome (0: the device holds the
// file).
//
//   send_file PORT FILE [BAUDRATE]
//
// PORT is a device path (/dev/ttyUSB0), a network serial server (tcp://host:port,
// rfc2217://host:port) or a port number n (COM<n>); BAUDRATE defaults to 115200.
// Build it with examples/CMakeLists.txt or examples/Makefile (docs/library.md).
#include <nms/session/TNmsSession.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool bIsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// One line, rewritten in place: the step, the percentage and the rate.
void vPrintProgress(const TdSessionProgress& progress) {
  const TdTransferFigures& figures = progress.tdFigures;
  std::printf("\r%-36s %3d %%  %8.1f kB/s", progress.strStep.c_str(), progress.tdProgress.i32Percent,
              figures.dBytesPerSecond / 1000.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s PORT FILE [BAUDRATE]\n", argv[0]);
    return EXIT_BAD_ARGUMENT_COUNT;
  }
  const std::string port = argv[1];
  TdLineSettings line;
  // The library takes a COM number, a device by its absolute path, or a network port.
  const bool relative = !bIsNumber(port) && port.find("://") == std::string::npos && port.front() != '/';
  line.strPort = relative ? std::filesystem::absolute(port).string() : port;
  if (argc == 4) {
    if (!bIsNumber(argv[3]) || std::string(argv[3]).size() > 7) {
      std::fprintf(stderr, "BAUDRATE=%s is no rate in bit/s\n", argv[3]);
      return EXIT_BAD_ARGUMENTS;
    }
    line.u32BaudRate = static_cast<Uint32>(std::stoul(argv[3]));
  }

  TNmsSession session;
  TdLineOpenFailure failure;
  if (!session.bOpen(line, failure)) {
    std::printf("%s\n%s\n", failure.strReason.c_str(), failure.strDetail.c_str());
    return failure.i32ExitCode;
  }

  TdTransferSettings transfer;
  transfer.strLocalFileName = argv[2];
  // The defaults of the target: destination address 0, sub-unit 0, 5 s per answer, no retry.
  const TdTransferResult result = session.tdRunTransfer(transfer, vPrintProgress);
  std::printf("\n");

  const TdTransferOutcome& outcome = result.tdOutcome;
  if (outcome.bTransferred()) {
    std::printf("Transferred %llu bytes in %.1f s (%llu bytes written, %u blocks re-sent)\n",
                static_cast<unsigned long long>(result.u64FileSize), result.dSeconds,
                static_cast<unsigned long long>(result.u64BytesSent), static_cast<unsigned>(result.u32BlocksResent));
  } else {
    std::printf("%s\n", outcome.strReason.c_str());
  }
  for (const String* line_text : {&outcome.strWarning, &outcome.strRefusal, &outcome.strHint}) {
    if (!line_text->empty()) std::printf("%s\n", line_text->c_str());
  }
  return outcome.i32ExitCode;
}
