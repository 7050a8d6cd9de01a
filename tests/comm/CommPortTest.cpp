#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/TThread.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "comm/TNmsFrameAssembler.h"
#include "comm/Termios2.h"
#include "support/Pty.h"

namespace {

using namespace velor_test;

/// The "RX: " line of a frame.
String Rx(const String& frame) { return "RX: " + HexEscape(frame); }

/// The packet the queue holds for an NMS frame: everything after the length field.
String Packet(const String& frame) { return frame.substr(3); }

String StartEnd(const String& content) { return "\x02" + content + "\x03"; }

class CommPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir.vLink(1, pty.strSlaveName());
    SetErrorMessageSink([this](const String& message) {
      {
        std::lock_guard lock(_messages_mutex);
        _messages.push_back(message);
      }
      _messages_cv.notify_all();
    });
    // Configured the way the NMS communicator and the tool configure it.
    port = std::make_unique<TCommPort>();
    port->SetComPort(cpCOM01);
    port->SetPacketMode(true);
    port->SetPacketModeType(pmtVELOR_NMS);
    port->SetMaxPacketLen(1000);
    port->DisableEvents();
  }
  void TearDown() override {
    port.reset();
    SetErrorMessageSink({});
  }

  void Open() {
    port->Open();
    ASSERT_TRUE(port->bGetConnected());
  }

  std::vector<String> Messages() {
    std::lock_guard lock(_messages_mutex);
    return _messages;
  }
  bool WaitForMessages(std::size_t count) {
    std::unique_lock lock(_messages_mutex);
    return _messages_cv.wait_for(lock, kDeadline, [&] { return _messages.size() >= count; });
  }

  /// The oldest queued packet, taken off the queue; "<none>" when none comes.
  String TakePacket() {
    if (!port->bWaitForPacket(kDeadline)) return "<none>";
    return port->GetPacket(0, true);
  }

  /// Sends `bytes` followed by a closing frame, and returns every packet queued before the
  /// closing one: once that has arrived, everything before it has been dealt with.
  std::vector<String> SendAndCollect(const String& bytes, const String& closing) {
    const String closing_packet =
        port->tdGetPacketModeType() == pmtVELOR_NMS ? Packet(closing) : closing.substr(1, closing.size() - 2);
    pty.vSend(bytes + closing);
    std::vector<String> packets;
    for (;;) {
      String packet = TakePacket();
      if (packet == "<none>") {
        ADD_FAILURE() << "the closing frame never came";
        break;
      }
      if (packet == closing_packet) break;
      packets.push_back(packet);
    }
    return packets;
  }

  /// Waits until the receive thread has read `count` bytes more (as the debug copy shows).
  void WaitConsumed(std::size_t count) {
    std::size_t seen = 0;
    ASSERT_TRUE(WaitUntil([&] {
      seen += port->GetDebugReadBuffer().size();
      return seen >= count;
    }));
  }

  TPortDir dir;
  TPty pty;
  std::unique_ptr<TCommPort> port;

private:
  std::mutex _messages_mutex;
  std::condition_variable _messages_cv;
  std::vector<String> _messages;
};

// ------------------------------------------------------------------ sending

TEST_F(CommPortTest, WriteStringFramesEveryModeByteExact) {
  const struct {
    const char* what;
    bool packetMode;
    TdPacketModeType type;
    bool useCrc;
    bool sentData;
    String data;
    String line;
  } cases[] = {
      {"NMS", true, pmtVELOR_NMS, false, true, "abc", Bytes({0x02, 0x00, 0x03, 0x61, 0x62, 0x63, 0x61, 0xDA})},
      {"NMS empty", true, pmtVELOR_NMS, false, true, "", Bytes({0x02, 0x00, 0x00, 0xFF, 0xFF})},
      {"NMS ignores UseCRC", true, pmtVELOR_NMS, true, true, "abc",
       Bytes({0x02, 0x00, 0x03, 0x61, 0x62, 0x63, 0x61, 0xDA})},
      {"start/end", true, pmtNORMAL, false, true, "abc", Bytes({0x02, 0x61, 0x62, 0x63, 0x03})},
      {"start/end with CRC text", true, pmtEND, true, true, "123456789",
       "\x02"
       "123456789906E\x03"},
      {"plain with CRC text", false, pmtNORMAL, true, true, "123456789", "123456789906E"},
      {"plain", false, pmtVELOR_NMS, false, true, "abc", "abc"},
      {"framing of sent data off", true, pmtVELOR_NMS, false, false, "abc", "abc"},
  };
  Open();
  port->EnableEvents();
  String before_send;
  port->OnBeforeSend = [&](const String& data) { before_send = data; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    port->SetPacketMode(c.packetMode);
    port->SetPacketModeType(c.type);
    port->vSetUseCRC(c.useCrc);
    port->vSetPacketSentData(c.sentData);
    port->WriteString(c.data);
    EXPECT_EQ(pty.strReceive(c.line.size()), c.line);
    EXPECT_EQ(before_send, c.line);
    const TStringList log = port->GetCommunicationBuffer();
    ASSERT_GT(log.Count(), 0u);
    EXPECT_EQ(log[log.Count() - 1], "TX: " + HexEscape(c.line));
    EXPECT_EQ(port->GetDebugWriteBuffer(), c.line);
  }
  port->WriteChar(0x7E);
  EXPECT_EQ(pty.strReceive(1), "\x7E");

  // Too long for the 16-bit length: refused, not sent with a wrong length.
  port->SetPacketMode(true);
  port->SetPacketModeType(pmtVELOR_NMS);
  port->vSetPacketSentData(true);
  port->WriteString(String(0x10000, 'x'));
  EXPECT_EQ(Messages(), std::vector<String>{"Data too long for one frame on ComPort COM1!"});
  EXPECT_EQ(port->GetDebugWriteBuffer(), "");
}

