#pragma once
// One run of the real transfer tool against the real device simulator: a fresh folder with
// the port link, the simulator's store, the logs and a source file; the simulator started
// with the chosen faults and waited for (READY line); the tool run with a deadline; the
// simulator stopped and its verdict lines collected.
#include <signal.h>
#include <unistd.h>
#include "support/TempFolder.h"
#include "support/TestData.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace velor_faults {

using TScratchDir = velor_test::TTempFolder;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

using velor_test::SourceBytes;

/// What one run showed.
struct TRunResult {
  bool bSimReady = false;
  /// The tool's exit code; -1 when it had to be killed at the deadline.
  int iExitCode = -1;
  std::chrono::milliseconds Elapsed{0};
  std::string strStdout;
  std::string strStderr;
  /// The simulator's lines after READY: STORED / REJECTED / HANGUP.
  std::vector<std::string> SimLines;
  std::string strSimStderr;
  int iSimExitCode = -1;
  /// The source file's bytes, and the store folder's files by name.
  std::string strSource;
  std::map<std::string, std::string> Stored;
  /// The tool's exchange log (when it went to the run's own log folder).
  std::string strComLog;
};

struct TRunSetup {
  std::vector<std::string> SimArgs;
  /// Arguments of the tool besides local_filename and comport.
  std::vector<std::string> ToolArgs{"timeout=1"};
  std::size_t uFileSize = 2000;
  /// Replaces the generated source file (a path that is missing or cannot be read);
  /// "{dir}" stands for the run's folder.
  std::string strLocalFile;
  /// Replaces the log folder; "{dir}" stands for the run's folder.
  std::string strLogDir;
  std::chrono::seconds Deadline{60};
  /// Changes the source file while the tool sends its blocks: the simulator is to hold a
  /// block (--hold-block); once the tool shows its block step, the file is changed and the
  /// simulator lets the transfer go on.
  std::function<void(const std::string& path)> ChangeSource;
};

inline std::string Expand(std::string text, const TScratchDir& dir) {
  const std::string key = "{dir}";
  if (const std::size_t at = text.find(key); at != std::string::npos) text.replace(at, key.size(), dir.Root());
  return text;
}

inline TRunResult RunTransfer(const TRunSetup& setup) {
  using velor_test::ChildProcess;
  TScratchDir dir;
  TRunResult r;
  std::filesystem::create_directories(dir.Path("store"));
  std::filesystem::create_directories(dir.Path("logs"));
  const std::string source = dir.Path("firmware.bin");
  r.strSource = SourceBytes(setup.uFileSize);
  WriteAll(source, r.strSource);

  const std::vector<std::string> simArgv =
      velor_test::SimulatorArgv(dir.Path("ports"), dir.Path("store"), 1, setup.SimArgs);
  ChildProcess sim(simArgv);
  r.bSimReady = sim.bStarted() && sim.ReadLine().rfind("READY ", 0) == 0;
  if (!r.bSimReady) return r;

  std::vector<std::string> toolArgv{
      velor_test::BinDir() + "/velor-nms-transfer",
      "local_filename=" + (setup.strLocalFile.empty() ? source : Expand(setup.strLocalFile, dir)), "comport=1"};
  toolArgv.insert(toolArgv.end(), setup.ToolArgs.begin(), setup.ToolArgs.end());
  const auto start = std::chrono::steady_clock::now();
  {
    ChildProcess tool(
        toolArgv, {{"VELOR_NMS_PORT_DIR", dir.Path("ports")},
                   {"VELOR_NMS_LOG_DIR", setup.strLogDir.empty() ? dir.Path("logs") : Expand(setup.strLogDir, dir)}});
    std::string seen;
    if (setup.ChangeSource) {
      for (;;) {
        const std::string line = tool.ReadLine(setup.Deadline);
        if (line.empty()) break;
        seen += line + "\n";
        if (line.rfind("[Sending file blocks...]: ", 0) == 0) break;
      }
      setup.ChangeSource(source);
      sim.Signal(SIGUSR1);
    }
    r.iExitCode = tool.Wait(setup.Deadline);
    r.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    r.strStdout = seen + tool.Stdout();
    r.strStderr = tool.Stderr();
  }

  sim.Signal(SIGTERM);
  r.iSimExitCode = sim.Wait(std::chrono::seconds(20));
  std::istringstream lines(sim.Stdout());
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) r.SimLines.push_back(line);
  r.strSimStderr = sim.Stderr();
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("store")))
    r.Stored[entry.path().filename().string()] = ReadAll(entry.path().string());
  r.strComLog = ReadAll(dir.Path("logs/ComLog.txt"));
  return r;
}

/// The failure line the tool prints for `code`, or empty for 0.
inline std::string FailureLine(int code, const std::string& reason) {
  return code == 0 ? std::string() : "ERROR: File transfer failed! (" + std::to_string(code) + ": " + reason + ")";
}

}  // namespace velor_faults
