// The studio against the transfer tool on the same line: one transfer through the tool, one
// through the studio's main window (driven as a user drives it, on the offscreen platform
// unless a display is chosen), each against the real simulator at an emulated line rate.
// Prints each one's line efficiency (wire time of the block phase over its measured
// duration, from the simulator's --timing line), the longest stall of the window's event
// loop during the studio's transfer (a 10 ms QTimer probe: the longest gap between two of
// its ticks, less its period), the studio process's CPU during that transfer (getrusage)
// and its peak resident memory. The window's exchange log pane follows the run as it goes;
// the lines it showed before the result are counted, to show that it did.
//
//   velor_studio_bench --bin build/bin [--baud 115200] [--size 100000] [--repeat 3]
//
// The runs alternate (tool, studio, tool, ...) so that a busy machine weighs on both alike;
// the figures are the medians.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "base/VelorBase.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBlock = 249;
// Start byte, length, header, SETVAL, data length, NMS id, block CRC, block number, frame
// CRC; and the local modem's ACK.
constexpr int kFrameOverhead = 21;
constexpr int kAckBytes = 16;
constexpr int kProbeMs = 10;
// The simulator's port, COM<kCom> in the run's port folder.
constexpr unsigned kCom = 1;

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
  auto sim = std::make_unique<velor_test::ChildProcess>(std::vector<std::string>{
      bin + "/velor-nms-sim", "--port-dir", (work / "ports").string(), "--com", std::to_string(kCom), "--store",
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

/// One transfer through the tool.
TdLineFigures tdRunTool(const std::string& bin, const fs::path& work, const fs::path& file, unsigned baud) {
  TdLineFigures figures;
  auto sim = StartSim(bin, work, baud);
  velor_test::ChildProcess run({bin + "/velor-nms-transfer", "local_filename=" + file.string(),
                                "comport=" + std::to_string(kCom), "block_size=" + std::to_string(kBlock),
                                "baudrate=" + std::to_string(baud)});
  const int code = run.Wait(std::chrono::seconds(900));
  if (code != 0 || !bReadTiming(*sim, baud, figures)) {
    std::fprintf(stderr, "the tool's transfer failed (%d): %s\n", code, run.Stderr().c_str());
    std::exit(1);
  }
  return figures;
}

struct TdStudioFigures {
  TdLineFigures Line;
  qint64 i64LongestStallMs = 0;
  double dLongestStallAt = 0;
  int i32LongStalls = 0;
  double dCpuSeconds = 0;
  double dWallSeconds = 0;
  /// The window's thread alone.
  double dWindowCpuSeconds = 0;
  /// Lines of the exchange log pane before the result came, and after.
  int i32LiveLines = 0;
  int i32Lines = 0;
};

/// One transfer through the studio's window: connect, then Send file, as a user does.
TdStudioFigures tdRunStudio(const std::string& bin, const fs::path& work, const fs::path& file, unsigned baud) {
  TdStudioFigures figures;
  auto sim = StartSim(bin, work, baud);
  TdPortSetup setup;
  setup.tdLine.strPort = std::to_string(kCom);
  setup.tdLine.u32BaudRate = baud;
  TdTransferPresets presets;
  presets.strLocalFileName = file.string();
  presets.i32BlockSize = kBlock;
  TStudioMainWindow window(setup, presets);
  window.show();
  QEventLoop loop;
  QObject::connect(&window.rGetLink(), &TStudioLink::connected, &loop, &QEventLoop::quit);
  window.pGetConnectAction()->trigger();
  loop.exec();

  const auto start = std::chrono::steady_clock::now();
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  qint64 longestGapMs = 0;
  const QPlainTextEdit* pane = window.findChild<QPlainTextEdit*>("exchangeLog");
  bool ended = false;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!ended) figures.i32LiveLines = pane->blockCount();
    const qint64 gap = sinceTick.restart();
    if (gap - kProbeMs > 50) ++figures.i32LongStalls;
    if (gap > longestGapMs) {
      longestGapMs = gap;
      figures.dLongestStallAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  });
  int exitCode = -1;
  QObject::connect(&window, &TStudioMainWindow::transferShown, &loop, [&](int code) {
    ended = true;
    exitCode = code;
    loop.quit();
  });
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  rusage windowBefore{};
  getrusage(RUSAGE_THREAD, &windowBefore);
  sinceTick.start();
  probe.start(kProbeMs);
  window.pGetSendAction()->trigger();
  loop.exec();
  probe.stop();
  figures.dWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  rusage windowAfter{};
  getrusage(RUSAGE_THREAD, &windowAfter);
  figures.dWindowCpuSeconds = dCpuSeconds(windowAfter) - dCpuSeconds(windowBefore);
  figures.dCpuSeconds = dCpuSeconds(after) - dCpuSeconds(before);
  figures.i64LongestStallMs = std::max<qint64>(0, longestGapMs - kProbeMs);
  figures.i32Lines = pane->blockCount();
  if (exitCode != 0 || !bReadTiming(*sim, baud, figures.Line)) {
    std::fprintf(stderr, "the studio's transfer failed (%d)\n", exitCode);
    std::exit(1);
  }
  return figures;
}

