// The transfer driver run in this process, on the success path and on every kind of
// failure, must give back every descriptor and thread it took. (Leaks of memory are found by
// the AddressSanitizer build of this test, whose LeakSanitizer checks the process at exit,
// and by the same build of the fault matrix, which checks the real executables.)
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "FaultRun.h"
#include "app/TransferDriver.h"
#include "base/CommandLine.h"
#include "base/VelorBase.h"

namespace {

using namespace velor_faults;

/// Entries of a /proc/self folder (descriptors, threads).
std::size_t CountEntries(const char* folder) {
  std::size_t count = 0;
  if (DIR* d = opendir(folder)) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++count;
    closedir(d);
  }
  return count;
}

/// The process's thread count once it is `expected` or after a generous deadline. A joined
/// thread has finished its work, but the kernel lists its task until the exit is complete,
/// a moment after the join returns; there is no event for that to wait on.
std::size_t TaskCountSettledAt(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t count = CountEntries("/proc/self/task");
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    count = CountEntries("/proc/self/task");
  }
  return count;
}

struct TResourceCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::vector<std::string> toolArgs;  // "{file}" and "{dir}" are replaced
  int exitCode;
};

void PrintTo(const TResourceCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const TResourceCase kCases[] = {
    {"transferred", {}, {"local_filename={file}", "comport=1", "timeout=1"}, 0},
    {"lost_blocks_resent", {"--lose-blocks", "1,4", "--lose-first-pass"}, {"local_filename={file}", "comport=1", "timeout=1", "block_size=100"}, 0},
    {"blocks_still_missing", {"--lose-blocks", "2"}, {"local_filename={file}", "comport=1", "timeout=1", "block_size=100"}, 4},
    {"refused_by_the_device", {"--lose-blocks", "2", "--error", "1.3104=5"}, {"local_filename={file}", "comport=1", "timeout=1", "block_size=100"}, 0},
    {"silent_device", {"--silent", "1.3100"}, {"local_filename={file}", "comport=1", "timeout=1"}, 4},
    {"error_answer", {"--error", "1.3103=5"}, {"local_filename={file}", "comport=1", "timeout=1"}, 4},
    {"hangup_mid_blocks", {"--hangup-after", "3"}, {"local_filename={file}", "comport=1", "timeout=1", "block_size=100"}, 4},
    {"missing_local_file", {}, {"local_filename={dir}/nope.bin", "comport=1", "timeout=1"}, 4},
    {"no_arguments", {}, {}, 1},
    {"bad_arguments", {}, {"local_filename={file}", "speed=9600"}, 2},
    {"port_not_opened", {}, {"local_filename={file}", "comport=9"}, 3},
};
// clang-format on

class TransferResources : public testing::TestWithParam<TResourceCase> {
protected:
  void SetUp() override {
    SetErrorMessageSink([this](const String& m) { messages += m + "\n"; });
  }
  void TearDown() override { SetErrorMessageSink({}); }
  std::string messages;
};

TEST_P(TransferResources, GivesBackEveryDescriptorAndThread) {
  const TResourceCase& c = GetParam();
  TScratchDir dir;
  const std::string file = dir.Path("firmware.bin");
  WriteAll(file, SourceBytes(2000));
  velor_test::ChildProcess sim(velor_test::SimulatorArgv(dir.Path("ports"), dir.Path("store"), 1, c.simArgs));
  ASSERT_EQ(sim.ReadLine().rfind("READY ", 0), 0u) << sim.Stderr();
  setenv("VELOR_NMS_PORT_DIR", dir.Path("ports").c_str(), 1);
  setenv("VELOR_NMS_LOG_DIR", dir.Root().c_str(), 1);

  std::vector<std::string> args{"velor-nms-transfer"};
  for (std::string a : c.toolArgs) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{file}", file}, {"{dir}", dir.Root()}})
      if (const auto at = a.find(key); at != std::string::npos) a.replace(at, key.size(), value);
    args.push_back(a);
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  SetProgramArguments(static_cast<int>(argv.size()), argv.data());

  // A sanitizer runtime starts a helper thread of its own with the first thread created;
  // one thread started and joined first keeps it out of the count.
  pid_t helper = 0;
  std::thread([&helper] { helper = static_cast<pid_t>(::syscall(SYS_gettid)); }).join();
  // A joined thread's entry under /proc can outlive the join by a moment; counted before it
  // goes, it would read as a thread the run ended.
  const std::string helperTask = "/proc/self/task/" + std::to_string(helper);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::filesystem::exists(helperTask) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const std::size_t fdsBefore = CountEntries("/proc/self/fd");
  const std::size_t threadsBefore = CountEntries("/proc/self/task");
  std::ostringstream out;
  EXPECT_EQ(i32RunTransferDriver(out), c.exitCode) << out.str() << messages;
  EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore) << "descriptors left open";
  EXPECT_EQ(TaskCountSettledAt(threadsBefore), threadsBefore) << "threads left running";
  unsetenv("VELOR_NMS_PORT_DIR");
  unsetenv("VELOR_NMS_LOG_DIR");
}

INSTANTIATE_TEST_SUITE_P(Paths, TransferResources, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TResourceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
