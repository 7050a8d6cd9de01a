// Both tools reaching the modem through a serial device server, as a management host does:
// the real velor-nms-transfer and velor-nms-values, the real ser2net (raw TCP and RFC 2217)
// and the real simulator behind it on its pseudo-terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>

#include "base/VelorBase.h"
#include "support/ChildProcess.h"
#include "support/Ser2net.h"

namespace fs = std::filesystem;
using velor_test::BinDir;
using velor_test::ChildProcess;
using velor_test::TSer2net;

namespace {

const char* SchemeOf(TSer2net::TdMode mode) { return mode == TSer2net::smRaw ? "tcp://" : "rfc2217://"; }

/// The lines of `text` that begin with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

class NetworkPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (TSer2net::strExecutable().empty())
      GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps.sh installs it)";
    dir = fs::temp_directory_path() / ("velor-net-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    for (const char* sub : {"ports", "store", "logs"}) fs::create_directories(dir / sub);
  }
  void TearDown() override {
    // The server lets go of the line before the line goes away.
    server.reset();
    if (sim) {
      sim->Signal(SIGTERM);
      sim->Wait(std::chrono::seconds(30));
    }
    sim.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }

  /// The simulator on its pseudo-terminal, telling the line rate it sees (--report-rate).
  void StartSim(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--seed", "1", "--report-rate"});
    const std::vector<std::string> argv =
        velor_test::SimulatorArgv((dir / "ports").string(), (dir / "store").string(), 3, extra);
    sim = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(sim->bStarted());
    const std::string ready = sim->ReadLine();
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready << sim->Stderr();
  }

  /// ser2net in front of the simulator's pseudo-terminal; `address` becomes its comport=.
  void StartServer(TSer2net::TdMode mode) {
    server = std::make_unique<TSer2net>(fs::read_symlink(dir / "ports" / "COM3").string(), mode);
    ASSERT_TRUE(server->bReady()) << server->strError();
    address = SchemeOf(mode) + std::string("127.0.0.1:") + server->strPort();
  }

  fs::path MakeFile(const std::string& name, std::size_t size, bool all_ff = false) {
    std::mt19937 gen(static_cast<unsigned>(size));
    String bytes(size, '\xFF');
    if (!all_ff)
      for (auto& c : bytes) c = static_cast<char>(gen());
    const fs::path path = dir / name;
    WriteFileBytes(path.string(), bytes);
    return path;
  }

  std::unique_ptr<ChildProcess> Start(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BinDir() + "/" + tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(
        argv, std::map<std::string, std::string>{{"VELOR_NMS_LOG_DIR", (dir / "logs").string()}});
  }

  /// Runs a tool to its end; a run that does not end within `limit` is killed and gives -1.
  int Run(const std::string& tool, const std::vector<std::string>& args,
          std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto child = Start(tool, args);
    const int code = child->Wait(limit);
    out = child->Stdout();
    err = child->Stderr();
    return code;
  }

  /// The simulator's verdict and rate lines, once it has ended.
  std::string SimLines() {
    sim->Signal(SIGTERM);
    sim->Wait(std::chrono::seconds(30));
    return sim->Stdout();
  }

  fs::path dir;
  std::unique_ptr<ChildProcess> sim;
  std::unique_ptr<TSer2net> server;
  std::string address;
  std::string out, err;
};

// ---------------------------------------------------------------- transfers

struct TdTransferRow {
  const char* name;
  TSer2net::TdMode mode;
  bool all_ff;
  const char* baudrate;
  /// The rate the line ran at: the tool's through RFC 2217; the server's own (9600, as
  /// the fixture configures it) through a raw port, which carries no settings.
  const char* line_rate;
};

