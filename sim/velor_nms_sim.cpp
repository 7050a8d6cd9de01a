// velor-nms-sim: the NMS device simulator on a pseudo-terminal (see strSimUsage).
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "base/VelorBase.h"
#include "sim/TNmsDeviceSimulator.h"
#include "sim/TSimValueTable.h"

namespace {

// Read by the signal handler, hence atomic (and lock-free).
std::atomic<TNmsDeviceSimulator*> g_simulator{nullptr};

extern "C" void OnStopSignal(int) {
  if (TNmsDeviceSimulator* simulator = g_simulator.load()) simulator->vRequestStop();
}

extern "C" void OnReleaseSignal(int) {
  if (TNmsDeviceSimulator* simulator = g_simulator.load()) simulator->vReleaseHold();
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
    const bool version = std::find(args.begin(), args.end(), "--version") != args.end() &&
                         std::find(args.begin(), args.end(), "--help") == args.end();
    if (version)
      std::printf("velor-nms-sim %s\n", kVelorVersion);
    else
      std::fputs(strSimUsage().c_str(), stdout);
    return 0;
  }

  std::unique_ptr<TSimValueTable> value_table;
  if (!options.strValueFile.empty()) {
    value_table = TSimValueTable::pFromOptions(options, error);
    if (!value_table) {
      std::fprintf(stderr, "velor-nms-sim: %s\n", error.c_str());
      return 2;
    }
  }

  TNmsDeviceSimulator simulator(options);
  simulator.vSetLineSink(vPrintLine);
  if (value_table) simulator.vAddValueHandler(std::move(value_table));
  // Each station keeps values of its own: a write to one is not seen by another.
  if (!options.strValueFile.empty()) {
    TSimOptions own = options;
    own.strWriteDefinitions.clear();
    for (const Uint16 address : simulator.vGetStationAddresses())
      simulator.bAddStationValueHandler(address, TSimValueTable::pFromOptions(own, error));
  }
  // The handlers come first, so that a stop request during the set-up still ends the run
  // through the path that removes the link.
  g_simulator = &simulator;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction release {};
  release.sa_handler = OnReleaseSignal;
  sigemptyset(&release.sa_mask);
  sigaction(SIGUSR1, &release, nullptr);
  try {
    simulator.vOpen();
  } catch (const std::exception& e) {
    g_simulator = nullptr;
    std::fprintf(stderr, "velor-nms-sim: %s\n", e.what());
    return 2;
  }

  vPrintLine("READY " + simulator.strGetLinkPath());
  const int code = simulator.i32Serve();
  simulator.vStop();
  g_simulator = nullptr;
  return code;
}
