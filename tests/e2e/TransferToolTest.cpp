// The transfer tool run as a user runs it: the real velor-nms-transfer against the real
// velor-nms-sim over a pseudo-terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

#include "base/VelorBase.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;
using velor_test::BinDir;
using velor_test::ChildProcess;

namespace {

String FileBytes(const fs::path& p) { return FileExists(p.string()) ? ReadFileBytes(p.string()) : String("<missing>"); }

class TransferToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("velor-e2e-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    for (const char* sub : {"ports", "store", "logs"}) fs::create_directories(dir / sub);
  }
  void TearDown() override {
    sim.reset();
    fs::remove_all(dir);
  }

  fs::path MakeFile(const String& name, std::size_t size) {
    std::mt19937 gen(static_cast<unsigned>(size));
    String bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(gen());
    const fs::path path = dir / name;
    WriteFileBytes(path.string(), bytes);
    return path;
  }

  void StartSim(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--seed", "1"});
    const std::vector<std::string> argv =
        velor_test::SimulatorArgv((dir / "ports").string(), (dir / "store").string(), 3, extra);
    sim = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(sim->bStarted());
    const std::string ready = sim->ReadLine();
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready << sim->Stderr();
  }

  std::unique_ptr<ChildProcess> StartTool(const std::vector<std::string>& args,
                                          std::map<std::string, std::string> env = {}, bool terminal = false) {
    std::vector<std::string> argv = {BinDir() + "/velor-nms-transfer"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv, ToolEnv(std::move(env)), terminal);
  }

  /// The tool's environment: the simulator's port folder and the test's log folder, unless
  /// `env` says otherwise.
  std::map<std::string, std::string> ToolEnv(std::map<std::string, std::string> env = {}) {
    env.emplace("VELOR_NMS_PORT_DIR", (dir / "ports").string());
    env.emplace("VELOR_NMS_LOG_DIR", (dir / "logs").string());
    return env;
  }

  /// Waits for the tool; `out` gets `seen` (what was read from it already) and the rest.
  int WaitTool(ChildProcess& tool, const std::string& seen = {}) {
    const int code = tool.Wait(std::chrono::seconds(120));
    out = seen + tool.Stdout();
    err = tool.Stderr();
    return code;
  }

  int RunTool(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    return WaitTool(*StartTool(args, std::move(env)));
  }

  /// The device the simulator's port link points to (its pseudo-terminal).
  std::string SimPty() { return fs::read_symlink(dir / "ports" / "COM3").string(); }

  /// Waits for the tool's first progress line that begins with `prefix`; what was read
  /// goes to `seen`.
  bool WaitForProgress(ChildProcess& tool, const std::string& prefix, std::string& seen) {
    for (;;) {
      const std::string line = tool.ReadLine(std::chrono::seconds(60));
      if (line.empty()) return false;
      seen += line + "\n";
      if (line.rfind(prefix, 0) == 0) return true;
    }
  }

  /// The simulator's verdict line(s) after it was asked to stop.
  std::string SimOutput() {
    sim->Signal(SIGTERM);
    sim->Wait(std::chrono::seconds(30));
    return sim->Stdout();
  }

  fs::path dir;
  std::unique_ptr<ChildProcess> sim;
  std::string out, err;
};

TEST_F(TransferToolTest, TransfersAFileAndReportsProgressInTheToolsFormat) {
  // 41 blocks of 249 bytes. The progress display samples the worker's state, so a fast
  // transfer may pass a step (the finalising write among them) without a line for it; the
  // device holds its answer to block 20 (48 %, a percentage no earlier step shows) until
  // the tool has shown the block phase. The time-out leaves the tool all the time it needs
  // for that.
  const fs::path file = MakeFile("Firmware.Bin", 10000);
  StartSim({"--once", "--hold-block", "20"});
  auto tool = StartTool({"local_filename=" + file.string(), "comport=3", "baudrate=115200", "timeout=120"});
  std::string seen;
  bool sending = false;
  while (!sending) {
    const std::string progressLine = tool->ReadLine(std::chrono::seconds(120));
    if (progressLine.empty()) break;
    seen += progressLine + "\n";
    sending = progressLine.rfind("[Sending file blocks...]: ", 0) == 0;
  }
  EXPECT_TRUE(sending) << seen << tool->Stdout();
  sim->Signal(SIGUSR1);
  ASSERT_EQ(WaitTool(*tool, seen), 0) << out << err;
  EXPECT_EQ(sim->Wait(std::chrono::seconds(30)), 0);
  EXPECT_NE(sim->Stdout().find("STORED "), std::string::npos) << sim->Stdout();
  // The local name keeps its case; the announced name is upper-cased.
  EXPECT_EQ(FileBytes(dir / "store" / "FIRMWARE.BIN"), FileBytes(file));

  ASSERT_GE(out.size(), 10u);
  EXPECT_EQ(out.substr(out.size() - 10), "[Finished]");
  const std::string progress = out.substr(0, out.size() - 10);
  const std::regex line(R"(\[[^\]]+\]: \d{1,3}%)");
  std::string lastState;
  std::size_t pos = 0;
  int lines = 0;
  while (pos < progress.size()) {
    const std::size_t end = progress.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "every progress line ends with CR LF";
    const std::string text = progress.substr(pos, end - pos);
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    const std::string state = text.substr(0, text.find(": "));
    if (state != lastState) {
      EXPECT_EQ(text.substr(text.find(": ") + 2), "0%") << "first line of a state: " << text;
    }
    lastState = state;
    pos = end + 2;
    ++lines;
  }
  EXPECT_GE(lines, 1);

  const String comLog = FileBytes(dir / "logs" / "ComLog.txt");
  EXPECT_NE(comLog.find("TVelorNmsCommunicator::SetNmsValue"), String::npos);
  EXPECT_EQ(comLog.find("ERROR:"), String::npos) << "a clean transfer logs no error";
  EXPECT_NE(FileBytes(dir / "logs" / "TransferLog.txt").find("TX: \\02"), String::npos);
}