TEST_F(NetworkPortTest, TransfersThroughTheServerStoreTheFileAsSent) {
  for (const TdTransferRow& row : {
           TdTransferRow{"raw", TSer2net::smRaw, false, "57600", "RATE 9600"},
           TdTransferRow{"rfc2217", TSer2net::smRfc2217, false, "57600", "RATE 57600"},
           // 0xFF is the Telnet escape: doubled on the way out, single again on the line.
           TdTransferRow{"rfc2217 0xFF in every block", TSer2net::smRfc2217, true, "115200", "RATE 115200"},
           TdTransferRow{"raw 0xFF in every block", TSer2net::smRaw, true, "115200", "RATE 9600"},
       }) {
    SCOPED_TRACE(row.name);
    server.reset();
    StartSim({"--once"});
    StartServer(row.mode);
    const fs::path file = MakeFile("fw.bin", 30000, row.all_ff);
    fs::remove(dir / "store" / "FW.BIN");

    ASSERT_EQ(Run("velor-nms-transfer",
                  {"local_filename=" + file.string(), "comport=" + address, std::string("baudrate=") + row.baudrate}),
              0)
        << out << err;
    EXPECT_EQ(out.substr(out.size() - 10), "[Finished]");
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFileBytes((dir / "store" / "FW.BIN").string()), ReadFileBytes(file.string()));

    // The simulator ends by itself once the server lets go of the line (--once). What it
    // saw before it stored the file is what the tool set; the server may put its own
    // settings back afterwards.
    ASSERT_EQ(sim->Wait(std::chrono::seconds(30)), 0) << sim->Stdout() << sim->Stderr();
    const std::string lines = sim->Stdout();
    const std::size_t stored = lines.find("STORED ");
    ASSERT_NE(stored, std::string::npos) << lines;
    EXPECT_EQ(LinesStartingWith(lines.substr(0, stored), "RATE "), std::vector<std::string>{row.line_rate}) << lines;
    sim.reset();
  }
}

// ---------------------------------------------------------------- values

/// The values of a value file by NMS id, as their VALUE texts.
std::map<std::string, std::string> FileValues(const fs::path& file) {
  const std::string text = ReadFileBytes(file.string());
  static const std::regex pair(R"(<NMS_ID>([^<]*)</NMS_ID>\s*<VALUE>([^<]*)</VALUE>)");
  std::map<std::string, std::string> values;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it)
    values[(*it)[1]] = (*it)[2];
  return values;
}

/// `text`, a value file, with the VALUE of `id` (dots escaped) replaced by `value`.
std::string WithValue(const std::string& text, const std::string& id, const std::string& value) {
  const std::regex entry("(<NMS_ID>" + id + R"(</NMS_ID>\s*<VALUE>)[^<]*(</VALUE>))");
  EXPECT_TRUE(std::regex_search(text, entry)) << id;
  return std::regex_replace(text, entry, "$1" + value + "$2");
}

TEST_F(NetworkPortTest, AValueBackupThroughTheServerRestoresTheDevice) {
  for (const TSer2net::TdMode mode : {TSer2net::smRaw, TSer2net::smRfc2217}) {
    SCOPED_TRACE(SchemeOf(mode));
    server.reset();
    if (sim) SimLines();
    const fs::path definitions = dir / "defs.xml";
    StartSim({"--values", "builtin", "--write-definitions", definitions.string()});
    StartServer(mode);
    auto values = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"comport=" + address, "nms_file=" + definitions.string(), "timeout=5"});
      return Run("velor-nms-values", args);
    };

    const fs::path backup = dir / "backup.xml";
    ASSERT_EQ(values({"action=read", "value_file=" + backup.string()}), 0) << err;
    const std::map<std::string, std::string> original = FileValues(backup);
    ASSERT_EQ(original.at("2.2"), "\\56\\45\\4C\\4F\\52\\2D\\53\\49\\4D");  // VELOR-SIM
    ASSERT_EQ(original.at("2.3"), "\\1E");

    // Someone renames the station (MAST-7) and lowers the power.
    const fs::path edited = dir / "edited.xml";
    WriteFileBytes(
        edited.string(),
        WithValue(WithValue(ReadFileBytes(backup.string()), "2\\.2", "\\4D\\41\\53\\54\\2D\\37"), "2\\.3", "\\05"));
    ASSERT_EQ(values({"action=write", "value_file=" + edited.string(), "changed_only=1"}), 0) << err;
    const fs::path now = dir / "now.xml";
    ASSERT_EQ(values({"action=read", "value_file=" + now.string()}), 0) << err;
    EXPECT_EQ(FileValues(now).at("2.2"), "\\4D\\41\\53\\54\\2D\\37");
    EXPECT_EQ(FileValues(now).at("2.3"), "\\05");

    // The backup goes back, and the device holds what it held before.
    ASSERT_EQ(values({"action=write", "value_file=" + backup.string(), "changed_only=1"}), 0) << err;
    const fs::path restored = dir / "restored.xml";
    ASSERT_EQ(values({"action=read", "value_file=" + restored.string()}), 0) << err;
    EXPECT_EQ(FileValues(restored), original);
  }
}

