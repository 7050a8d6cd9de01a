#pragma once
// A small NMS client for the simulator tests: it opens the simulator's port link like a
// serial port, sends requests built with the packet classes and reads the answers back
// through the frame assembler. Every wait is a poll with a generous deadline; absence of an
// answer is shown by order (a later request's answer arriving first), never by sleeping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "support/TempFolder.h"
#include "support/TestData.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/VelorBase.h"
#include "comm/TNmsFrameAssembler.h"
#include "nms/packets/TVelorNmsPacket.h"
#include "sim/TNmsDeviceSimulator.h"

namespace simtest {

using Clock = std::chrono::steady_clock;
/// Long enough for any loaded machine; only a fault makes a test wait this long.
inline constexpr auto kDeadline = std::chrono::seconds(10);

/// One answer frame as the client received it.
struct TAnswer {
  Uint8 u8Command = 0;
  Uint16 u16ReqId = 0;
  Uint16 u16DestAddr = 0;
  Uint16 u16SrcAddr = 0;
  Uint8 u8AckCmd = 0;
  Uint8 u8AckType = 0;
  Uint8 u8ErrorCmd = 0;
  Uint16 u16ErrorCode = 0;
  Uint16 u16NmsId = 0;
  TValueString vstrValue;
  bool bCrcOk = false;
  Clock::time_point tpArrived;
};

/// Packet bytes of a request (header and payload), as the communicator builds them.
inline String strRequest(Uint8 u8_command, Uint16 u16_id, const TValueString& value, Uint16 u16_dest,
                         bool b_final_wanted, Uint16 u16_req_id, Uint16 u16_src = 1) {
  TVelorNmsPacket packet;
  packet._b_response_wanted = b_final_wanted;
  packet.bSetPacket(u8_command, u16_id, value);
  packet.Header.vSetReqID(u16_req_id);
  packet.vSetSrcAddr(u16_src);
  packet.vSetDestAddr(u16_dest);
  return packet.vstrGetPacketStr().strGetString();
}

/// How many answers the device gives to a request (when no fault interferes).
inline std::size_t uAnswerCount(Uint8 u8_command, bool b_remote, bool b_final_wanted) {
  if (u8_command == kNmsGetval) return 2;
  return 1 + (b_remote ? 1 : 0) + (b_final_wanted ? 1 : 0);
}

class TSimTestClient {
public:
  TSimTestClient() = default;
  TSimTestClient(const TSimTestClient&) = delete;
  TSimTestClient& operator=(const TSimTestClient&) = delete;
  ~TSimTestClient() { vClose(); }

  /// Opens the port link in raw mode; false (with the reason in strError) when it fails.
  bool bOpen(const String& path) {
    _fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (_fd < 0) {
      strError = std::strerror(errno);
      return false;
    }
    termios tio{};
    ::tcgetattr(_fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(_fd, TCSANOW, &tio);
    return true;
  }
  void vClose() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }
  int iFd() const { return _fd; }

  /// Frames and writes the packet bytes; the time just before the write is returned.
  Clock::time_point tpSendPacket(const String& packet) { return tpSendRaw(strBuildNmsFrame(packet)); }
  Clock::time_point tpSendRaw(const String& bytes) {
    const Clock::time_point t = Clock::now();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(_fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{_fd, POLLOUT, 0};
        ::poll(&p, 1, 1000);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    return t;
  }

  /// The next answer frame, waiting at most `timeout`.
  std::optional<TAnswer> Next(Clock::duration timeout = kDeadline) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (_frames.empty()) {
      if (!bReadSome(deadline)) return std::nullopt;
    }
    TAnswer a = std::move(_frames.front());
    _frames.pop_front();
    return a;
  }

  /// Sends a request and collects the answers the device normally gives to it.
  std::vector<TAnswer> Exchange(Uint8 u8_command, Uint16 u16_id, const TValueString& value = TValueString(),
                                Uint16 u16_dest = 0, bool b_final_wanted = true) {
    tpSendPacket(strRequest(u8_command, u16_id, value, u16_dest, b_final_wanted, _u16_next_req_id));
    _u16_next_req_id = static_cast<Uint16>(_u16_next_req_id + 2);
    std::vector<TAnswer> answers;
    const std::size_t count = uAnswerCount(u8_command, u16_dest != 0, b_final_wanted);
    while (answers.size() < count) {
      auto a = Next();
      if (!a) break;
      const bool b_stop = a->u8Command == kNmsError;
      answers.push_back(std::move(*a));
      if (b_stop) break;
    }
    return answers;
  }