TEST_F(TransferToolTest, TransfersToARemoteModemWithGivenBlockSizeAndRemoteName) {
  const fs::path file = MakeFile("data.bin", 3001);
  StartSim({"--once"});
  ASSERT_EQ(RunTool({"'local_filename=" + file.string() + "'", "'remote_filename=remote.dat'", "'block_size=100'",
                     "'comport=3'", "'daddr=5'", "'subunit=1'", "'saddr=$10'"}),
            0)
      << out << err;
  EXPECT_EQ(sim->Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(FileBytes(dir / "store" / "REMOTE.DAT"), FileBytes(file));
}

TEST_F(TransferToolTest, LostBlocksAreSentAgainAndTheFileArrivesWhole) {
  const fs::path file = MakeFile("lossy.bin", 20000);
  StartSim({"--once", "--lose-blocks", "3,7,40", "--lose-first-pass"});
  ASSERT_EQ(RunTool({"local_filename=" + file.string(), "comport=3"}), 0) << out << err;
  EXPECT_EQ(sim->Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(FileBytes(dir / "store" / "LOSSY.BIN"), FileBytes(file));
  // The blocks came in a re-send pass: the device was asked for its missing blocks a
  // second time. (The progress display samples the steps, so a fast pass may show no line.)
  const std::string log = FileBytes(dir / "logs" / "ComLog.txt");
  std::size_t questions = 0;
  for (std::size_t at = log.find("\\3A\\1C\\20"); at != std::string::npos; at = log.find("\\3A\\1C\\20", at + 1))
    ++questions;
  EXPECT_EQ(questions, 2u) << log;
}

// A person at a terminal sees one line redrawn in place (step, bar, percentage, bytes, rate,
// time left) and a summary; a pipe gets the plain lines (the test above).
TEST_F(TransferToolTest, AtATerminalTheProgressIsOneLineRedrawnAndASummary) {
  const fs::path file = MakeFile("shown.bin", 20000);  // 81 blocks of 249
  StartSim({"--once", "--lose-blocks", "3,7", "--lose-first-pass"});
  auto tool = StartTool({"local_filename=" + file.string(), "comport=3", "baudrate=115200"}, {}, true);
  ASSERT_EQ(WaitTool(*tool), 0) << out << err;
  EXPECT_EQ(FileBytes(dir / "store" / "SHOWN.BIN"), FileBytes(file));
  EXPECT_NE(out.find("\r[Sending file blocks...] ["), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[K"), std::string::npos) << out;
  EXPECT_EQ(out.find("]: "), std::string::npos) << "no plain progress line at a terminal: " << out;
  const std::regex summary(R"(\r\nSent 19\.[0-9] KiB \(81 blocks, 2 re-sent\) in \d+:\d\d(, [0-9.]+ [KM]?i?B/s)?\r\n)");
  EXPECT_TRUE(std::regex_search(out, summary)) << out;
  ASSERT_GE(out.size(), 12u);
  EXPECT_EQ(out.substr(out.size() - 12), "[Finished]\r\n") << "the shell's prompt gets a line of its own";
  for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    // The erase at a line's end moves nothing; what the terminal shows stops short of its
    // last column.
    const std::size_t end = std::min(out.find_first_of("\r\n", at + 1), out.find("\x1b[K", at + 1));
    EXPECT_LT((end == std::string::npos ? out.size() : end) - at - 1, 100u) << "a line wider than the terminal";
  }
}

struct EarlyExit {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* message;
  bool usage;
};

TEST_F(TransferToolTest, ArgumentAndPortErrorsEndEarlyWithTheirCodesAndBothLogs) {
  const std::string usageStart = "----------------------------------------Velor NMS File Transfer v1.06.0";
  for (const EarlyExit& c : {
           EarlyExit{"no arguments", {}, 1, "\r\n\r\nERROR: Invalid parameter count!\r\n\r\n", true},
           EarlyExit{"unknown argument", {"speed=9"}, 2, "\r\n\r\nERROR: Invalid parameters!\r\n\r\n", true},
           EarlyExit{"bad number",
                     {"local_filename=x", "comport=three"},
                     2,
                     "\r\n\r\nERROR: Invalid parameters!\r\n\r\n",
                     true},
           EarlyExit{"retries above 10",
                     {"local_filename=x", "comport=3", "retries=11"},
                     2,
                     "\r\n\r\nERROR: Invalid parameters!\r\n\r\n",
                     true},
           EarlyExit{"missing port",
                     {"local_filename=x", "comport=9"},
                     3,
                     "\r\n\r\nERROR: Cannot open comport!\r\n\r\n",
                     false},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "logs");
    fs::create_directories(dir / "logs");
    EXPECT_EQ(RunTool(c.args), c.code);
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
    if (c.usage) {
      EXPECT_EQ(out.substr(std::strlen(c.message), usageStart.size()), usageStart);
    } else {
      EXPECT_EQ(out, c.message);
    }
    EXPECT_EQ(FileBytes(dir / "logs" / "ComLog.txt"), "");
    EXPECT_TRUE(fs::exists(dir / "logs" / "TransferLog.txt"));
  }
}

// A typing error in a number must not send the file elsewhere: the value is refused as typed,
// the port is never opened, and standard error says which value and why.
TEST_F(TransferToolTest, ANumberOutOfItsRangeIsRefusedWithItsReasonAndNothingIsSent) {
  const std::string usageStart = "----------------------------------------Velor NMS File Transfer v1.06.0";
  for (const auto& [argument, reason] : std::initializer_list<std::pair<const char*, const char*>>{
           {"daddr=5000",
            "daddr=5000 is out of range: a destination address is 0 to 4095; its top 4 bits (1) are not the sub-unit "
            "(0)"},
           {"timeout=300", "timeout=300 is out of range: a time-out is 0 to 255 seconds"},
       }) {
    SCOPED_TRACE(argument);
    StartSim({"--once"});
    EXPECT_EQ(RunTool({"local_filename=" + MakeFile("fw.bin", 300).string(), "comport=3", argument}), 2);
    const std::string message = "\r\n\r\nERROR: Invalid parameters!\r\n\r\n";
    EXPECT_EQ(out.substr(0, message.size() + usageStart.size()), message + usageStart) << out;
    EXPECT_EQ(err, std::string(reason) + "\n");
    EXPECT_EQ(FileBytes(dir / "logs" / "ComLog.txt"), "");
    EXPECT_EQ(SimOutput().find("STORED"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir / "store"));
  }
}

// At a terminal the last line is ended, so the shell's prompt starts a line of its own;
// through a pipe the output is what scripts have always read, byte for byte.
TEST_F(TransferToolTest, AtATerminalTheLastLineIsEndedThroughAPipeNothingChanges) {
  const std::string dashes(40, '-');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"local_filename=x", "subunit=17"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    const int piped_code = WaitTool(*StartTool(args));
    const std::string piped = out;
    ASSERT_GE(piped.size(), dashes.size());
    EXPECT_EQ(piped.substr(piped.size() - dashes.size()), dashes) << "the usage text ends without a line break";
    EXPECT_EQ(WaitTool(*StartTool(args, {}, true)), piped_code);
    EXPECT_EQ(out, piped + "\r\n");
  }
}

struct FailedTransfer {
  const char* name;
  std::vector<std::string> simArgs;
  std::vector<std::string> toolArgs;
  int error;
  const char* reason;
};

TEST_F(TransferToolTest, FailedTransfersExitWithFourAndSayWhy) {
  StartSim();
  const fs::path file = MakeFile("f.bin", 2000);
  const std::string local = "local_filename=" + file.string();
  for (const FailedTransfer& c : {
           FailedTransfer{"missing local file",
                          {},
                          {"local_filename=" + (dir / "nope.bin").string()},
                          1010,
                          "local file not found"},
           FailedTransfer{
               "block size that does not fit a frame", {}, {local, "block_size=250"}, 2030, "block size above 249"},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.toolArgs;
    args.push_back("comport=3");
    EXPECT_EQ(RunTool(args), 4);
    const std::string expected =
        "\r\n\r\nERROR: File transfer failed! (" + std::to_string(c.error) + ": " + c.reason + ")\r\n\r\n[Finished]";
    ASSERT_GE(out.size(), expected.size()) << out;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
    // The steps it passed show only when the display sampled them, each with its first line.
    EXPECT_TRUE(std::regex_match(out.substr(0, out.size() - expected.size()), std::regex(R"((\[[^\]]+\]: 0%\r\n)*)")))
        << out;
  }
  // Neither failure sent anything to the device.
  EXPECT_EQ(FileBytes(dir / "logs" / "TransferLog.txt"), "");
  EXPECT_EQ(SimOutput().find("STORED"), std::string::npos);
}

TEST_F(TransferToolTest, ADeviceThatRefusesTheFileIsReportedAsAFailure) {
  const fs::path file = MakeFile("g.bin", 1000);
  StartSim({"--silent", "1.3105"});
  EXPECT_EQ(RunTool({"local_filename=" + file.string(), "comport=3", "timeout=1"}), 4);
  EXPECT_NE(out.find("ERROR: File transfer failed! (6010: no answer to FT_FINALIZE)"), std::string::npos) << out;
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("ERROR: **TIMEOUT (1s)**"), String::npos);
}

TEST_F(TransferToolTest, AFinalisingAnswerOtherThanTheValueWrittenIsLoggedAsAWarning) {
  // The content of the answer to the finalising write is not judged (devices differ in
  // it), so the transfer ends as sent; the exchange log and standard error say what the
  // device answered. (The missing-block list is lost here, so the device still misses a
  // block when it is told to finalise.)
  const fs::path file = MakeFile("k.bin", 1000);
  StartSim({"--lose-blocks", "1", "--max-block", "100", "--error", "1.3104=5"});
  EXPECT_EQ(RunTool({"local_filename=" + file.string(), "comport=3", "timeout=1"}), 0) << out;
  const std::string warning = "WARNING: FT_FINALIZE answered with [\\00], not the value written [\\01]";
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find(warning), String::npos);
  EXPECT_NE(err.find(warning + "\n"), std::string::npos) << err;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << "the progress display stays as it is";
  EXPECT_NE(SimOutput().find("REJECTED K.BIN"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "store" / "K.BIN"));
}

TEST_F(TransferToolTest, ALogThatCannotBeWrittenGivesAWarningAndChangesNothingElse) {
  const fs::path file = MakeFile("h.bin", 500);
  StartSim({"--once"});
  const fs::path notADir = MakeFile("plain-file", 1);
  EXPECT_EQ(
      RunTool({"local_filename=" + file.string(), "comport=3"}, {{"VELOR_NMS_LOG_DIR", (notADir / "logs").string()}}),
      0);
  EXPECT_EQ(out.substr(out.size() - 10), "[Finished]");
  EXPECT_NE(err.find("ComLog.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("TransferLog.txt"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

}  // namespace

namespace {

TEST_F(TransferToolTest, APortGivenByItsDevicePathNeedsNoPortFolder) {
  const fs::path file = MakeFile("bypath.bin", 3000);
  StartSim({"--once"});
  // The folder of links is not announced: the path alone reaches the device.
  ASSERT_EQ(RunTool({"local_filename=" + file.string(), "comport=" + SimPty()}, {{"VELOR_NMS_PORT_DIR", ""}}), 0)
      << out << err;
  EXPECT_EQ(sim->Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(FileBytes(dir / "store" / "BYPATH.BIN"), FileBytes(file));
  EXPECT_EQ(err, "");
}

TEST_F(TransferToolTest, APortThatDoesNotOpenSaysWhyAndWhatToDo) {
  const fs::path file = MakeFile("p.bin", 3000);
  const std::string message = "\r\n\r\nERROR: Cannot open comport!\r\n\r\n";

  // A missing device, by number and by path.
  EXPECT_EQ(RunTool({"local_filename=" + file.string(), "comport=9"}), 3);
  EXPECT_EQ(out, message);
  EXPECT_EQ(err, "COM9 (" + (dir / "ports" / "COM9").string() +
                     "): No such file or directory: no such device; the serial devices of this machine are listed by "
                     "ls /dev/serial/by-id\n");
  EXPECT_EQ(RunTool({"local_filename=" + file.string(), "comport=/dev/velor-no-such-tty"}), 3);
  EXPECT_NE(err.find("/dev/velor-no-such-tty: No such file or directory: no such device"), std::string::npos) << err;

  // A port that another transfer holds: the device keeps the first one waiting at block 1.
  StartSim({"--hold-block", "1"});
  auto first = StartTool({"local_filename=" + file.string(), "comport=3", "timeout=120"});
  std::string seen;
  ASSERT_TRUE(WaitForProgress(*first, "[Sending file blocks...]", seen)) << seen << first->Stderr();
  EXPECT_EQ(RunTool({"local_filename=" + file.string(), "comport=3"}), 3);
  EXPECT_EQ(out, message);
  EXPECT_EQ(err, "COM3 (" + (dir / "ports" / "COM3").string() +
                     "): Device or resource busy: another program holds the port; end it (or let it finish) and try "
                     "again\n");
  sim->Signal(SIGUSR1);
  EXPECT_EQ(WaitTool(*first, seen), 0) << out << err;
}

TEST_F(TransferToolTest, APortTheUserMayNotOpenNamesTheGroupToJoin) {
  const fs::path file = MakeFile("q.bin", 100);
  StartSim();
  const std::string pty = SimPty();
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    // Root opens every device: the tool runs as nobody instead.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv to drop to nobody";
    ChildProcess probe({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                        "test -x '" + BinDir() + "/velor-nms-transfer'"});
    if (probe.Wait() != 0) GTEST_SKIP() << "nobody may not run " << BinDir() << "/velor-nms-transfer";
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::permissions(dir / "logs", fs::perms::all);
  } else {
    // The owner of the pseudo-terminal takes its own permission away.
    fs::permissions(pty, fs::perms::none);
  }
  std::vector<std::string> argv = prefix;
  argv.push_back(BinDir() + "/velor-nms-transfer");
  argv.push_back("local_filename=" + file.string());
  argv.push_back("comport=3");
  ChildProcess tool(argv,
                    {{"VELOR_NMS_PORT_DIR", (dir / "ports").string()}, {"VELOR_NMS_LOG_DIR", (dir / "logs").string()}});
  EXPECT_EQ(tool.Wait(), 3) << tool.Stdout() << tool.Stderr();
  EXPECT_EQ(tool.Stdout(), "\r\n\r\nERROR: Cannot open comport!\r\n\r\n");
  const std::regex reason(
      "COM3 \\(.*COM3\\): Permission denied: the user must belong to the group that owns the "
      "device \\(dialout on Debian; here '([a-z_0-9-]+)'\\): sudo usermod -aG \\1 \\$USER, then "
      "log in again\n");
  EXPECT_TRUE(std::regex_match(tool.Stderr(), reason)) << tool.Stderr();
  if (geteuid() != 0) fs::permissions(pty, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TransferToolTest, CtrlCInTheMiddleOfTheBlocksEndsTheTransferCleanly) {
  // The device holds its answer to block 20; the tool waits for it (up to its 120 s
  // time-out) when the user presses Ctrl-C.
  const fs::path file = MakeFile("int.bin", 10000);
  StartSim({"--hold-block", "20"});
  auto tool = StartTool({"local_filename=" + file.string(), "comport=3", "timeout=120"});
  std::string seen;
  ASSERT_TRUE(WaitForProgress(*tool, "[Sending file blocks...]", seen)) << seen << tool->Stderr();
  const auto signalled = std::chrono::steady_clock::now();
  tool->Signal(SIGINT);
  // Far below the time-out: the wait is cut short, not sat out.
  EXPECT_EQ(tool->Wait(std::chrono::seconds(30)), 128 + SIGINT);
  RecordProperty(
      "ms_to_exit",
      std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count()));
  out = seen + tool->Stdout();
  const std::string ending = "\r\n\r\nERROR: File transfer failed! (7010: interrupted)\r\n\r\n[Finished]";
  ASSERT_GE(out.size(), ending.size()) << out;
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
  // Both logs are written; the exchange log says where it stopped.
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("ERROR: **INTERRUPTED**"), String::npos);
  EXPECT_NE(FileBytes(dir / "logs" / "TransferLog.txt").find("TX: \\02"), String::npos);
  EXPECT_EQ(tool->Stderr(), "");
}

TEST_F(TransferToolTest, SigtermDuringTheSlowMissingBlockQuestionEndsAtOnce) {
  // The device does not answer the missing-block question, which the tool waits 44 s for.
  // The device's frame lines go to a file, where the question shows when it has come.
  // The file is one block, so the block step stands at 0 % from its first line to its end,
  // and the re-send step begins at 0 % too: its line shows all the same, as a new step's
  // first line always does. (The device holds its answer to that block until the block
  // step has shown, so the display cannot pass that step unseen.)
  const fs::path file = MakeFile("term.bin", 200);
  const fs::path frames = dir / "frames.txt";
  sim = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/bin/sh", "-c",
      "exec '" + BinDir() + "/velor-nms-sim' --port-dir '" + (dir / "ports").string() + "' --com 3 --store '" +
          (dir / "store").string() + "' --silent 1.3104 --hold-block 0 --verbose 2> '" + frames.string() + "'"});
  ASSERT_EQ(sim->ReadLine().rfind("READY ", 0), 0u);
  auto tool = StartTool({"local_filename=" + file.string(), "comport=3"});
  std::string seen;
  ASSERT_TRUE(WaitForProgress(*tool, "[Sending file blocks...]: 0%", seen)) << seen << tool->Stderr();
  sim->Signal(SIGUSR1);
  ASSERT_TRUE(WaitForProgress(*tool, "[Re-sending missing file blocks...]: 0%", seen)) << seen << tool->Stderr();
  // The question is a GETVAL of 1.3104 (id bytes 1C 20).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (FileBytes(frames).find("\\3A\\1C\\20") == String::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(FileBytes(frames).find("\\3A\\1C\\20"), String::npos) << FileBytes(frames);
  tool->Signal(SIGTERM);
  EXPECT_EQ(tool->Wait(std::chrono::seconds(30)), 128 + SIGTERM);
  out = seen + tool->Stdout();
  EXPECT_NE(out.find("ERROR: File transfer failed! (7010: interrupted)"), std::string::npos) << out;
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("ERROR: **INTERRUPTED**"), String::npos);
}