TEST_F(CommPortTest, WriteStringOnAClosedPortDoesNothing) {
  port->EnableEvents();
  bool called = false;
  port->OnBeforeSend = [&](const String&) { called = true; };
  port->WriteString("abc");
  EXPECT_FALSE(called);
  EXPECT_EQ(port->GetCommunicationBuffer().Count(), 0u);
  EXPECT_EQ(port->GetDebugWriteBuffer(), "");
}

// ------------------------------------------------------------------ receiving, NMS frames

TEST_F(CommPortTest, NmsFramesAreCutOutOfTheStream) {
  String bad_crc = strBuildNmsFrame("abc");
  bad_crc.back() ^= 0x01;
  const String longest = strBuildNmsFrame(String(1000, 'z'));
  const struct {
    const char* what;
    String bytes;
    std::vector<String> packets;
    std::vector<String> log;
  } cases[] = {
      {"garbage before the start byte",
       "xy\x03" + strBuildNmsFrame("abc"),
       {Bytes({0x61, 0x62, 0x63, 0x61, 0xDA})},
       {"RX: \\02\\00\\03\\61\\62\\63\\61\\DA"}},
      {"length 0", strBuildNmsFrame(""), {Bytes({0xFF, 0xFF})}, {Rx(strBuildNmsFrame(""))}},
      {"length above MaxPacketLen abandoned, next frame found",
       Bytes({0x02, 0x03, 0xE9}) + strBuildNmsFrame("ok"),
       {Packet(strBuildNmsFrame("ok"))},
       {Rx(strBuildNmsFrame("ok"))}},
      {"length of exactly MaxPacketLen", longest, {Packet(longest)}, {Rx(longest)}},
      {"start byte inside a frame is data",
       strBuildNmsFrame(Bytes({0x02, 0x02})),
       {Packet(strBuildNmsFrame(Bytes({0x02, 0x02})))},
       {Rx(strBuildNmsFrame(Bytes({0x02, 0x02})))}},
      {"wrong CRC is logged, not queued",
       bad_crc + strBuildNmsFrame("ok"),
       {Packet(strBuildNmsFrame("ok"))},
       {Rx(bad_crc) + " (CRC error)", Rx(strBuildNmsFrame("ok"))}},
  };
  Open();
  const String closing = strBuildNmsFrame("end");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendAndCollect(c.bytes, closing), c.packets);
    const TStringList log = port->GetCommunicationBuffer();
    ASSERT_GE(log.Count(), c.log.size() + 1);
    const std::vector<String> tail(log.Lines().end() - static_cast<std::ptrdiff_t>(c.log.size() + 1),
                                   log.Lines().end() - 1);
    EXPECT_EQ(tail, c.log);
    EXPECT_EQ(log[log.Count() - 1], Rx(closing));
  }
  // The receiver follows the settings as they are when the bytes come.
  port->SetMaxPacketLen(2);
  EXPECT_EQ(SendAndCollect(strBuildNmsFrame("abc"), strBuildNmsFrame("ok")), std::vector<String>{});
  port->vSetPacketStartChar(0x7E);
  EXPECT_EQ(SendAndCollect(strBuildNmsFrame("no", 0x02), strBuildNmsFrame("ok", 0x7E)), std::vector<String>{});
}

TEST_F(CommPortTest, FrameSplitOverSeveralWritesWaitsForItsLastByte) {
  Open();
  const String frame = strBuildNmsFrame("hello");
  pty.vSend(frame.substr(0, 4));
  WaitConsumed(4);
  EXPECT_EQ(port->u32GetPacketCount(), 0u);
  EXPECT_EQ(port->strGetReadBuffer(), "h");
  pty.vSend(frame.substr(4, 3));
  WaitConsumed(3);
  EXPECT_EQ(port->u32GetPacketCount(), 0u);
  EXPECT_FALSE(port->bWaitForPacket(std::chrono::milliseconds(0)));
  pty.vSend(frame.substr(7));
  EXPECT_EQ(TakePacket(), Packet(frame));
  EXPECT_EQ(port->u32GetPacketCount(), 0u);
}