template <typename T, typename Get>
double dMedian(const std::vector<T>& runs, Get get) {
  std::vector<double> values;
  for (const T& run : runs) values.push_back(get(run));
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string bin = "build/bin";
  unsigned baud = 115200;
  std::size_t size = 100000;
  int repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--bin")
      bin = argv[i + 1];
    else if (name == "--baud")
      baud = static_cast<unsigned>(std::stoul(argv[i + 1]));
    else if (name == "--size")
      size = std::stoul(argv[i + 1]);
    else if (name == "--repeat")
      repeat = std::max(1, std::stoi(argv[i + 1]));
  }
  QApplication application(argc, argv);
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

  std::printf(
      "== Studio against the tool: %zu bytes, block %d, %u bit/s (simulator --baud), %d runs each, "
      "alternating\n",
      size, kBlock, baud, repeat);
  std::printf("%-4s %-7s %7s %12s %11s %13s %9s\n", "run", "", "blocks", "block phase", "efficiency", "longest stall",
              "CPU");
  std::vector<TdLineFigures> tools;
  std::vector<TdStudioFigures> studios;
  for (int run = 1; run <= repeat; ++run) {
    const TdLineFigures tool = tdRunTool(bin, work, file, baud);
    std::printf("%-4d %-7s %7llu %11.2fs %10.2f%%\n", run, "tool", tool.u64Blocks, tool.dPhaseSeconds,
                tool.dEfficiency * 100);
    const TdStudioFigures studio = tdRunStudio(bin, work, file, baud);
    std::printf(
        "%-4d %-7s %7llu %11.2fs %10.2f%% %10lld ms %8.1f%%   exchange log: %d of %d lines shown before the end\n", run,
        "studio", studio.Line.u64Blocks, studio.Line.dPhaseSeconds, studio.Line.dEfficiency * 100,
        static_cast<long long>(studio.i64LongestStallMs), 100 * studio.dCpuSeconds / studio.dWallSeconds,
        studio.i32LiveLines, studio.i32Lines);
    std::fflush(stdout);
    tools.push_back(tool);
    studios.push_back(studio);
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  fs::remove_all(work);

  const double toolEfficiency = dMedian(tools, [](const TdLineFigures& f) { return f.dEfficiency; });
  const double studioEfficiency = dMedian(studios, [](const TdStudioFigures& f) { return f.Line.dEfficiency; });
  std::printf("line efficiency (median): tool %.2f%%, studio %.2f%%, difference %.2f points (target within 1)\n",
              toolEfficiency * 100, studioEfficiency * 100, (studioEfficiency - toolEfficiency) * 100);
  const auto worst = std::max_element(studios.begin(), studios.end(), [](const auto& a, const auto& b) {
    return a.i64LongestStallMs < b.i64LongestStallMs;
  });
  int longStalls = 0;
  for (const TdStudioFigures& f : studios) longStalls += f.i32LongStalls;
  std::printf(
      "event loop longest stall: %lld ms (%.1f s into its transfer), %d stalls above 50 ms in all runs "
      "(probe every %d ms; target <= 50 ms)\n",
      static_cast<long long>(worst->i64LongestStallMs), worst->dLongestStallAt, longStalls, kProbeMs);
  std::printf(
      "studio CPU during the transfer (median): %.1f%% of one core (target <= 10%%), of which the window's "
      "thread %.1f%%\n",
      100 * dMedian(studios, [](const TdStudioFigures& f) { return f.dCpuSeconds / f.dWallSeconds; }),
      100 * dMedian(studios, [](const TdStudioFigures& f) { return f.dWindowCpuSeconds / f.dWallSeconds; }));
  std::printf("studio peak resident memory: %.1f MiB\n", static_cast<double>(self.ru_maxrss) / 1024);
  return 0;
}