TEST_F(TransferToolTest, ADeviceThatNeverAnswersGetsAHintWhatToCheck) {
  // A wrong rate looks like this to the tool: nothing usable comes back.
  const fs::path file = MakeFile("silent.bin", 100);
  StartSim({"--silent", "1.3108"});
  EXPECT_EQ(RunTool({"local_filename=" + file.string(), "comport=3", "timeout=1", "daddr=7"}), 4);
  EXPECT_NE(out.find("(2020: no block size from device)"), std::string::npos) << out;
  EXPECT_EQ(err, "HINT: the device on COM3 (" + (dir / "ports" / "COM3").string() +
                     ") at 115200 bit/s never answered (0 frames with CRC errors): check the cable, the port, the baud "
                     "rate and daddr=7\n");
}

// Each step of a transfer against a device that never answers it, one that refuses it
// (ERROR 5) and a line that damages every answer to it. Standard output keeps the code and
// the failure line scripts read; standard error says what happened, and only silence or
// damage gets the hint about cable, port and baud rate. (The re-sent block is the fourth
// block request; the simulator can silence one request, so that row has no answer only:
// the engine's table covers its refusal and damage.)
TEST_F(TransferToolTest, EachStepTellsARefusalFromNoAnswer) {
  const fs::path file = MakeFile("steps.bin", 300);
  const struct {
    const char* id;
    const char* name;
    std::string reason;
    const char* blockSize;
    const char* about;
  } steps[] = {
      {"1.3108", "MAX_BLOCK_SIZE", "2020: no block size from device", "0", ""},
      {"1.3100", "FT_FILE_NAME", "4010: no answer to FT_FILE_NAME", "100", ""},
      {"1.3106", "FT_BLOCK_SIZE", "4040: no answer to FT_BLOCK_SIZE", "100", ""},
      {"1.3101", "FT_FILE_SIZE", "4020: no answer to FT_FILE_SIZE", "100", ""},
      {"1.3102", "FT_FILE_CRC", "4030: no answer to FT_FILE_CRC", "100", ""},
      {"1.3103", "FT_FILE_BLOCK", "3010: block not acknowledged", "100", " for block 0"},
      {"1.3105", "FT_FINALIZE", "6010: no answer to FT_FINALIZE", "100", ""},
  };
  std::string table;
  auto run = [&](const std::string& row, std::vector<std::string> sim_args, const std::string& reason,
                 const char* block_size) {
    StartSim(std::move(sim_args));
    const int code =
        RunTool({"local_filename=" + file.string(), "comport=3", "timeout=1", std::string("block_size=") + block_size});
    sim.reset();
    const std::size_t at = out.find("\r\n\r\nERROR");
    const std::string ending = at == std::string::npos ? out : out.substr(at);
    const std::size_t line = out.find("ERROR: File");
    table += row + "\n  stdout: " + (line == std::string::npos ? out : out.substr(line, out.find('\r', line) - line)) +
             "\n  stderr: " + err;
    EXPECT_EQ(code, 4);
    // The progress lines, then the failure line exactly as before.
    EXPECT_EQ(ending, "\r\n\r\nERROR: File transfer failed! (" + reason + ")\r\n\r\n[Finished]") << out;
  };
  for (const auto& s : steps) {
    const std::string request = std::string(s.name) + " (" + s.id + ")" + s.about;
    SCOPED_TRACE(s.name);
    run(request + " x no answer", {"--silent", s.id}, s.reason, s.blockSize);
    EXPECT_EQ(err.rfind("HINT: ", 0), 0u) << err;
    EXPECT_NE(err.find("check the cable, the port, the baud rate"), std::string::npos) << err;
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;

    run(request + " x ERROR 5", {"--error", std::string(s.id) + "=5"}, s.reason, s.blockSize);
    EXPECT_EQ(err, "The device refused " + request + " with error code 5\n");
    EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("[ERROR]"), String::npos) << "the log shows the answer";

    run(request + " x damaged answers only", {"--corrupt-id", s.id}, s.reason, s.blockSize);
    EXPECT_EQ(err.rfind("HINT: ", 0), 0u) << err;
    EXPECT_NE(err.find(" answered only with frames that failed their CRC ("), std::string::npos) << err;
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
  }
  run("FT_FILE_BLOCK (1.3103) for block 1, re-sent x no answer",
      {"--lose-blocks", "1", "--lose-passes", "1", "--silent-request", "1.3103=4"},
      "5010: re-sent block not acknowledged", "100");
  EXPECT_EQ(err.rfind("HINT: no answer from the device on COM3", 0), 0u) << err;
  std::cout << table;
}

}  // namespace