TEST_F(CommPortTest, ClearPacketBuffersInTheMiddleOfAFrameDiscardsIt) {
  Open();
  const String frame = strBuildNmsFrame("hello");
  ASSERT_EQ(frame.find('\x02', 1), String::npos) << "the rest of the frame must not hold a start byte";
  pty.vSend(strBuildNmsFrame("queued") + frame.substr(0, 5));
  WaitConsumed(strBuildNmsFrame("queued").size() + 5);
  ASSERT_EQ(port->u32GetPacketCount(), 1u);
  port->ClearPacketBuffers();
  EXPECT_EQ(port->u32GetPacketCount(), 0u);
  EXPECT_EQ(port->strGetReadBuffer(), "");
  // The rest of the cleared frame is garbage now; the next start byte begins a new frame.
  EXPECT_EQ(SendAndCollect(frame.substr(5), strBuildNmsFrame("next")), std::vector<String>{});
}

TEST_F(CommPortTest, TrafficLogKeepsTheLast100Lines) {
  Open();
  for (int i = 0; i < 3; ++i) port->WriteString("tx");
  String burst;
  std::vector<String> frames;
  for (int i = 0; i < 105; ++i) {
    frames.push_back(strBuildNmsFrame("n" + std::to_string(i)));
    burst += frames.back();
  }
  pty.vSend(burst);
  ASSERT_TRUE(WaitUntil([&] { return port->u32GetPacketCount() == 105; }));
  const TStringList log = port->GetCommunicationBuffer();
  ASSERT_EQ(log.Count(), 100u);
  EXPECT_EQ(log[0], Rx(frames[5]));
  EXPECT_EQ(log[99], Rx(frames[104]));
  port->WriteString("tx");
  EXPECT_EQ(port->GetCommunicationBuffer().Count(), 100u);
}

TEST_F(CommPortTest, GetPacketByIndex) {
  Open();
  EXPECT_EQ(SendAndCollect("", strBuildNmsFrame("x")), std::vector<String>{});
  pty.vSend(strBuildNmsFrame("a") + strBuildNmsFrame("b"));
  ASSERT_TRUE(WaitUntil([&] { return port->u32GetPacketCount() == 2; }));
  EXPECT_EQ(port->GetPacket(2, true), "");
  EXPECT_EQ(port->GetPacket(1, false), Packet(strBuildNmsFrame("b")));
  EXPECT_EQ(port->GetPacket(1, false), Packet(strBuildNmsFrame("b")));
  EXPECT_EQ(port->u32GetPacketCount(), 2u);
  EXPECT_EQ(port->GetPacket(0, true), Packet(strBuildNmsFrame("a")));
  EXPECT_EQ(port->u32GetPacketCount(), 1u);

  // Closed: the count says 0, but the packets stay and can still be taken.
  port->Close();
  EXPECT_EQ(port->u32GetPacketCount(), 0u);
  EXPECT_FALSE(port->bWaitForPacket(std::chrono::milliseconds(0)));
  EXPECT_EQ(port->GetPacket(0, true), Packet(strBuildNmsFrame("b")));
}

// ------------------------------------------------------------------ receiving, start/end frames and raw data

TEST_F(CommPortTest, StartEndFramesInEveryStartEndMode) {
  const struct {
    TdPacketModeType type;
    String bytes;
    std::vector<String> packets;
    String log;
  } cases[] = {
      {pmtNORMAL, Bytes({0x02, 0x61, 0x03}), {"a"}, "RX: \\02\\61\\03"},
      {pmtLENGTH, Bytes({0x02, 0x03}), {""}, "RX: \\02\\03"},
      {pmtEND, Bytes({0x02, 0x61, 0x02, 0x62, 0x03}), {"b"}, "RX: \\02\\62\\03"},
      {pmtNORMAL, Bytes({0x03, 'x', 0x02, 0x63, 0x03}), {"c"}, "RX: \\02\\63\\03"},
      {pmtEND,
       "\x02" + String(TPacketThread::kMaxBufferBytes, 'w') + "\x03",
       {String(TPacketThread::kMaxBufferBytes, 'w')},
       ""},
      {pmtLENGTH,
       "\x02" + String(TPacketThread::kMaxBufferBytes + 1, 'q') + "\x03" + StartEnd("z"),
       {"z"},
       Rx(StartEnd("z"))},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 8));
    port->SetPacketModeType(c.type);
    EXPECT_EQ(SendAndCollect(c.bytes, StartEnd("END")), c.packets);
    const TStringList log = port->GetCommunicationBuffer();
    ASSERT_GE(log.Count(), 2u);
    if (!c.log.empty()) {
      EXPECT_EQ(log[log.Count() - 2], c.log);
    }
  }
}

