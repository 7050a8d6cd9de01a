// The network port devices against servers played by the test on loopback: the raw TCP
// device, and the RFC 2217 device against a small COM port control server that answers
// what it is asked (or refuses, or stays silent).
#include <netinet/tcp.h>
#include <sys/eventfd.h>

#include <netdb.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NetFixture.h"
#include "base/VelorBase.h"
#include "comm/TCancelEvent.h"
#include "comm/TCommPort.h"
#include "comm/TRfc2217Device.h"
#include "comm/TTcpConnection.h"
#include "comm/TTcpDevice.h"
#include "comm/TTelnetCodec.h"

namespace {

using namespace velor_test;
using namespace std::chrono_literals;

constexpr int kIac = 255, DONT = 254, DO = 253, WILL = 251, SB = 250, SE = 240, kNop = 241;
constexpr int kBinary = 0, ECHO_ = 1, COMPORT = 44;

String AllBytes() {
  String all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  return all;
}

// ------------------------------------------------------------------ connecting

TEST(NetDeviceOpen, RefusedPortFailsWithItsReason) {
  // Bound and not listening: the port is ours and refuses.
  int port = 0;
  TFileDescriptor held = BoundLoopbackSocket(port);
  for (bool rfc2217 : {false, true}) {
    int error = 0;
    String reason;
    const bool opened = rfc2217 ? TRfc2217Device::pOpen("127.0.0.1", std::to_string(port), error, reason) != nullptr
                                : TTcpDevice::pOpen("127.0.0.1", std::to_string(port), error, reason) != nullptr;
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_EQ(reason, "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  }
}

TEST(NetDeviceOpen, ServerThatDoesNotAcceptEndsAtTheBound) {
  // A backlog of 0 holds one connection; with it taken, further handshakes go unanswered.
  TLoopbackListener listener(0);
  int error = 0;
  String reason;
  auto first = TTcpDevice::pOpen("127.0.0.1", listener.strPort(), error, reason);
  ASSERT_NE(first, nullptr) << reason;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TTcpDevice::pOpen("127.0.0.1", listener.strPort(), error, reason, 300ms), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
  EXPECT_EQ(error, ETIMEDOUT);
  EXPECT_EQ(reason, "no connection to 127.0.0.1:" + listener.strPort() + " within 300 ms");
}

TEST(NetDeviceOpen, UnknownServiceIsAResolveFailure) {
  int error = 0;
  String reason;
  EXPECT_EQ(TTcpDevice::pOpen("127.0.0.1", "no-such-service", error, reason), nullptr);
  EXPECT_NE(error, 0);
  EXPECT_EQ(reason.rfind("cannot resolve 127.0.0.1:no-such-service: ", 0), 0u) << reason;
}

// ------------------------------------------------------------------ raw TCP

class RawTcpDevice : public testing::Test {
protected:
  void SetUp() override {
    int error = 0;
    String reason;
    _device = TTcpDevice::pOpen("127.0.0.1", _listener.strPort(), error, reason);
    ASSERT_NE(_device, nullptr) << reason;
    _server = _listener.Accept();
    ASSERT_TRUE(_server.bValid());
  }

  TLoopbackListener _listener;
  std::shared_ptr<TTcpDevice> _device;
  TFileDescriptor _server;
};

TEST_F(RawTcpDevice, EveryByteTravelsUnchangedBothWays) {
  const String all = AllBytes() + AllBytes();
  ASSERT_TRUE(_device->bWrite(all, 1s));
  EXPECT_EQ(ReceiveCount(_server.iGet(), all.size()), all);
  SendAll(_server.iGet(), all);
  EXPECT_EQ(ReadFromDevice(*_device, all.size()), all);
}

TEST_F(RawTcpDevice, SettingsAreKeptAndNothingIsSent) {
  TSerialSettings settings;
  settings.u32BaudRate = 115200;
  settings.tdParityBits = pbEven;
  settings.bHardwareFlow = true;
  ASSERT_TRUE(_device->bApplySettings(settings));
  ASSERT_TRUE(_device->bSetDTR(true));
  ASSERT_TRUE(_device->bSetRTS(false));
  ASSERT_TRUE(_device->bFlushOutput());
  TSerialSettings held;
  ASSERT_TRUE(_device->bReadSettings(held));
  EXPECT_EQ(held.u32BaudRate, 115200u);
  EXPECT_EQ(held.tdParityBits, pbEven);
  EXPECT_TRUE(held.bHardwareFlow);
  // The first byte the server gets is the port's own.
  ASSERT_TRUE(_device->bWrite("x", 1s));
  EXPECT_EQ(ReceiveCount(_server.iGet(), 1), "x");

  settings.u8DataBits = 9;
  EXPECT_FALSE(_device->bApplySettings(settings));
  EXPECT_EQ(_device->iGetLastError(), EINVAL);
}

TEST_F(RawTcpDevice, FlushInputDropsWhatHasArrived) {
  SendAll(_server.iGet(), "stale");
  ASSERT_TRUE(WaitUntil([&] { return _device->u32GetInputCount() == 5; }));
  ASSERT_TRUE(_device->bFlushInput());
  EXPECT_EQ(_device->u32GetInputCount(), 0u);
  SendAll(_server.iGet(), "new");
  EXPECT_EQ(ReadFromDevice(*_device, 3), "new");
}

TEST_F(RawTcpDevice, ServerClosingIsEndOfFile) {
  SendAll(_server.iGet(), "last");
  _server.vReset();
  bool eof = false;
  EXPECT_EQ(ReadFromDevice(*_device, 100, &eof), "last");
  EXPECT_TRUE(eof);
  EXPECT_EQ(_device->strGetEndOfFileReason(), "the server closed the connection");
  // Writing into the closed connection fails without a SIGPIPE ending the test; the first
  // send may still be taken before the reset comes back.
  bool written = true;
  for (int i = 0; i < 100 && written; ++i) written = _device->bWrite("more", 1s);
  EXPECT_FALSE(written);
}

TEST_F(RawTcpDevice, WriteThatRunsOutOfTimeGivesTheConnectionUp) {
  // The server never reads: the queues fill and the write must end at its limit.
  const String big(32 * 1024 * 1024, 'a');
  EXPECT_FALSE(_device->bWrite(big, 100ms));
  EXPECT_EQ(_device->iGetLastError(), ETIMEDOUT);
  // Nothing of the cut write follows later: the server sees a reset, the port a lost line.
  bool eof = false;
  ReadFromDevice(*_device, 1, &eof);
  EXPECT_TRUE(eof);
  EXPECT_EQ(_device->strGetEndOfFileReason(), "sending failed: Connection timed out");
  const struct timeval bound { static_cast<time_t>(kDeadline.count() / 1000), 0 };
  ::setsockopt(_server.iGet(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  char buffer[65536];
  ssize_t n = 0;
  do {
    n = ::recv(_server.iGet(), buffer, sizeof buffer, 0);
  } while (n > 0);
  EXPECT_TRUE(n == 0 || errno == ECONNRESET) << std::strerror(errno);
}

// ------------------------------------------------------------------ RFC 2217

/// A COM port control server on one accepted connection, in its own thread: it greets
/// with `greeting`, records the data and the commands it gets, and answers each command
/// with its value (the rate `forced_rate` instead, when set). Bytes it is told to send go
/// out one by one, so the device gets commands cut at every point.
class TFakeComPortServer {
public:
  struct TCommand {
    int iCommand;
    String strValue;
  };

  /// `close`: the server closes the connection right after its greeting. `silent`: it
  /// records the commands and never answers them.
  TFakeComPortServer(const TLoopbackListener& listener, String greeting, Uint32 forced_rate = 0, bool close = false,
                     bool silent = false)
      : _listener(listener),
        _greeting(std::move(greeting)),
        _forced_rate(forced_rate),
        _close(close),
        _silent(silent),
        _stop(::eventfd(0, EFD_CLOEXEC)),
        _thread([this] { vRun(); }) {}
  ~TFakeComPortServer() {
    const std::uint64_t one = 1;
    (void)!::write(_stop.iGet(), &one, sizeof one);
    _thread.join();
  }

  /// Sends `bytes` one at a time.
  void vSend(const String& bytes) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, kDeadline, [&] { return _connection.bValid(); });
    for (char c : bytes) {
      (void)::send(_connection.iGet(), &c, 1, MSG_NOSIGNAL);
    }
  }
  void vClose() {
    std::lock_guard lock(_mutex);
    ::shutdown(_connection.iGet(), SHUT_RDWR);
  }
  /// Waits until the server holds `count` data bytes, and gives them.
  String strData(std::size_t count) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, kDeadline, [&] { return _data.size() >= count; });
    return _data;
  }
  String strRaw() {
    std::lock_guard lock(_mutex);
    return _raw;
  }
  /// Waits until the server got `count` commands, and gives them.
  std::vector<TCommand> Commands(std::size_t count) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, kDeadline, [&] { return _commands.size() >= count; });
    return _commands;
  }