// ---------------------------------------------------------------- faults

/// A loopback port that refuses connections: bound by the test, never listened on, so
/// no other program can take it while the test runs.
class TRefusingPort {
public:
  TRefusingPort() : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      _port = std::to_string(ntohs(address.sin_port));
  }
  ~TRefusingPort() {
    if (_fd >= 0) ::close(_fd);
  }
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;
  const std::string& strPort() const { return _port; }

private:
  int _fd;
  std::string _port;
};

TEST_F(NetworkPortTest, ARefusedConnectionIsAPortThatDoesNotOpenWithItsReason) {
  TRefusingPort refusing;
  ASSERT_FALSE(refusing.strPort().empty());
  const fs::path file = MakeFile("fw.bin", 1000);
  // The values tool reads its definitions before it opens the port.
  const fs::path definitions = dir / "defs.xml";
  StartSim({"--values", "builtin", "--write-definitions", definitions.string()});
  for (const char* scheme : {"tcp://", "rfc2217://"}) {
    const std::string where = std::string(scheme) + "127.0.0.1:" + refusing.strPort();
    SCOPED_TRACE(where);
    const std::string reason = where + ": cannot connect to 127.0.0.1:" + refusing.strPort() +
                               ": Connection refused: nothing listens there; check the address, the port and that "
                               "the device server runs\n";
    EXPECT_EQ(Run("velor-nms-transfer", {"local_filename=" + file.string(), "comport=" + where}), 3);
    EXPECT_EQ(out, "\r\n\r\nERROR: Cannot open comport!\r\n\r\n");
    EXPECT_EQ(err, reason);

    EXPECT_EQ(Run("velor-nms-values", {"action=read", "comport=" + where, "value_file=" + (dir / "v.xml").string(),
                                       "nms_file=" + definitions.string()}),
              3);
    EXPECT_NE(err.find("Cannot open comport " + where + "!\n" + reason), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "v.xml"));
  }
}

struct TdClosedRow {
  const char* name;
  TSer2net::TdMode mode;
  /// The line hangs up behind the server (which then closes the connection), or the
  /// server itself goes away.
  bool server_killed;
};