// How a run ends when its output goes, when a signal comes after the device has the file,
// and where an installed tool keeps its logs.
namespace {

/// Waits until the process `pid` (no child of this one) has ended.
bool WaitForExitOf(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ended = {fd, POLLIN, 0};
  const bool b_ended = ::poll(&ended, 1, 30000) == 1;
  ::close(fd);
  return b_ended;
}

/// The number after `key` in `text` ("tool-exit=141" gives 141); -1 without it.
int NumberAfter(const std::string& text, const std::string& key) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(key + "(\\d+)"))) return -1;
  return std::stoi(match[1]);
}

TEST_F(TransferToolTest, OutputIntoHeadThatHasGoneEndsTheRunWithBothLogsAnd141) {
  // velor-nms-transfer ... | head -n 1: head goes once it has the first line, and the tool's
  // next line finds no reader. That line comes wherever the tool stands then; at the
  // latest when the device lets go of its answer to block 20 after head has gone. (One
  // line, because progress lines are sampled: how many come before block 20 depends on
  // the machine's speed, and a head waiting for more would wait for the hold.)
  const fs::path file = MakeFile("head.bin", 10000);
  StartSim({"--hold-block", "20"});
  ChildProcess pipeline(
      {"/bin/sh", "-c", "{ \"$@\"; echo \"tool-exit=$?\" >&2; } | { head -n 1; exec 0<&-; echo head-gone >&2; }", "sh",
       BinDir() + "/velor-nms-transfer", "local_filename=" + file.string(), "comport=3", "timeout=120"},
      ToolEnv());
  ASSERT_TRUE(pipeline.WaitForStderr("head-gone\n", std::chrono::seconds(60)))
      << pipeline.Stdout() << pipeline.Stderr();
  sim->Signal(SIGUSR1);
  pipeline.Wait();
  EXPECT_EQ(NumberAfter(pipeline.Stderr(), "tool-exit="), 128 + SIGPIPE) << pipeline.Stderr();
  EXPECT_EQ(std::count(pipeline.Stdout().begin(), pipeline.Stdout().end(), '\n'), 1) << pipeline.Stdout();
  // Killed by SIGPIPE the tool would have written no log. (Their content depends on the
  // step the tool had come to; the tee case below stops it at a known one.)
  EXPECT_TRUE(fs::exists(dir / "logs" / "ComLog.txt"));
  EXPECT_TRUE(fs::exists(dir / "logs" / "TransferLog.txt"));
  // The transfer stopped before its finalising write: the device holds no file.
  EXPECT_TRUE(fs::is_empty(dir / "store"));
  const std::string verdicts = SimOutput();
  EXPECT_EQ(verdicts.find("STORED"), std::string::npos) << verdicts;
  EXPECT_EQ(verdicts.find("REJECTED"), std::string::npos) << verdicts;
}