private:
  void vRun() {
    TFileDescriptor connection = _listener.Accept();
    if (!connection.bValid()) return;
    const int one = 1;
    ::setsockopt(connection.iGet(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard lock(_mutex);
      _connection = std::move(connection);
      (void)::send(_connection.iGet(), _greeting.data(), _greeting.size(), MSG_NOSIGNAL);
      if (_close) ::shutdown(_connection.iGet(), SHUT_RDWR);
    }
    _changed.notify_all();
    for (;;) {
      struct pollfd fds[2] = {{_connection.iGet(), POLLIN, 0}, {_stop.iGet(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      char buffer[4096];
      const ssize_t n = ::recv(_connection.iGet(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      std::lock_guard lock(_mutex);
      for (ssize_t i = 0; i < n; ++i) vTake(static_cast<Uint8>(buffer[i]));
      _changed.notify_all();
    }
  }

  // The client's stream: data, kIac kIac, negotiation (ignored) and COM port commands.
  void vTake(Uint8 byte) {
    _raw += static_cast<char>(byte);
    switch (_state) {
      case 0:
        if (byte == kIac)
          _state = 1;
        else
          _data += static_cast<char>(byte);
        break;
      case 1:
        if (byte == kIac) {
          _data += static_cast<char>(byte);
          _state = 0;
        } else if (byte == SB) {
          _sb.clear();
          _state = 3;
        } else {
          _state = byte >= WILL ? 2 : 0;
        }
        break;
      case 2:
        _state = 0;
        break;
      case 3:
        if (byte == kIac)
          _state = 4;
        else
          _sb += static_cast<char>(byte);
        break;
      case 4:
        if (byte == kIac) {
          _sb += static_cast<char>(byte);
          _state = 3;
        } else {
          vAnswer();
          _state = 0;
        }
        break;
    }
  }

  void vAnswer() {
    if (_sb.size() < 2 || static_cast<Uint8>(_sb[0]) != COMPORT) return;
    const int command = static_cast<Uint8>(_sb[1]);
    String value = _sb.substr(2);
    _commands.push_back({command, value});
    if (_silent) return;
    if (command == TTelnetCodec::kSetBaudRate && _forced_rate != 0)
      value = TTelnetCodec::strBaudRateValue(_forced_rate);
    const String answer = TTelnetCodec::strComPortCommand(static_cast<Uint8>(command + 100), value);
    for (char c : answer) (void)::send(_connection.iGet(), &c, 1, MSG_NOSIGNAL);
  }

  const TLoopbackListener& _listener;
  const String _greeting;
  const Uint32 _forced_rate;
  const bool _close;
  const bool _silent;
  TFileDescriptor _stop;
  std::mutex _mutex;
  std::condition_variable _changed;
  TFileDescriptor _connection;
  String _raw, _data, _sb;
  int _state = 0;
  std::vector<TCommand> _commands;
  std::thread _thread;
};

const String kAgree = velor_test::Bytes({kIac, WILL, ECHO_, kIac, DO, COMPORT, kIac, DO, kBinary, kIac, WILL, kBinary});

std::shared_ptr<TRfc2217Device> OpenRfc2217(const TLoopbackListener& listener, int& error, String& reason,
                                            std::chrono::milliseconds limit = TRfc2217Device::kOpenLimit) {
  return TRfc2217Device::pOpen("127.0.0.1", listener.strPort(), error, reason, limit);
}

struct TRefusalCase {
  const char* name;
  String greeting;
  bool close;
  int error;
  /// '@' stands for the server's address.
  const char* reason;
};

void PrintTo(const TRefusalCase& row, std::ostream* os) { *os << row.name; }

class Rfc2217Open : public testing::TestWithParam<TRefusalCase> {};

TEST_P(Rfc2217Open, OpenFailsWithItsReasonWithinTheBound) {
  const TRefusalCase& row = GetParam();
  TLoopbackListener listener;
  TFakeComPortServer server(listener, row.greeting, 0, row.close);
  int error = 0;
  String reason;
  EXPECT_EQ(OpenRfc2217(listener, error, reason, 300ms), nullptr);
  EXPECT_EQ(error, row.error);
  String wanted = row.reason;
  wanted.replace(wanted.find('@'), 1, "127.0.0.1:" + listener.strPort());
  EXPECT_EQ(reason, wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Rfc2217Open,
    testing::Values(TRefusalCase{"option_refused", Bytes({kIac, DO, kBinary, kIac, WILL, kBinary, kIac, DONT, COMPORT}),
                                 false, EPROTONOSUPPORT, "@ refuses the COM port control option (RFC 2217)"},
                    TRefusalCase{"binary_refused", Bytes({kIac, DO, COMPORT, kIac, DONT, kBinary}), false,
                                 EPROTONOSUPPORT, "@ refuses binary transmission"},
                    TRefusalCase{"telnet_without_the_option", Bytes({kIac, DO, kBinary, kIac, WILL, kBinary}), false,
                                 ETIMEDOUT, "@ did not agree to the COM port control option (RFC 2217) within 300 ms"},
                    TRefusalCase{"no_telnet_at_all", "banner without Telnet", false, ETIMEDOUT,
                                 "no Telnet answer from @ within 300 ms (is it a raw TCP port?)"},
                    TRefusalCase{"closed_while_negotiating", "", true, ECONNRESET,
                                 "@ closed the connection while negotiating"}));

class Rfc2217Device : public testing::Test {
protected:
  void SetUp() override {
    int error = 0;
    String reason;
    _device = OpenRfc2217(_listener, error, reason);
    ASSERT_NE(_device, nullptr) << reason;
  }

  TLoopbackListener _listener;
  TFakeComPortServer _server{_listener, kAgree};
  std::shared_ptr<TRfc2217Device> _device;
};

TEST_F(Rfc2217Device, SettingsAreSentAndOnlyTheirChangesAfterwards) {
  TSerialSettings settings;
  settings.u32BaudRate = 57600;
  settings.u8DataBits = 7;
  settings.tdParityBits = pbEven;
  settings.tdStopBits = sbOnePointFive;
  settings.bHardwareFlow = true;
  ASSERT_TRUE(_device->bApplySettings(settings)) << _device->iGetLastError();
  auto commands = _server.Commands(6);
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[0].iCommand, TTelnetCodec::kSetBaudRate);
  EXPECT_EQ(TTelnetCodec::u32BaudRateFromValue(commands[0].strValue), 57600u);
  EXPECT_EQ(commands[1].strValue, Bytes({7}));
  EXPECT_EQ(commands[2].strValue, Bytes({3}));   // even
  EXPECT_EQ(commands[3].strValue, Bytes({2}));   // 1.5 is sent as 2, as locally
  EXPECT_EQ(commands[4].strValue, Bytes({3}));   // outbound hardware flow
  EXPECT_EQ(commands[5].strValue, Bytes({16}));  // inbound hardware flow
  TSerialSettings held;
  ASSERT_TRUE(_device->bReadSettings(held));
  EXPECT_EQ(held.u32BaudRate, 57600u);
  EXPECT_EQ(held.tdParityBits, pbEven);

  ASSERT_TRUE(_device->bApplySettings(settings));
  settings.u32BaudRate = 0x1FF;  // a value byte 0xFF on the way
  ASSERT_TRUE(_device->bApplySettings(settings)) << _device->iGetLastError();
  commands = _server.Commands(7);
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(TTelnetCodec::u32BaudRateFromValue(commands[6].strValue), 0x1FFu);
}

TEST(Rfc2217Settings, ServerSettingAnotherRateIsAFailure) {
  TLoopbackListener listener;
  TFakeComPortServer server(listener, kAgree, 9600);
  int error = 0;
  String reason;
  auto device = OpenRfc2217(listener, error, reason);
  ASSERT_NE(device, nullptr) << reason;
  TSerialSettings settings;
  settings.u32BaudRate = 115200;
  EXPECT_FALSE(device->bApplySettings(settings));
  EXPECT_EQ(device->iGetLastError(), EINVAL);
  settings.u32BaudRate = 9600;
  EXPECT_TRUE(device->bApplySettings(settings)) << device->iGetLastError();
}

// A server that never answers its commands costs one wait: the settings count as applied,
// the device names what was not confirmed, and later settings go out without a wait.
TEST(Rfc2217Settings, UnansweredSettingsCostOneWaitAndAreNamed) {
  TLoopbackListener listener;
  TFakeComPortServer server(listener, kAgree, 0, false, true);
  int error = 0;
  String reason;
  auto device = OpenRfc2217(listener, error, reason, 300ms);
  ASSERT_NE(device, nullptr) << reason;
  EXPECT_EQ(device->strGetSettingsWarning(), "");
  TSerialSettings settings;
  settings.u32BaudRate = 19200;
  settings.tdParityBits = pbEven;
  ASSERT_TRUE(device->bApplySettings(settings)) << device->iGetLastError();
  const String warning =
      "the server did not confirm the line settings within 300 ms (baud rate 19200, data size 8, parity even, stop "
      "size 1, flow control none); the line may run with other settings";
  EXPECT_EQ(device->strGetSettingsWarning(), warning);
  TSerialSettings held;
  ASSERT_TRUE(device->bReadSettings(held));
  EXPECT_EQ(held.u32BaudRate, 19200u);

  settings.u32BaudRate = 38400;
  ASSERT_TRUE(device->bApplySettings(settings));
  const auto commands = server.Commands(7);
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(TTelnetCodec::u32BaudRateFromValue(commands[6].strValue), 38400u);
  EXPECT_EQ(device->strGetSettingsWarning(), warning);
}

// ------------------------------------------------------------------ bounded and cancelled

/// A resolver that holds every lookup until it is released, and counts them. Shared with
/// the lookup threads, which may still be inside it when a connect has given up.
struct THeldResolver {
  std::mutex mutex;
  std::condition_variable changed;
  int iCalls = 0;
  bool bReleased = false;

  static TTcpConnection::TdResolver Make(const std::shared_ptr<THeldResolver>& self) {
    return [self](const char*, const char* port, const addrinfo* hints, addrinfo** result) {
      {
        std::unique_lock lock(self->mutex);
        ++self->iCalls;
        self->changed.notify_all();
        self->changed.wait(lock, [&] { return self->bReleased; });
      }
      // Every name stands for the loopback address.
      return ::getaddrinfo("127.0.0.1", port, hints, result);
    };
  }
  bool bWaitForCalls(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kDeadline, [&] { return iCalls >= count; });
  }
  int iGetCalls() {
    std::lock_guard lock(mutex);
    return iCalls;
  }
  void vRelease() {
    {
      std::lock_guard lock(mutex);
      bReleased = true;
    }
    changed.notify_all();
  }
};

TEST(NetDeviceOpen, ANameLookupThatDoesNotEndCostsTheBoundAndAnAddressNeedsNone) {
  TLoopbackListener listener;
  auto resolver = std::make_shared<THeldResolver>();
  const auto resolve = THeldResolver::Make(resolver);
  int error = 0;
  String reason;
  EXPECT_EQ(
      TTcpConnection::pConnect("modem-server.example", listener.strPort(), 300ms, error, reason, nullptr, resolve),
      nullptr);
  EXPECT_EQ(error, ETIMEDOUT);
  EXPECT_EQ(reason, "cannot resolve modem-server.example:" + listener.strPort() + " within 300 ms");
  // The connect ended while its lookup was still held.
  EXPECT_EQ(resolver->iGetCalls(), 1);

  resolver->vRelease();
  EXPECT_NE(TTcpConnection::pConnect("modem-server.example", listener.strPort(), 5s, error, reason, nullptr, resolve),
            nullptr)
      << reason;
  EXPECT_NE(TTcpConnection::pConnect("127.0.0.1", listener.strPort(), 5s, error, reason, nullptr, resolve), nullptr);
  EXPECT_EQ(resolver->iGetCalls(), 2);
}

TEST(NetDeviceOpen, ACancelEndsALookupAtOnce) {
  TLoopbackListener listener;
  auto resolver = std::make_shared<THeldResolver>();
  auto cancel = std::make_shared<TCancelEvent>();
  int error = 0;
  String reason;
  auto connecting = std::async(std::launch::async, [&] {
    return TTcpConnection::pConnect("modem-server.example", listener.strPort(), std::chrono::hours(1), error, reason,
                                    cancel, THeldResolver::Make(resolver));
  });
  ASSERT_TRUE(resolver->bWaitForCalls(1));
  cancel->vSet();
  ASSERT_EQ(connecting.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(connecting.get(), nullptr);
  EXPECT_EQ(error, ECANCELED);
  EXPECT_EQ(reason, "connecting to modem-server.example:" + listener.strPort() + " was interrupted");
  resolver->vRelease();
}

/// A server that accepts and then stays silent: no Telnet at all (`greeting` empty), or
/// the agreement and then no answer to any command.
struct TSilentCase {
  const char* name;
  bool agree;
};

// A cancel ends the RFC 2217 device's waits for its server, whatever it waits for: the
// negotiation, or the answers to the settings.
TEST(Rfc2217Settings, ACancelEndsEveryWaitForTheServer) {
  for (const TSilentCase row : {TSilentCase{"negotiation", false}, TSilentCase{"settings", true}}) {
    SCOPED_TRACE(row.name);
    TLoopbackListener listener;
    TFakeComPortServer server(listener, row.agree ? kAgree : String(), 0, false, true);
    auto cancel = std::make_shared<TCancelEvent>();
    int error = 0;
    String reason;
    auto opening = std::async(std::launch::async, [&]() -> int {
      auto device =
          TRfc2217Device::pOpen("127.0.0.1", listener.strPort(), error, reason, std::chrono::hours(1), cancel);
      if (!device) return error;
      return device->bApplySettings(TSerialSettings{}) ? 0 : device->iGetLastError();
    });
    // Cancelled once the server holds what the device waits on: its offers, or every
    // command of the settings.
    if (row.agree) {
      ASSERT_EQ(server.Commands(6).size(), 6u);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return server.strRaw().size() >= 15; }));
    }
    cancel->vSet();
    ASSERT_EQ(opening.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(opening.get(), ECANCELED);
    if (!row.agree) {
      EXPECT_EQ(reason, "connecting to 127.0.0.1:" + listener.strPort() + " was interrupted");
    }
  }
}

TEST_F(Rfc2217Device, EveryByteTravelsUnchangedBothWaysAmidTelnetCommands) {
  const String all = AllBytes();
  ASSERT_TRUE(_device->bWrite(all, 1s));
  EXPECT_EQ(_server.strData(all.size()), all);
  EXPECT_NE(_server.strRaw().find(Bytes({kIac, kIac})), String::npos);

  // Commands come between the data, each byte in its own segment.
  String stream = TTelnetCodec::strEscape(all.substr(0, 128));
  stream += Bytes({kIac, kNop, kIac, SB, COMPORT, 107, 0x30, kIac, SE, kIac, WILL, kBinary});
  stream += TTelnetCodec::strEscape(all.substr(128));
  _server.vSend(stream);
  EXPECT_EQ(ReadFromDevice(*_device, all.size()), all);

  // A read that brings only Telnet commands has no data: nothing now, not end of file.
  _server.vSend(Bytes({kIac, kNop}));
  struct pollfd pfd {
    _device->iGetFd(), POLLIN, 0
  };
  ASSERT_EQ(::poll(&pfd, 1, static_cast<int>(kDeadline.count())), 1);
  char buffer[16];
  int read_error = 0;
  EXPECT_EQ(_device->iRead(buffer, sizeof buffer, read_error), -1);
  EXPECT_EQ(read_error, EAGAIN);
}

TEST_F(Rfc2217Device, ServerClosingIsEndOfFile) {
  _server.vSend("end");
  _server.vClose();
  bool eof = false;
  EXPECT_EQ(ReadFromDevice(*_device, 100, &eof), "end");
  EXPECT_TRUE(eof);
  EXPECT_EQ(_device->strGetEndOfFileReason(), "the server closed the connection");
}

TEST_F(Rfc2217Device, ModemLinesAndPurgesAreCommands) {
  ASSERT_TRUE(_device->bSetDTR(true));
  ASSERT_TRUE(_device->bSetRTS(false));
  ASSERT_TRUE(_device->bFlushOutput());
  ASSERT_TRUE(_device->bFlushInput());
  const auto commands = _server.Commands(4);
  ASSERT_EQ(commands.size(), 4u);
  const std::vector<std::pair<int, int>> expected = {{5, 8}, {5, 12}, {12, 2}, {12, 1}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(commands[i].iCommand, expected[i].first) << i;
    EXPECT_EQ(commands[i].strValue, Bytes({expected[i].second})) << i;
  }
}

// Data that the wait for answers takes off the connection is kept, and the descriptor
// polled by the receive thread wakes for it although the socket has nothing more.
TEST_F(Rfc2217Device, DataReadWhileWaitingForAnswersIsKeptForTheReader) {
  String expected;
  for (int i = 0; i < 3000; ++i) expected += static_cast<char>(255 - i % 7);
  const String stream = TTelnetCodec::strEscape(expected);
  _server.vSend(stream);
  ASSERT_TRUE(WaitUntil([&] { return _device->u32GetInputCount() >= stream.size(); }));
  ASSERT_TRUE(_device->bApplySettings(TSerialSettings{})) << _device->iGetLastError();
  EXPECT_EQ(ReadFromDevice(*_device, expected.size()), expected);
}

// The port's thread waits for the answers to its settings while the receive thread reads
// the same stream: the answers reach the waiter and the data the reader, in order,
// whichever of the two takes them off the connection.
TEST_F(Rfc2217Device, AnswersAndDataReachTheirReadersWhoeverReads) {
  String expected;
  for (int i = 0; i < 2000; ++i) expected += static_cast<char>(i % 251);
  String received;
  std::thread reader([&] { received = ReadFromDevice(*_device, expected.size()); });
  std::thread sender([&] { _server.vSend(TTelnetCodec::strEscape(expected)); });
  TSerialSettings settings;
  for (Uint32 rate : {1200u, 2400u, 4800u, 9600u, 19200u}) {
    settings.u32BaudRate = rate;
    EXPECT_TRUE(_device->bApplySettings(settings)) << rate << ": " << _device->iGetLastError();
  }
  sender.join();
  reader.join();
  EXPECT_EQ(received, expected);
}

// ------------------------------------------------------------------ the port on a server

/// A port on an RFC 2217 server played by the test, its messages captured.
class NetworkPortOpen : public testing::Test {
protected:
  void SetUp() override {
    SetErrorMessageSink([this](const String& message) {
      std::lock_guard lock(_mutex);
      _messages.push_back(message);
    });
  }
  void TearDown() override { SetErrorMessageSink({}); }

  static std::unique_ptr<TCommPort> MakePort(const TLoopbackListener& listener) {
    auto port = std::make_unique<TCommPort>();
    port->DisableEvents();
    port->vSetPortAddress(TPortAddress::FromNetwork(TdPortAddressKind::pakRFC2217, "127.0.0.1", listener.strPort()));
    return port;
  }
  std::vector<String> Messages() {
    std::lock_guard lock(_mutex);
    return _messages;
  }

private:
  std::mutex _mutex;
  std::vector<String> _messages;
};

// The port sets the line several times while it opens; a server that confirms none of it
// costs one wait, and the port opens with one warning naming what was not confirmed.
TEST_F(NetworkPortOpen, AServerThatConfirmsNothingCostsOneWaitAndOneWarning) {
  TLoopbackListener listener;
  TFakeComPortServer server(listener, kAgree, 0, false, true);
  auto port = MakePort(listener);
  port->SetBaudRate(br19200);
  const auto start = std::chrono::steady_clock::now();
  port->Open();
  // The time is shown, not judged: it is one bound (5 s) plus what the machine adds.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << "[  FIGURE  ] the open took " << took.count() << " s\n";
  RecordProperty("open_seconds", std::to_string(took.count()));
  ASSERT_TRUE(port->bGetConnected());
  EXPECT_EQ(Messages(), std::vector<String>{"WARNING: rfc2217://127.0.0.1:" + listener.strPort() +
                                            ": the server did not confirm the line settings within 5 s (baud rate "
                                            "19200, data size 8, parity none, stop size 1, flow control none); the "
                                            "line may run with other settings"});
  // Data sent now arrives after every command of the open: each setting went out once.
  port->WriteString("x");
  ASSERT_EQ(server.strData(1), "x");
  int rates = 0;
  for (const auto& command : server.Commands(0)) rates += command.iCommand == TTelnetCodec::kSetBaudRate ? 1 : 0;
  EXPECT_EQ(rates, 1);
}

// Ctrl-C in a tool cancels the port's waits: an open that waits for its server ends at
// once, as an open that failed for that reason, without a report of the settings.
TEST_F(NetworkPortOpen, ACancelEndsAnOpenThatWaitsForTheServer) {
  for (const TSilentCase row : {TSilentCase{"negotiation", false}, TSilentCase{"settings", true}}) {
    SCOPED_TRACE(row.name);
    TLoopbackListener listener;
    TFakeComPortServer server(listener, row.agree ? kAgree : String(), 0, false, true);
    auto port = MakePort(listener);
    auto opening = std::async(std::launch::async, [&] { port->Open(); });
    if (row.agree) {
      ASSERT_EQ(server.Commands(6).size(), 6u);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return server.strRaw().size() >= 15; }));
    }
    port->vCancelWaits();
    ASSERT_EQ(opening.wait_for(kDeadline), std::future_status::ready);
    opening.get();
    EXPECT_FALSE(port->bGetConnected());
    EXPECT_EQ(port->iGetOpenError(), ECANCELED);
    EXPECT_EQ(port->strGetOpenReason(), "connecting to 127.0.0.1:" + listener.strPort() + " was interrupted");
    EXPECT_EQ(Messages(), std::vector<String>{});
  }
}

}  // namespace