  /// Waits until the port reports a hang-up (POLLHUP, or a read failing or ending).
  bool bWaitHangUp(Clock::duration timeout = kDeadline) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      pollfd p{_fd, POLLIN, 0};
      const int r = ::poll(&p, 1, iRemainingMs(deadline));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (p.revents & (POLLHUP | POLLERR)) return true;
      char buffer[512];
      const ssize_t n = ::read(_fd, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno == EIO)) return true;
      if (n > 0) strRaw.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
  }

  /// Every byte received so far, garbage included.
  String strRaw;
  String strError;

private:
  static int iRemainingMs(Clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(ms + 1);
  }

  bool bReadSome(Clock::time_point deadline) {
    pollfd p{_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, iRemainingMs(deadline));
    if (r < 0 && errno == EINTR) return true;
    if (r <= 0 || !(p.revents & POLLIN)) return false;
    char buffer[4096];
    const ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    const Clock::time_point now = Clock::now();
    strRaw.append(buffer, static_cast<std::size_t>(n));
    TNmsFrame frame;
    for (ssize_t i = 0; i < n; ++i) {
      if (!_assembler.bFeed(buffer[i], frame)) continue;
      TVelorNmsPacket packet;
      TAnswer a;
      a.bCrcOk = frame.bCrcOk;
      a.tpArrived = now;
      if (packet.bSetPacketStr(frame.strPacket)) {
        a.u8Command = static_cast<Uint8>(packet.u32GetCommand());
        a.u16ReqId = packet.Header.u16GetReqID();
        a.u16DestAddr = packet.Header.u16GetDestAddr();
        a.u16SrcAddr = packet.Header.u16GetSrcAddr();
        a.u8AckCmd = packet.Data.Ack.u8GetAckCmd();
        a.u8AckType = packet.Data.Ack.u8GetAckType();
        a.u8ErrorCmd = packet.Data.Error.u8GetErrorCmd();
        a.u16ErrorCode = packet.Data.Error.u16GetErrorCode();
        a.u16NmsId = packet.Data.Value.u16GetNmsId();
        a.vstrValue = packet.Data.Value.vstrGetValueData();
      }
      _frames.push_back(std::move(a));
    }
    return true;
  }

  int _fd = -1;
  TNmsFrameAssembler _assembler;
  std::deque<TAnswer> _frames;
  Uint16 _u16_next_req_id = 0x0100;
};

/// What a client-driven transfer saw.
struct TTransferPlan {
  String strName = "FW.BIN";
  String strData;
  Uint16 u16BlockSize = 100;
  Uint16 u16Dest = 0;
  /// Blocks not sent in the first pass.
  std::vector<Uint16> SkipBlocks;
  /// Announced values that differ from the data's own.
  std::optional<Uint32> AnnouncedSize;
  std::optional<Uint16> AnnouncedCrc;
  /// Missing-block cycles run at most, as the tool does.
  int iCycles = 3;
};

struct TTransferOutcome {
  /// Empty when every exchange got its answers; otherwise which one did not.
  String strFailure;
  /// The missing-block list of each cycle that listed blocks.
  std::vector<std::vector<Uint16>> MissingLists;
  TValueString vstrFinalizeValue;
};

inline TValueString U32Value(Uint32 v) { return TValueString(Uint32ToV32(v)); }

