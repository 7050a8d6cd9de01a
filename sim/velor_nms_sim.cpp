// velor-nms-sim: the NMS device simulator on a pseudo-terminal (see strSimUsage).
#include <csignal>
#include <cstdio>

#include "sim/TNmsDeviceSimulator.h"

namespace {

TNmsDeviceSimulator* g_simulator = nullptr;

extern "C" void OnStopSignal(int) {
  if (g_simulator) g_simulator->vRequestStop();
}

void vPrintLine(const String& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<String> args(argv + 1, argv + argc);
  TSimOptions options;
  bool help = false;
  String error;
  if (!bParseSimOptions(args, options, help, error)) {
    std::fprintf(stderr, "velor-nms-sim: %s\nTry 'velor-nms-sim --help'.\n", error.c_str());
    return 2;
  }
  if (help) {
    std::fputs(strSimUsage().c_str(), stdout);
    return 0;
  }

  TNmsDeviceSimulator simulator(options);
  simulator.vSetLineSink(vPrintLine);
  try {
    simulator.vOpen();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velor-nms-sim: %s\n", e.what());
    return 2;
  }
  g_simulator = &simulator;
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  vPrintLine("READY " + simulator.strGetLinkPath());
  const int code = simulator.i32Serve();
  simulator.vStop();
  g_simulator = nullptr;
  return code;
}