TEST_F(TransferToolTest, CtrlCAfterTeeEndedWritesBothLogsAndEndsWith141) {
  // velor-nms-transfer ... | tee run.txt, and Ctrl-C: tee ends first, so the tool's
  // failure line finds no reader. Both print their process ids, so that the test can end
  // them in that order.
  const fs::path file = MakeFile("tee.bin", 10000);
  const fs::path run = dir / "run.txt";
  StartSim({"--hold-block", "20"});
  ChildProcess pipeline({"/bin/sh", "-c",
                         "out=$1; shift\n"
                         "{ sh -c 'echo \"tool-pid=$$\" >&2; exec \"$@\"' sh \"$@\"; echo \"tool-exit=$?\" >&2; } |\n"
                         "  sh -c 'echo \"tee-pid=$$\" >&2; exec tee \"$1\"' sh \"$out\"",
                         "sh", run.string(), BinDir() + "/velor-nms-transfer", "local_filename=" + file.string(),
                         "comport=3", "timeout=120"},
                        ToolEnv());
  std::string seen;
  ASSERT_TRUE(WaitForProgress(pipeline, "[Sending file blocks...]", seen)) << seen << pipeline.Stderr();
  ASSERT_TRUE(pipeline.WaitForStderr("tool-pid=") && pipeline.WaitForStderr("tee-pid=")) << pipeline.Stderr();
  const pid_t toolPid = NumberAfter(pipeline.Stderr(), "tool-pid=");
  const pid_t teePid = NumberAfter(pipeline.Stderr(), "tee-pid=");
  ASSERT_GT(toolPid, 0);
  ASSERT_GT(teePid, 0);
  ASSERT_EQ(::kill(teePid, SIGINT), 0);
  ASSERT_TRUE(WaitForExitOf(teePid));
  ASSERT_EQ(::kill(toolPid, SIGINT), 0);
  pipeline.Wait();
  EXPECT_EQ(NumberAfter(pipeline.Stderr(), "tool-exit="), 128 + SIGPIPE) << pipeline.Stderr();
  // tee had gone before the failure line: run.txt holds (part of) the progress lines only.
  const std::string shown = seen + pipeline.Stdout();
  EXPECT_EQ(shown.rfind(FileBytes(run), 0), 0u) << FileBytes(run);
  EXPECT_EQ(shown.find("7010"), std::string::npos) << shown;
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("ERROR: **INTERRUPTED**"), String::npos);
  EXPECT_NE(FileBytes(dir / "logs" / "TransferLog.txt").find("TX: \\02"), String::npos);
  EXPECT_TRUE(fs::is_empty(dir / "store"));
  const std::string verdicts = SimOutput();
  EXPECT_EQ(verdicts.find("STORED"), std::string::npos) << verdicts;
  EXPECT_EQ(verdicts.find("REJECTED"), std::string::npos) << verdicts;
}