TEST_F(NetworkPortTest, AConnectionClosedInTheMiddleOfTheBlocksEndsTheRunAtOnce) {
  const fs::path file = MakeFile("fw.bin", 5000);
  for (const TdClosedRow& row : {
           TdClosedRow{"line hangs up behind a raw port", TSer2net::smRaw, false},
           TdClosedRow{"line hangs up behind an RFC 2217 port", TSer2net::smRfc2217, false},
           TdClosedRow{"raw server killed", TSer2net::smRaw, true},
           TdClosedRow{"RFC 2217 server killed", TSer2net::smRfc2217, true},
       }) {
    SCOPED_TRACE(row.name);
    server.reset();
    if (sim) SimLines();
    // Killed: the device holds its answer to block 5, so the tool waits in the blocks.
    StartSim(row.server_killed ? std::vector<std::string>{"--hold-block", "5"}
                               : std::vector<std::string>{"--hangup-after", "6"});
    StartServer(row.mode);
    // The answers' time-out is far longer than the run may take: the closed connection
    // ends the wait, not the time-out.
    auto tool = Start("velor-nms-transfer",
                      {"local_filename=" + file.string(), "comport=" + address, "block_size=100", "timeout=120"});
    std::string seen;
    if (row.server_killed) {
      for (std::string line; seen.find("[Sending file blocks...]") == std::string::npos; seen += line + "\n") {
        line = tool->ReadLine(std::chrono::seconds(60));
        ASSERT_FALSE(line.empty()) << seen << tool->Stderr();
      }
      server->vKill();
    }
    ASSERT_EQ(tool->Wait(std::chrono::seconds(60)), 4) << seen << tool->Stdout() << tool->Stderr();
    out = seen + tool->Stdout();
    EXPECT_NE(out.find("ERROR: File transfer failed! (3010: block not acknowledged)"), std::string::npos) << out;
    // A server that goes away with bytes still unread resets the connection; one that goes
    // while a block is on its way makes the send fail first.
    const std::regex lost("(^|\n)Connection lost on ComPort " + std::regex_replace(address, std::regex("[.]"), "\\.") +
                          ": (the server closed the connection|Connection reset by peer|sending failed: .+)\n");
    EXPECT_TRUE(std::regex_search(tool->Stderr(), lost)) << tool->Stderr();
    EXPECT_FALSE(fs::exists(dir / "store" / "FW.BIN"));
    // Both logs are written; the exchange log says where it stopped.
    EXPECT_NE(ReadFileBytes((dir / "logs" / "TransferLog.txt").string()).find("TX: \\02"), String::npos);
  }
}

TEST_F(NetworkPortTest, ASilentLineBehindTheServerGetsTheHintWithTheServersAddress) {
  const fs::path file = MakeFile("fw.bin", 1000);
  const fs::path definitions = dir / "defs.xml";
  for (const TSer2net::TdMode mode : {TSer2net::smRaw, TSer2net::smRfc2217}) {
    SCOPED_TRACE(SchemeOf(mode));
    server.reset();
    if (sim) SimLines();
    // The server accepts; the device behind it answers neither the block size question
    // nor the id list.
    StartSim({"--silent", "1.3108,0.3", "--values", "builtin", "--write-definitions", definitions.string()});
    StartServer(mode);
    const std::string check = mode == TSer2net::smRaw
                                  ? " never answered (0 frames with CRC errors): check the device server's line "
                                    "settings (rate, 8N1), that its port is raw TCP (not Telnet), its cable to the "
                                    "modem and daddr=0\n"
                                  : " at 115200 bit/s never answered (0 frames with CRC errors): check the device "
                                    "server's cable to the modem, the baud rate and daddr=0\n";
    const std::string hint = "HINT: the device behind " + address + check;

    EXPECT_EQ(Run("velor-nms-transfer", {"local_filename=" + file.string(), "comport=" + address, "timeout=1"},
                  std::chrono::seconds(60)),
              4);
    EXPECT_NE(out.find("(2020: no block size from device)"), std::string::npos) << out;
    EXPECT_EQ(err, hint);

    EXPECT_EQ(
        Run("velor-nms-values", {"action=ids", "comport=" + address, "nms_file=" + definitions.string(), "timeout=1"},
            std::chrono::seconds(60)),
        4);
    EXPECT_NE(err.find(hint), std::string::npos) << err;
  }
}

// ---------------------------------------------------------------- servers that keep silent

/// A server played by the test: it listens on loopback, accepts one connection, sends
/// `greeting` and then only reads (and drops) what comes.
class TQuietServer {
public:
  TQuietServer() : _listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_listener >= 0 && ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ::listen(_listener, 4) == 0)
      _port = std::to_string(ntohs(address.sin_port));
  }
  ~TQuietServer() {
    for (int fd : {_connection, _listener})
      if (fd >= 0) ::close(fd);
  }
  TQuietServer(const TQuietServer&) = delete;
  TQuietServer& operator=(const TQuietServer&) = delete;
  const std::string& strPort() const { return _port; }

  /// Waits for the tool's connection and greets it; false when none came.
  bool bAccept(const std::string& greeting) {
    struct pollfd pfd {
      _listener, POLLIN, 0
    };
    if (::poll(&pfd, 1, 20000) != 1) return false;
    _connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return _connection >= 0 &&
           ::send(_connection, greeting.data(), greeting.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(greeting.size());
  }

private:
  int _listener;
  int _connection = -1;
  std::string _port;
};