TEST_F(CommPortTest, RawDataIsKeptUpToItsBound) {
  port->SetPacketMode(false);
  Open();
  String data;
  for (std::size_t i = 0; i < TPacketThread::kMaxBufferBytes + 100; ++i) data += static_cast<char>('a' + i % 26);
  pty.vSend(data);
  ASSERT_TRUE(WaitUntil([&] { return port->strGetReadBuffer().size() == TPacketThread::kMaxBufferBytes; }));
  // Everything sent before a frame has been dealt with once the frame is queued.
  port->SetPacketMode(true);
  EXPECT_EQ(SendAndCollect("", strBuildNmsFrame("end")), std::vector<String>{});
  port->SetPacketMode(false);
  EXPECT_EQ(port->strGetReadBuffer(), data.substr(0, TPacketThread::kMaxBufferBytes));
  port->ClearPacketBuffers();
  EXPECT_EQ(port->strGetReadBuffer(), "");
}

// A switch of the packet mode or type drops the frame begun in the old one: none of its
// bytes may turn up as data of the new mode, or complete a frame after a switch back.
TEST_F(CommPortTest, AModeSwitchDropsThePartialFrame) {
  struct Step {
    bool packetMode;
    TdPacketModeType type;
    String bytes;
  };
  const String abc = strBuildNmsFrame("abc");
  const struct {
    const char* name;
    std::vector<Step> steps;  // the last step's bytes are checked
    std::vector<String> packets;
    String raw;
  } cases[] = {
      {"start/end frame begun, then raw data",
       {{true, pmtNORMAL,
         "\x02"
         "AB"},
        {false, pmtNORMAL, "raw"}},
       {},
       "raw"},
      {"start/end frame begun, NMS type between",
       {{true, pmtNORMAL,
         "\x02"
         "AB"},
        {true, pmtVELOR_NMS, ""},
        {true, pmtEND, "C\x03"}},
       {},
       ""},
      {"start/end frame begun, then another start/end type",
       {{true, pmtNORMAL,
         "\x02"
         "AB"},
        {true, pmtEND, "C\x03"}},
       {},
       ""},
      {"NMS frame begun, a raw interval without data",
       {{true, pmtVELOR_NMS, abc.substr(0, 5)}, {false, pmtVELOR_NMS, ""}, {true, pmtVELOR_NMS, abc.substr(5)}},
       {},
       ""},
      {"NMS frame begun, raw data between",
       {{true, pmtVELOR_NMS, abc.substr(0, 5)}, {false, pmtVELOR_NMS, "xyz"}, {true, pmtVELOR_NMS, abc.substr(5)}},
       {},
       ""},
      {"NMS frame begun, start/end type between",
       {{true, pmtVELOR_NMS, abc.substr(0, 5)}, {true, pmtLENGTH, ""}, {true, pmtVELOR_NMS, abc.substr(5)}},
       {},
       ""},
      {"raw data kept through a packet interval",
       {{false, pmtNORMAL, "ab"}, {true, pmtNORMAL, StartEnd("x")}, {false, pmtNORMAL, "c"}},
       {},
       "abc"},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port->SetPacketMode(true);
    port->ClearPacketBuffers();
    port->ClearDebugBuffers();
    for (std::size_t i = 0; i + 1 < c.steps.size(); ++i) {
      port->SetPacketMode(c.steps[i].packetMode);
      port->SetPacketModeType(c.steps[i].type);
      pty.vSend(c.steps[i].bytes);
      WaitConsumed(c.steps[i].bytes.size());
    }
    const Step& last = c.steps.back();
    port->SetPacketMode(last.packetMode);
    port->SetPacketModeType(last.type);
    if (last.packetMode) {
      const String closing = last.type == pmtVELOR_NMS ? strBuildNmsFrame("end") : StartEnd("end");
      EXPECT_EQ(SendAndCollect(last.bytes, closing), c.packets);
    } else {
      pty.vSend(last.bytes);
      EXPECT_TRUE(WaitUntil([&] { return port->strGetReadBuffer().size() >= c.raw.size(); }));
      EXPECT_EQ(port->strGetReadBuffer(), c.raw);
    }
    port->SetPacketMode(true);
    port->SetPacketModeType(pmtVELOR_NMS);
  }
}

TEST_F(CommPortTest, ReadStringAndInputCountWhileClosed) {
  EXPECT_EQ(port->u32GetInputCount(), 0u);
  EXPECT_EQ(port->ReadString(0), "");
}

// ------------------------------------------------------------------ notifications