TEST_F(TransferToolTest, ASignalAfterTheFinalisingAnswerLeavesTheTransferASuccess) {
  // The device takes half a second over the finalising write, so the display shows that
  // step at 0 % while it waits and at 100 % once the answer came (the worker's closing
  // pause follows): the signal then comes after the device holds the file.
  const fs::path file = MakeFile("final.bin", 3000);
  StartSim({"--once", "--delay-id", "1.3105=500"});
  auto tool = StartTool({"local_filename=" + file.string(), "comport=3"});
  std::string seen;
  ASSERT_TRUE(WaitForProgress(*tool, "[Finalizing operation...]: 100%", seen)) << seen << tool->Stderr();
  tool->Signal(SIGINT);
  EXPECT_EQ(WaitTool(*tool, seen), 0) << out << err;
  EXPECT_EQ(out.substr(out.size() - 10), "[Finished]");
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_EQ(err, "");
  EXPECT_EQ(sim->Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(FileBytes(dir / "store" / "FINAL.BIN"), FileBytes(file));
  EXPECT_EQ(FileBytes(dir / "logs" / "ComLog.txt").find("INTERRUPTED"), String::npos);
}

TEST_F(TransferToolTest, HelpAndVersionAnswerAloneAndWriteNoLog) {
  EXPECT_EQ(RunTool({"--help"}), 0);
  EXPECT_EQ(out.rfind("----------------------------------------Velor NMS File Transfer v1.06.0", 0), 0u) << out;
  for (const char* added : {"'comport=<DEVICE PATH>'\r\n", "'comport=tcp://<HOST>:<PORT>'\r\n",
                            "'comport=rfc2217://<HOST>:<PORT>'\r\n", "'retries=<RETRIES>'\r\n"})
    EXPECT_NE(out.find(added), std::string::npos) << added;
  EXPECT_EQ(out.substr(out.size() - 42), std::string(40, '-') + "\r\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(RunTool({"--version"}), 0);
  EXPECT_EQ(out, std::string("velor-nms-transfer ") + kVelorVersion + "\n");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(fs::exists(dir / "logs" / "ComLog.txt"));
  // Anywhere else they are arguments as any other.
  EXPECT_EQ(RunTool({"--help", "comport=3"}), 2);
  EXPECT_EQ(out.rfind("\r\n\r\nERROR: Invalid parameters!\r\n\r\n", 0), 0u) << out;
  EXPECT_TRUE(fs::exists(dir / "logs" / "ComLog.txt"));
}

struct StateFolder {
  const char* name;
  std::map<std::string, std::string> env;  // relative paths lie in the test's folder
  std::string logs;                        // where the logs go
  std::vector<std::string> created;        // folders the tool makes, 0700 each
  std::string before = {};                 // a log folder there already, mode 0755
};

TEST_F(TransferToolTest, AnInstalledToolKeepsItsLogsInAPrivateFolder) {
  // Outside its build tree the tool writes into the user's state folder.
  const fs::path tool = dir / "inst" / "velor-nms-transfer";
  fs::create_directories(tool.parent_path());
  fs::copy_file(BinDir() + "/velor-nms-transfer", tool);
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "old");
  for (const StateFolder& c : {
           StateFolder{"home",
                       {{"HOME", "home"}},
                       "home/.local/state/velor-nms",
                       {"home/.local", "home/.local/state", "home/.local/state/velor-nms"}},
           StateFolder{"XDG_STATE_HOME",
                       {{"XDG_STATE_HOME", "xdg/state"}, {"HOME", "home"}},
                       "xdg/state/velor-nms",
                       {"xdg", "xdg/state", "xdg/state/velor-nms"}},
           StateFolder{"the folder of an older release",
                       {{"HOME", "old"}},
                       "old/.local/state/velor-nms",
                       {"old/.local/state/velor-nms"},
                       "old/.local/state/velor-nms"},
       }) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) {
      fs::create_directories(dir / c.before);
      fs::permissions(dir / c.before, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }
    std::map<std::string, std::string> env = {{"VELOR_NMS_LOG_DIR", ""}, {"XDG_STATE_HOME", ""}};
    for (const auto& [name, value] : c.env) env[name] = (dir / value).string();
    ChildProcess run({tool.string()}, env);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_TRUE(fs::exists(dir / c.logs / "ComLog.txt"));
    EXPECT_TRUE(fs::exists(dir / c.logs / "TransferLog.txt"));
    for (const std::string& folder : c.created) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / folder).c_str(), &st), 0) << folder;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
  }
}