// Ctrl-C while the tool waits for a device server ends the run at once, the way any
// interrupted run ends: the reason, both logs, 130.
TEST_F(NetworkPortTest, CtrlCWhileTheServerIsAwaitedEndsTheRunAtOnce) {
  const fs::path file = MakeFile("fw.bin", 1000);
  const fs::path definitions = dir / "defs.xml";
  StartSim({"--values", "builtin", "--write-definitions", definitions.string()});
  for (const char* tool : {"velor-nms-transfer", "velor-nms-values"}) {
    SCOPED_TRACE(tool);
    for (const char* log : {"TransferLog.txt", "ComLog.txt"}) fs::remove(dir / "logs" / log);
    TQuietServer quiet;
    ASSERT_FALSE(quiet.strPort().empty());
    const std::string where = "rfc2217://127.0.0.1:" + quiet.strPort();
    const std::vector<std::string> args =
        std::string(tool) == "velor-nms-transfer"
            ? std::vector<std::string>{"local_filename=" + file.string(), "comport=" + where}
            : std::vector<std::string>{"action=ids", "comport=" + where, "nms_file=" + definitions.string()};
    auto child = Start(tool, args);
    // Connected, and the server says nothing: the tool waits for its Telnet answer.
    ASSERT_TRUE(quiet.bAccept(""));
    child->Signal(SIGINT);
    EXPECT_EQ(child->Wait(std::chrono::seconds(30)), 128 + SIGINT) << child->Stdout() << child->Stderr();
    EXPECT_NE(child->Stderr().find(where + ": connecting to 127.0.0.1:" + quiet.strPort() + " was interrupted\n"),
              std::string::npos)
        << child->Stderr();
    EXPECT_EQ(child->Stderr().find("within 5 s"), std::string::npos) << child->Stderr();
    if (std::string(tool) == "velor-nms-transfer") {
      EXPECT_TRUE(fs::exists(dir / "logs" / "TransferLog.txt"));
      EXPECT_TRUE(fs::exists(dir / "logs" / "ComLog.txt"));
    }
  }
}

// A server that takes the COM port control option and then answers none of its commands:
// the run goes on after one wait, with one warning that names what was not confirmed.
TEST_F(NetworkPortTest, AServerThatConfirmsNoSettingGetsOneWarning) {
  const fs::path file = MakeFile("fw.bin", 1000);
  TQuietServer quiet;
  ASSERT_FALSE(quiet.strPort().empty());
  const std::string where = "rfc2217://127.0.0.1:" + quiet.strPort();
  auto child = Start("velor-nms-transfer",
                     {"local_filename=" + file.string(), "comport=" + where, "baudrate=19200", "timeout=1"});
  // IAC DO COM-PORT-OPTION, IAC DO BINARY, IAC WILL BINARY.
  ASSERT_TRUE(quiet.bAccept(std::string("\xFF\xFD\x2C\xFF\xFD\x00\xFF\xFB\x00", 9)));
  EXPECT_EQ(child->Wait(std::chrono::seconds(120)), 4) << child->Stdout() << child->Stderr();
  const std::vector<std::string> warnings = LinesStartingWith(child->Stderr(), "WARNING: ");
  EXPECT_EQ(warnings, std::vector<std::string>{"WARNING: " + where +
                                               ": the server did not confirm the line settings within 5 s (baud "
                                               "rate 19200, data size 8, parity none, stop size 1, flow control "
                                               "none); the line may run with other settings"})
      << child->Stderr();
  EXPECT_EQ(child->Stderr().find("SetCommState"), std::string::npos) << child->Stderr();
}

}  // namespace