TEST_F(CommPortTest, NotificationsRunOnTheOwnersThreadOnlyWhileEventsAreEnabled) {
  Open();
  int packets = 0;
  int data = 0;
  const auto owner = std::this_thread::get_id();
  port->OnPacketReceived = [&](TCommPort* sender) {
    EXPECT_EQ(sender, port.get());
    EXPECT_EQ(std::this_thread::get_id(), owner);
    ++packets;
  };
  port->OnDataReceived = [&](TCommPort*) { ++data; };

  // Disabled (as the tool runs): the receive thread never waits for the owner.
  EXPECT_EQ(SendAndCollect(strBuildNmsFrame("a"), strBuildNmsFrame("b")),
            std::vector<String>{Packet(strBuildNmsFrame("a"))});
  CheckSynchronize();
  EXPECT_EQ(packets, 0);

  port->EnableEvents();
  pty.vSend(strBuildNmsFrame("c") + strBuildNmsFrame("d"));
  EXPECT_TRUE(WaitUntil([&] {
    CheckSynchronize();
    return packets == 2;
  }));
  port->SetPacketMode(false);
  pty.vSend("raw");
  EXPECT_TRUE(WaitUntil([&] {
    CheckSynchronize();
    return data >= 1;
  }));
  // Had the packets of the first frames (queued while events were off) been announced after
  // EnableEvents, the count of two would have been reached before "c" and "d" were read,
  // and their frames would have landed in the raw buffer.
  EXPECT_EQ(port->strGetReadBuffer(), "raw");
  EXPECT_EQ(packets, 2);
}

TEST_F(CommPortTest, DestroyingThePortDoesNotWaitForAnUndeliveredNotification) {
  Open();
  port->EnableEvents();
  port->OnPacketReceived = [](TCommPort*) { ADD_FAILURE() << "nobody runs CheckSynchronize here"; };
  pty.vSend(strBuildNmsFrame("a"));
  ASSERT_TRUE(port->bWaitForPacket(kDeadline));
  port.reset();        // must return although the receive thread waits in Synchronize
  CheckSynchronize();  // the cancelled call is dropped, not run
}

// ------------------------------------------------------------------ open and close

TEST_F(CommPortTest, MissingDeviceLeavesThePortClosedAndSilent) {
  port->SetComPort(cpCOM07);
  port->EnableEvents();
  int closed = 0;
  port->OnAfterClose = [&](TCommPort*) { ++closed; };
  port->Open();
  EXPECT_FALSE(port->bGetConnected());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(closed, 1);
  // Silent, but the reason and the device tried are kept for the caller to tell.
  EXPECT_EQ(port->iGetOpenError(), ENOENT);
  EXPECT_EQ(port->strGetDevicePath(), dir.strPath(7));

  port->vSetExceptionErrors(true);
  try {
    port->Open();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ComPort [COM7] doesn't exist on this machine or is already in use by another software!");
  }
  EXPECT_FALSE(port->bGetConnected());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CommPortTest, ADeviceAnotherPortHoldsCannotBeOpened) {
  Open();
  TCommPort other;
  other.SetComPort(cpCOM01);
  other.Open();
  EXPECT_FALSE(other.bGetConnected());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(other.iGetOpenError(), EBUSY);
  // The holder is not disturbed.
  port->WriteString("abc");
  EXPECT_EQ(pty.strReceive(8), strBuildNmsFrame("abc"));
  // Close releases the device at once.
  port->Close();
  other.Open();
  EXPECT_TRUE(other.bGetConnected());
}

TEST_F(CommPortTest, ANonTerminalIsNoPort) {
  std::ofstream(dir.strPath(5)) << "not a terminal";
  port->SetComPort(cpCOM05);
  port->Open();
  EXPECT_FALSE(port->bGetConnected());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(port->iGetOpenError(), ENOTTY);
  port->vSetExceptionErrors(true);
  try {
    port->Open();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ComPort [COM5] doesn't exist on this machine or is already in use by another software!");
  }
  EXPECT_FALSE(port->bGetConnected());
}

TEST_F(CommPortTest, ADevicePathOpensWithoutThePortFolderAndNamesThePortInMessages) {
  TPty direct;
  port->vSetPortAddress(TPortAddress::FromPath(direct.strSlaveName()));
  Open();
  EXPECT_EQ(port->iGetOpenError(), 0);
  EXPECT_EQ(port->strGetDevicePath(), direct.strSlaveName());
  port->WriteString("abc");
  EXPECT_EQ(direct.strReceive(8), strBuildNmsFrame("abc"));
  port->Open();
  EXPECT_EQ(Messages(), std::vector<String>{"ComPort " + direct.strSlaveName() + " is already open!"});
  // A number again: the port moves to COM1 (the fixture's line).
  port->SetComPort(cpCOM01);
  EXPECT_TRUE(port->bGetConnected());
  EXPECT_EQ(port->strGetDevicePath(), dir.strPath(1));
}

