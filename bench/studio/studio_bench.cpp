// The studio against the transfer tool on the same line: one transfer through the tool, one
// through the studio's main window (driven as a user drives it, on the offscreen platform
// unless a display is chosen), each against the real simulator at an emulated line rate.
// Prints each one's line efficiency (wire time of the block phase over its measured
// duration, from the simulator's --timing line), the longest stall of the window's event
// loop during the studio's transfer (a 10 ms QTimer probe: the longest gap between two of
// its ticks, less its period), the studio process's CPU during that transfer (getrusage)
// and its peak resident memory.
//
//   velor_studio_bench --bin build/bin [--baud 115200] [--size 200000]
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "base/VelorBase.h"
#include "studio/TStudioMainWindow.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBlock = 249;
// Start byte, length, header, SETVAL, data length, NMS id, block CRC, block number, frame
// CRC; and the local modem's ACK.
constexpr int kFrameOverhead = 21;
constexpr int kAckBytes = 16;
constexpr int kProbeMs = 10;

struct TdLineFigures {
  double dEfficiency = 0;
  double dPhaseSeconds = 0;
  unsigned long long u64Blocks = 0;
};

std::map<std::string, double> ParseTiming(const std::string& line) {
  std::map<std::string, double> values;
  std::istringstream words(line);
  std::string word;
  words >> word;  // TIMING
  while (words >> word)
    if (const auto eq = word.find('='); eq != std::string::npos)
      values[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
  return values;
}

/// Reads the simulator's lines up to its verdict; the figures of its TIMING line.
bool bReadTiming(velor_test::ChildProcess& sim, unsigned baud, TdLineFigures& figures) {
  for (;;) {
    const std::string line = sim.ReadLine(std::chrono::seconds(600));
    if (line.empty()) return false;
    if (line.rfind("TIMING ", 0) == 0) {
      const auto timing = ParseTiming(line);
      figures.u64Blocks = static_cast<unsigned long long>(timing.at("blocks"));
      const double phaseNs = timing.at("block_end_ns") - timing.at("block_start_ns");
      const double wireNs = static_cast<double>(figures.u64Blocks) * (kFrameOverhead + kBlock + kAckBytes) * 10.0 *
                            1e9 / static_cast<double>(baud);
      figures.dPhaseSeconds = phaseNs / 1e9;
      figures.dEfficiency = wireNs / phaseNs;
    }
    if (line.rfind("STORED ", 0) == 0) return figures.u64Blocks > 0;
    if (line.rfind("REJECTED ", 0) == 0) return false;
  }
}

std::unique_ptr<velor_test::ChildProcess> StartSim(const std::string& bin, const fs::path& work, unsigned baud) {
  fs::remove_all(work / "ports");
  fs::create_directories(work / "ports");
  auto sim = std::make_unique<velor_test::ChildProcess>(
      std::vector<std::string>{bin + "/velor-nms-sim", "--port-dir", (work / "ports").string(), "--com", "1", "--store",
                               (work / "store").string(), "--timing", "--baud", std::to_string(baud), "--seed", "1"});
  const std::string ready = sim->ReadLine();
  if (ready.rfind("READY ", 0) != 0) {
    std::fprintf(stderr, "the simulator did not start: %s%s\n", ready.c_str(), sim->Stderr().c_str());
    std::exit(1);
  }
  return sim;
}

double dCpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string bin = "build/bin";
  unsigned baud = 115200;
  std::size_t size = 200000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--bin")
      bin = argv[i + 1];
    else if (name == "--baud")
      baud = static_cast<unsigned>(std::stoul(argv[i + 1]));
    else if (name == "--size")
      size = std::stoul(argv[i + 1]);
  }
  const fs::path work = fs::temp_directory_path() / ("velor-studio-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "store");
  fs::create_directories(work / "logs");
  fs::create_directories(work / "config");
  setenv("VELOR_NMS_PORT_DIR", (work / "ports").c_str(), 1);
  setenv("VELOR_NMS_LOG_DIR", (work / "logs").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  const fs::path file = work / "fw.bin";
  {
    std::mt19937 gen(1);
    String bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(gen());
    WriteFileBytes(file.string(), bytes);
  }

  // --- The tool.
  TdLineFigures tool;
  {
    auto sim = StartSim(bin, work, baud);
    velor_test::ChildProcess run({bin + "/velor-nms-transfer", "local_filename=" + file.string(), "comport=1",
                                  "block_size=" + std::to_string(kBlock), "baudrate=" + std::to_string(baud)});
    const int code = run.Wait(std::chrono::seconds(900));
    if (code != 0 || !bReadTiming(*sim, baud, tool)) {
      std::fprintf(stderr, "the tool's transfer failed (%d): %s\n", code, run.Stderr().c_str());
      return 1;
    }
  }

  // --- The studio.
  QApplication application(argc, argv);
  TdLineFigures studio;
  qint64 longestGapMs = 0;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  int exitCode = -1;
  {
    auto sim = StartSim(bin, work, baud);
    TdPortSetup setup;
    setup.strPort = "1";
    setup.u32BaudRate = baud;
    TdTransferPresets presets;
    presets.strLocalFileName = file.string();
    presets.i32BlockSize = kBlock;
    TStudioMainWindow window(setup, presets);
    window.show();
    QEventLoop loop;
    QObject::connect(&window.rGetLink(), &TStudioLink::connected, &loop, &QEventLoop::quit);
    window.pGetConnectAction()->trigger();
    loop.exec();

    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    QObject::connect(&window, &TStudioMainWindow::transferShown, &loop, [&](int code) {
      exitCode = code;
      loop.quit();
    });
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    sinceTick.start();
    probe.start(kProbeMs);
    window.pGetSendAction()->trigger();
    loop.exec();
    probe.stop();
    wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    cpuSeconds = dCpuSeconds(after) - dCpuSeconds(before);
    if (exitCode != 0 || !bReadTiming(*sim, baud, studio)) {
      std::fprintf(stderr, "the studio's transfer failed (%d)\n", exitCode);
      return 1;
    }
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  fs::remove_all(work);

  std::printf("== Studio against the tool: %zu bytes, block %d, %u bit/s (simulator --baud)\n", size, kBlock, baud);
  std::printf("%-8s %7s %12s %11s\n", "", "blocks", "block phase", "efficiency");
  std::printf("%-8s %7llu %11.2fs %10.2f%%\n", "tool", tool.u64Blocks, tool.dPhaseSeconds, tool.dEfficiency * 100);
  std::printf("%-8s %7llu %11.2fs %10.2f%%\n", "studio", studio.u64Blocks, studio.dPhaseSeconds,
              studio.dEfficiency * 100);
  std::printf("efficiency difference: %.2f points (target within 1)\n", (studio.dEfficiency - tool.dEfficiency) * 100);
  std::printf("event loop longest stall: %lld ms (probe every %d ms; target <= 50 ms)\n",
              static_cast<long long>(std::max<qint64>(0, longestGapMs - kProbeMs)), kProbeMs);
  std::printf("studio CPU during the transfer: %.2f s in %.2f s = %.1f%% of one core (target <= 10%%)\n", cpuSeconds,
              wallSeconds, 100 * cpuSeconds / wallSeconds);
  std::printf("studio peak resident memory: %.1f MiB\n", static_cast<double>(self.ru_maxrss) / 1024);
  return 0;
}