TEST_F(TransferToolTest, WithoutAHomeFolderTheLogsAreNotWrittenAndTheRunGoesOn) {
  const fs::path tool = dir / "inst" / "velor-nms-transfer";
  fs::create_directories(tool.parent_path());
  fs::copy_file(BinDir() + "/velor-nms-transfer", tool);
  const std::string keep = "; set VELOR_NMS_LOG_DIR to keep them\n";
  // Formerly the logs went to /tmp/.local/state/velor-nms then, for every user to read.
  const fs::path shared = "/tmp/.local/state/velor-nms/ComLog.txt";
  const bool b_shared_before = fs::exists(shared);

  // A home that is not there is not made.
  ChildProcess missing({tool.string()},
                       {{"VELOR_NMS_LOG_DIR", ""}, {"XDG_STATE_HOME", ""}, {"HOME", (dir / "gone").string()}});
  EXPECT_EQ(missing.Wait(), 1);
  EXPECT_EQ(missing.Stderr(),
            "WARNING: logs not written: the home folder " + (dir / "gone").string() + " does not exist" + keep);
  EXPECT_EQ(missing.Stdout().rfind("\r\n\r\nERROR: Invalid parameter count!\r\n\r\n", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "gone"));

  // No HOME and no password entry: a user the system does not know runs the tool.
  constexpr uid_t kUnknownUser = 54321;
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || getpwuid(kUnknownUser) != nullptr)
    GTEST_SKIP() << "needs root and setpriv to run as a user without a password entry";
  ChildProcess homeless({"/usr/bin/setpriv", "--reuid=" + std::to_string(kUnknownUser),
                         "--regid=" + std::to_string(kUnknownUser), "--clear-groups", tool.string()},
                        {{"VELOR_NMS_LOG_DIR", ""}, {"XDG_STATE_HOME", ""}, {"HOME", ""}});
  EXPECT_EQ(homeless.Wait(), 1) << homeless.Stderr();
  EXPECT_EQ(homeless.Stderr(), "WARNING: logs not written: no home folder (HOME is not set and user " +
                                   std::to_string(kUnknownUser) + " has no password entry)" + keep);
  EXPECT_EQ(homeless.Stdout().rfind("\r\n\r\nERROR: Invalid parameter count!\r\n\r\n", 0), 0u);
  if (!b_shared_before) {
    EXPECT_FALSE(fs::exists(shared));
  }
}

}  // namespace