TEST_F(CommPortTest, CancelledWaitsEndAtOnceAndFramesAreCountedByTheirCrc) {
  Open();
  String bad = strBuildNmsFrame("xyz");
  bad.back() = static_cast<char>(bad.back() ^ 0x55);
  EXPECT_EQ(SendAndCollect(bad, strBuildNmsFrame("ok")), std::vector<String>{});
  EXPECT_EQ(port->u32GetCrcErrorCount(), 1u);
  EXPECT_EQ(port->u32GetGoodFrameCount(), 1u);
  // A false start (a noise start byte claiming 64 bytes) with a damaged frame inside it,
  // given up on for the good frame behind them: two damaged frames.
  EXPECT_EQ(SendAndCollect(String("\x02\x00\x40", 3) + bad, strBuildNmsFrame("ok")), std::vector<String>{});
  EXPECT_EQ(port->u32GetCrcErrorCount(), 3u);
  EXPECT_EQ(port->u32GetGoodFrameCount(), 2u);

  // A waiter with a long time-out is released by the cancel, and later waits do not wait.
  auto waiter = std::async(std::launch::async, [&] { return port->bWaitForPacket(std::chrono::hours(1)); });
  port->vCancelWaits();
  ASSERT_EQ(waiter.wait_for(kDeadline), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
  EXPECT_FALSE(port->bWaitForPacket(std::chrono::hours(1)));
  // What is queued can still be taken.
  pty.vSend(strBuildNmsFrame("late"));
  ASSERT_TRUE(WaitUntil([&] { return port->u32GetPacketCount() == 1; }));
  EXPECT_TRUE(port->bWaitForPacket(std::chrono::hours(1)));
}

TEST_F(CommPortTest, OpeningAnOpenPortIsReported) {
  Open();
  port->Open();
  EXPECT_EQ(Messages(), std::vector<String>{"ComPort COM1 is already open!"});
  EXPECT_TRUE(port->bGetConnected());
  port->vSetExceptionErrors(true);
  EXPECT_THROW(port->Open(), Exception);
  EXPECT_TRUE(port->bGetConnected());
}

TEST_F(CommPortTest, SwitchingThePortReopensQuietly) {
  TPty second;
  dir.vLink(2, second.strSlaveName());
  port->EnableEvents();
  int opened = 0;
  int closed = 0;
  port->OnAfterOpen = [&](TCommPort*) { ++opened; };
  port->OnAfterClose = [&](TCommPort*) { ++closed; };
  Open();
  EXPECT_EQ(opened, 1);
  port->vSetComPort(cpCOM01);  // the same port: nothing happens
  port->vSetComPort(cpCOM02);
  EXPECT_TRUE(port->bGetConnected());
  EXPECT_EQ(port->tdGetComPort(), cpCOM02);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 0);
  port->WriteString("abc");
  EXPECT_EQ(second.strReceive(8), strBuildNmsFrame("abc"));
  second.vSend(strBuildNmsFrame("from 2"));
  EXPECT_EQ(TakePacket(), Packet(strBuildNmsFrame("from 2")));
  port->Close();
  EXPECT_EQ(closed, 1);
  port->Close();  // closed already: no handler
  EXPECT_EQ(closed, 1);
}

// ------------------------------------------------------------------ settings

TEST_F(CommPortTest, SettingsFollowTheirRules) {
  EXPECT_EQ(port->tdGetBaudRate(), br9600);
  port->vSetBaudRate(brLAST);
  EXPECT_EQ(port->tdGetBaudRate(), br9600);
  TdBaudRates rates = port->tdGetValidBaudRates();
  port->vSetValidBaudRates(rates.Exclude(br19200));
  port->vSetBaudRate(br19200);
  EXPECT_EQ(port->tdGetBaudRate(), br9600);

  port->vSetParityBits(pbEven);
  EXPECT_TRUE(port->bGetParity());
  port->vSetParityBits(pbNoParity);
  EXPECT_FALSE(port->bGetParity());

  port->ActivateEvent(ceRxChar);
  port->ActivateEvent(ceRx80Full);
  EXPECT_EQ(u16GetCommEventMask(port->tdGetEvents()), 0x0401);

  const TdSetupDialogItems six{sdiCOMPORT, sdiBAUDRATE, sdiBYTESIZE, sdiSTOPBITS, sdiPARITYBITS, sdiFLOWCONTROL};
  EXPECT_EQ(port->tdGetSetupDialogItems(), six);
  port->vSetSetupDialogItems({sdiBAUDRATE});
  EXPECT_EQ(port->tdGetSetupDialogItems(), TdSetupDialogItems{sdiBAUDRATE});
  port->vSetSetupDialogItems({sdiALL});
  EXPECT_EQ(port->tdGetSetupDialogItems(), six);
}