/// Drives a transfer as the tool does: announcement, blocks without a VALUE, up to three
/// missing-block cycles, the finalising write.
inline TTransferOutcome RunTransfer(TSimTestClient& c, const TTransferPlan& plan) {
  TTransferOutcome out;
  const Uint16 crc = NmsCrc16(plan.strData.data(), plan.strData.size());
  auto set = [&](Uint16 id, const TValueString& v, const char* what) {
    auto answers = c.Exchange(kNmsSetval, id, v, plan.u16Dest);
    if (out.strFailure.empty() && (answers.empty() || answers.back().u8Command != kNmsValue)) out.strFailure = what;
    return answers.empty() ? TValueString() : answers.back().vstrValue;
  };
  auto block_value = [&](Uint16 n) {
    TValueString v(crc);
    v += TValueString(n);
    v += plan.strData.substr(static_cast<std::size_t>(n) * plan.u16BlockSize, plan.u16BlockSize);
    return v;
  };
  auto send_block = [&](Uint16 n) {
    auto answers = c.Exchange(kNmsSetval, FT_FILE_BLOCK, block_value(n), plan.u16Dest, false);
    if (out.strFailure.empty() && (answers.empty() || answers.front().u8Command != kNmsAck))
      out.strFailure = "block " + IntToStr(n);
  };
  set(FT_FILE_NAME, plan.strName, "name");
  set(FT_BLOCK_SIZE, TValueString(plan.u16BlockSize), "block size");
  set(FT_FILE_SIZE, U32Value(plan.AnnouncedSize.value_or(static_cast<Uint32>(plan.strData.size()))), "size");
  set(FT_FILE_CRC, TValueString(plan.AnnouncedCrc.value_or(crc)), "crc");
  const std::size_t count = (plan.strData.size() + plan.u16BlockSize - 1) / plan.u16BlockSize;
  for (std::size_t n = 0; n < count; ++n)
    if (std::find(plan.SkipBlocks.begin(), plan.SkipBlocks.end(), n) == plan.SkipBlocks.end())
      send_block(static_cast<Uint16>(n));
  for (int cycle = 0; cycle < plan.iCycles; ++cycle) {
    auto answers = c.Exchange(kNmsGetval, FT_MISSING_BLOCKS, TValueString(), plan.u16Dest);
    if (answers.size() != 2 || answers[1].u8Command != kNmsValue) {
      if (out.strFailure.empty()) out.strFailure = "missing blocks";
      break;
    }
    const String& list = answers[1].vstrValue.strGetString();
    if (list.empty()) break;
    std::vector<Uint16> missing;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
      missing.push_back(static_cast<Uint16>(static_cast<Uint8>(list[i]) << 8 | static_cast<Uint8>(list[i + 1])));
    out.MissingLists.push_back(missing);
    for (Uint16 n : missing) send_block(n);
  }
  out.vstrFinalizeValue = set(FT_FINALIZE, TValueString(static_cast<Uint8>(0x01)), "finalize");
  return out;
}

/// Bytes that look like a file: every value 0..255, CR, LF, XON, XOFF and the start byte.
using velor_test::strTestData;

using TTempDir = velor_test::TTempFolder;

/// The velor-nms-sim executable beside the test (VELOR_BIN_DIR, set by ctest, else the
/// build's bin folder).
inline String SimulatorPath() {
  const char* bin = std::getenv("VELOR_BIN_DIR");
  return (bin ? String(bin) + "/" : GetExePath() + "../bin/") + "velor-nms-sim";
}

/// A velor-nms-sim process whose standard output the test reads line by line.
class TSimProcess {
public:
  ~TSimProcess() {
    if (_pid > 0) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) ::close(_out);
  }
  bool bStart(const std::vector<String>& args) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    const String path = SimulatorPath();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const String& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    _out = pipe_fds[0];
    if (rc != 0) _pid = -1;
    return rc == 0;
  }
  /// The next line of standard output; nullopt at its end or on time-out.
  std::optional<String> Line(Clock::duration timeout = kDeadline) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
      if (const std::size_t nl = _buffer.find('\n'); nl != String::npos) {
        String line = _buffer.substr(0, nl);
        _buffer.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{_out, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[256];
      const ssize_t n = ::read(_out, chunk, sizeof chunk);
      if (n <= 0) {
        _b_eof = true;
        return std::nullopt;
      }
      _buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void vSignal(int signal) const {
    if (_pid > 0) ::kill(_pid, signal);
  }
  /// Reads standard output to its end, then reaps the process; nullopt when the output
  /// does not end within the deadline (the destructor then kills the process).
  std::optional<int> ExitCode(std::vector<String>& rest) {
    while (auto line = Line()) rest.push_back(*line);
    if (!_b_eof) return std::nullopt;
    int status = 0;
    // Standard output ended, so the process has closed it on its way out.
    if (::waitpid(_pid, &status, 0) != _pid) return std::nullopt;
    _pid = -1;
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
  }

private:
  pid_t _pid = -1;
  int _out = -1;
  bool _b_eof = false;
  String _buffer;
};

/// A simulator on its own port folder and store, and a client on its port.
class SimFixture : public ::testing::Test {
protected:
  TSimOptions Options() const {
    TSimOptions o;
    o.strPortDir = dir / "ports";
    o.strStoreDir = dir / "store";
    o.Faults.bSeedGiven = true;
    o.Faults.u32Seed = 1;
    return o;
  }
  void Start(const TSimOptions& options) {
    sim = std::make_unique<TNmsDeviceSimulator>(options);
    sim->vStart();
    ASSERT_TRUE(client.bOpen(sim->strGetLinkPath())) << client.strError;
  }
  void Start() { Start(Options()); }
  void TearDown() override {
    client.vClose();
    if (sim) sim->vStop();
  }
  String StoredFile(const String& name) const { return ReadFileBytes(dir / ("store/" + name)); }

  TTempDir dir;
  std::unique_ptr<TNmsDeviceSimulator> sim;
  TSimTestClient client;
};

}  // namespace simtest
