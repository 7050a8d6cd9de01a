#pragma once
// What the studio's window tests share: a folder of their own for the port links, received
// files, logs and settings, with this process's environment pointing there (the window lives
// in this process), and the simulator started on it with its frame lines kept in a file.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace velor_test {

class StudioTestFolder {
public:
  StudioTestFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("velor-studio-" + std::to_string(getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(dir);
    for (const char* sub : {"ports", "store", "logs", "config"}) std::filesystem::create_directories(dir / sub);
    setenv("VELOR_NMS_PORT_DIR", (dir / "ports").c_str(), 1);
    setenv("VELOR_NMS_LOG_DIR", (dir / "logs").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  ~StudioTestFolder() {
    unsetenv("VELOR_NMS_PORT_DIR");
    unsetenv("VELOR_NMS_LOG_DIR");
    unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  StudioTestFolder(const StudioTestFolder&) = delete;
  StudioTestFolder& operator=(const StudioTestFolder&) = delete;

  std::string Path(const std::string& name) const { return (dir / name).string(); }

  /// Starts velor-nms-sim on COM<com> of this folder with `extra`; with `frames` its frame
  /// lines (--verbose) go to frames.txt (a pipe nobody reads while the window runs would
  /// fill up and stall it).
  std::unique_ptr<ChildProcess> StartSim(int com, std::vector<std::string> extra, bool frames = false) const {
    if (frames) extra.push_back("--verbose");
    std::string command = "exec";
    for (const std::string& word : SimulatorArgv(Path("ports"), Path("store"), com, extra))
      command += " '" + word + "'";
    command += " 2> '" + Path(frames ? "frames.txt" : "sim.err") + "'";
    auto sim = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command});
    return sim;
  }

  std::filesystem::path dir;
};

}  // namespace velor_test