TEST_F(CommPortTest, EveryRateReachesTheLine) {
  Open();
  for (int i = 0; i < brLAST; ++i) {
    port->vSetBaudRate(static_cast<TdBaudRate>(i));
    Uint32 rate = 0;
    ASSERT_EQ(iGetTermios2BaudRate(pty.iSlave(), rate), 0);
    EXPECT_EQ(rate, u32GetBaudRateValue(static_cast<TdBaudRate>(i)));
  }
}

TEST_F(CommPortTest, OpenReappliesTheFlowControl) {
  port->vSetRTSControl(rtsEnable);
  port->vSetOutCTSFlow(true);
  Open();
  EXPECT_EQ(port->tdGetRTSControl(), rtsDisable);
  EXPECT_FALSE(port->bGetOutCTSFlow());
  port->Close();

  port->vSetFlowControl(fcHardware);
  Open();
  EXPECT_EQ(port->tdGetRTSControl(), rtsHandshake);
  EXPECT_TRUE(port->bGetOutCTSFlow());
  struct termios tio {};
  ASSERT_EQ(tcgetattr(pty.iSlave(), &tio), 0);
  EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);

  port->vSetFlowControl(fcSoftware);
  ASSERT_EQ(tcgetattr(pty.iSlave(), &tio), 0);
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(tio.c_iflag & IXON, 0u);
  EXPECT_NE(tio.c_iflag & IXOFF, 0u);
  EXPECT_TRUE(Messages().empty());
}

// ------------------------------------------------------------------ lost line, threads

/// CPU time the whole process has used so far.
std::chrono::microseconds ProcessCpuTime() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST_F(CommPortTest, AHungUpLineIsReportedOnceAndCostsNoCpu) {
  Open();
  pty.vCloseMaster();
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(Messages()[0].rfind("Connection lost on ComPort COM1: ", 0), 0u) << Messages()[0];

  // A spin detector, not a speed test: a thread that went round on the dead descriptor
  // would use the whole second; waiting uses next to nothing.
  const auto wall_start = std::chrono::steady_clock::now();
  const auto cpu_start = ProcessCpuTime();
  std::this_thread::sleep_for(1s);
  const auto cpu = ProcessCpuTime() - cpu_start;
  const auto wall = std::chrono::steady_clock::now() - wall_start;
  EXPECT_LT(cpu * 20, wall) << "receive thread used " << cpu.count() << " us of CPU";
  EXPECT_EQ(Messages().size(), 1u);

  // Writing to the gone line fails quietly; closing works as ever.
  port->WriteString("abc");
  port->Close();
  EXPECT_FALSE(port->bGetConnected());
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(CommPortTest, AListenerHearsALostLineAsAValueInPlaceOfTheMessage) {
  // A host that words the event itself (the studio) gets the reason and the port, and no
  // line is printed; without a listener the tools' line stays as it was (above).
  std::promise<TdLineLost> heard;
  port->vSetLineLostHandler([&heard](const TdLineLost& lost) { heard.set_value(lost); });
  Open();
  pty.vCloseMaster();
  std::future<TdLineLost> event = heard.get_future();
  ASSERT_EQ(event.wait_for(60s), std::future_status::ready);
  const TdLineLost lost = event.get();
  EXPECT_EQ(lost.tdReason, TdLineLostReason::llHUNG_UP);
  EXPECT_EQ(lost.strPort, "COM1");
  EXPECT_EQ(lost.i32Error, 0);
  EXPECT_EQ(lost.strText, "Connection lost on ComPort COM1: the device hung up");
  port->Close();
  port->vSetLineLostHandler({});
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

TEST_F(CommPortTest, PacketsStayWholeWhileOtherThreadsClearAndTake) {
  Open();
  std::set<String> valid;
  std::vector<String> frames;
  for (int i = 0; frames.size() < 300; ++i) {
    const String frame = strBuildNmsFrame("frame-" + std::to_string(i));
    // Only frames with a single start byte, so a cut-off frame cannot pass for another one.
    if (frame.find('\x02', 1) != String::npos) continue;
    frames.push_back(frame);
    valid.insert(Packet(frame));
  }
  std::atomic<bool> sent{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> stop_draining{false};
  std::thread device([&] {
    for (const auto& frame : frames) pty.vSend(frame);
    sent.store(true);
  });
  std::thread clearer([&] {
    while (!stop.load()) {
      port->ClearPacketBuffers();
      (void)port->GetCommunicationBuffer();
      std::this_thread::yield();
    }
  });
  std::thread requester([&] {
    while (!stop.load()) port->WriteString("request");
  });
  std::thread drainer([&] {  // takes the requests off the line so writing never stalls
    while (!stop_draining.load()) {
      struct pollfd pfd {
        pty.iMaster(), POLLIN, 0
      };
      char buffer[4096];
      if (poll(&pfd, 1, 10) > 0) (void)!read(pty.iMaster(), buffer, sizeof buffer);
    }
  });
  while (!sent.load()) {
    if (!port->bWaitForPacket(std::chrono::milliseconds(10))) continue;
    const String packet = port->GetPacket(0, true);
    if (!packet.empty()) {
      EXPECT_TRUE(valid.count(packet)) << HexEscape(packet);
    }
  }
  device.join();
  stop.store(true);
  clearer.join();
  requester.join();
  stop_draining.store(true);
  drainer.join();
  // After the storm a frame still comes through whole. Frames of the storm that were still
  // on their way through the pseudo-terminal may come before it, but only whole ones.
  port->ClearPacketBuffers();
  for (const String& packet : SendAndCollect("", strBuildNmsFrame("end")))
    EXPECT_TRUE(valid.count(packet)) << HexEscape(packet);
}

// ------------------------------------------------------------------ the frame tap

TEST_F(CommPortTest, TheTapSeesEveryFrameInOrderWithItsDirectionAndCrc) {
  Open();
  std::mutex mutex;
  std::vector<TdTappedFrame> seen;
  port->vSetFrameTap([&](const TdTappedFrame& frame) {
    std::lock_guard lock(mutex);
    seen.push_back(frame);
  });
  auto Seen = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };
  port->WriteString("ask");
  EXPECT_EQ(pty.strReceive(strBuildNmsFrame("ask").size()), strBuildNmsFrame("ask"));
  String bad = strBuildNmsFrame("xyz");
  bad.back() = static_cast<char>(bad.back() ^ 0x55);
  const String noise("\x02\x00\x40", 3);
  // A damaged frame is reported marked, not only counted; so is a false start given up on
  // for the good frame behind it.
  EXPECT_EQ(SendAndCollect(strBuildNmsFrame("one") + bad + noise, strBuildNmsFrame("two")),
            std::vector<String>{Packet(strBuildNmsFrame("one"))});
  const std::vector<TdTappedFrame> frames = Seen();
  const struct {
    TdFrameDirection direction;
    String bytes;
    bool crcOk;
  } expected[] = {
      {TdFrameDirection::fdTX, strBuildNmsFrame("ask"), true},
      {TdFrameDirection::fdRX, strBuildNmsFrame("one"), true},
      {TdFrameDirection::fdRX, bad, false},
      {TdFrameDirection::fdRX, noise, false},
      {TdFrameDirection::fdRX, strBuildNmsFrame("two"), true},
  };
  ASSERT_EQ(frames.size(), std::size(expected));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].tdDirection, expected[i].direction);
    EXPECT_EQ(HexEscape(frames[i].strBytes), HexEscape(expected[i].bytes));
    EXPECT_EQ(frames[i].bCrcOk, expected[i].crcOk);
    if (i > 0) {
      EXPECT_LE(frames[i - 1].tpTime, frames[i].tpTime);
    }
  }

  // Cleared, it hears nothing more.
  port->vSetFrameTap({});
  port->WriteString("quiet");
  EXPECT_EQ(SendAndCollect(strBuildNmsFrame("unheard"), strBuildNmsFrame("end")),
            std::vector<String>{Packet(strBuildNmsFrame("unheard"))});
  EXPECT_EQ(Seen().size(), frames.size());
}

TEST_F(CommPortTest, TheTapCanBeSetAndClearedWhileFramesFlow) {
  Open();
  std::atomic<bool> stop{false};
  std::thread drainer([&] {  // takes the requests off the line so writing never stalls
    while (!stop.load()) {
      struct pollfd pfd {
        pty.iMaster(), POLLIN, 0
      };
      char buffer[4096];
      if (poll(&pfd, 1, 10) > 0) (void)!read(pty.iMaster(), buffer, sizeof buffer);
    }
  });
  std::thread toggler([&] {
    while (!stop.load()) {
      // Each listener's state lives only as long as it is set: a call after the clearing
      // returned would touch a dead object (the sanitizers would say so).
      auto count = std::make_unique<int>(0);
      port->vSetFrameTap([counter = count.get()](const TdTappedFrame&) { ++*counter; });
      std::this_thread::yield();
      port->vSetFrameTap({});
    }
  });
  std::thread requester([&] {
    for (int i = 0; i < 200; ++i) port->WriteString("request");
  });
  for (int i = 0; i < 200; ++i) {
    const String frame = strBuildNmsFrame("frame-" + std::to_string(i));
    pty.vSend(frame);
    ASSERT_EQ(TakePacket(), Packet(frame));
  }
  requester.join();
  stop.store(true);
  toggler.join();
  drainer.join();
  // Whatever was heard, the port still works after the storm.
  EXPECT_EQ(SendAndCollect("", strBuildNmsFrame("end")), std::vector<String>{});
}

}  // namespace
