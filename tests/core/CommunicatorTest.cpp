// The communicator on the in-process link and a manual clock: answer sequences, time-outs
// and the reasons an exchange gives no value, each in the time the clock says and none of
// real time. A few cases run over a pseudo-terminal, for what only the serial port does.
#include <gtest/gtest.h>

#include <future>

#include "ScriptedDevice.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "support/FakeNmsLink.h"
#include "support/NmsAnswerPackets.h"

namespace {

namespace A = nms_answers;
using std::chrono::seconds;

class CommunicatorTest : public ::testing::Test {
protected:
  void SetUp() override { comm.vSetLink(&link); }

  void Answer(std::vector<String> answers) {
    link.vSetScript([answers = std::move(answers)](const String&) { return answers; });
  }
  std::vector<String> Log() { return comm.GetLog().Lines(); }
  bool LogHas(const String& line) {
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }
  /// Time the clock has moved since the last call (or the start).
  TClock::Duration Lap() {
    const TClock::TimePoint now = clock.tpNow();
    return now - std::exchange(lap, now);
  }
  static Uint16 DestAddr(const String& request) {
    return static_cast<Uint16>(static_cast<Uint8>(request[3]) << 8 | static_cast<Uint8>(request[4]));
  }

  TManualClock clock;
  TClock::TimePoint lap = clock.tpNow();
  FakeNmsLink link{clock};
  TVelorNmsCommunicator comm{clock};
};

TEST_F(CommunicatorTest, LocalReadTakesAckThenValueAndLogsTheExchange) {
  Answer({A::Ack(), A::Value(0x1C24, String("\x00\xC8", 2))});
  comm.u16SourceAddress = 1;
  EXPECT_EQ(comm.GetNmsValue(0x1C24), TValueString(String("\x00\xC8", 2)));
  const auto log = Log();
  ASSERT_GE(log.size(), 10u);
  EXPECT_EQ(log[0], "\r\nTVelorNmsCommunicator::GetNmsValue");
  EXPECT_EQ(log[1], TVelorNmsCommunicator::kSeparator);
  EXPECT_EQ(log[2], "<<Operation time: 0ms>>");
  EXPECT_EQ(log[3], "TX: \\00\\00\\00\\00\\00\\00\\01\\00\\3A\\1C\\24");
  EXPECT_EQ(log[4],
            "[HEADER][FType=\\00][ReqID=\\00\\00][DestAddr=\\00\\00][SrcAddr=\\00\\01][TTL=\\00]\r\n"
            "[GETVAL][DType=\\3A][NmsID=1.3108]");
  EXPECT_EQ(log[5], "RX: \\00\\00\\00\\00\\00\\00\\00\\00");
  EXPECT_EQ(log[6].substr(log[6].find("\r\n") + 2), "[ACK][DType=\\22][AckCmd=\\3A][AckType=\\00]");
  EXPECT_EQ(log[7].rfind("<<Operation time: ", 0), 0u);
  EXPECT_EQ(log.back(), TVelorNmsCommunicator::kSeparator);
}

struct SequenceCase {
  const char* name;
  bool write;
  bool awaitAnswer;
  Uint16 dest;
  std::vector<String> answers;
  String expected;
  const char* errorLine;  // a line the log must hold, or null
};

// Every sequence here is settled by the answers that came: none sits out a time-out.
TEST_F(CommunicatorTest, AnswerSequences) {
  const String v = "AB";
  const std::vector<SequenceCase> cases = {
      {"local read", false, true, 0, {A::Ack(), A::Value(0x1C1D, v)}, v, nullptr},
      {"remote read", false, true, 5, {A::Ack(0x3A, 2), A::Value(0x1C1D, v)}, v, nullptr},
      {"remote read without ACK_SENT",
       false,
       true,
       5,
       {A::Ack(0x3A, 1), A::Value(0x1C1D, v)},
       "",
       "ERROR: **ACK_SENT timeout**"},
      {"read answered by a VALUE first", false, true, 0, {A::Value(0x1C1D, v)}, "", nullptr},
      {"read answered by an ERROR",
       false,
       true,
       0,
       {A::Ack(), A::Error(0x3A, 7)},
       "",
       "ERROR: '*Invalid Error Code*'**"},
      {"local write awaiting the value", true, true, 0, {A::Ack(0x45), A::Value(0x1C1D, "XY")}, "XY", nullptr},
      {"local write without answer", true, false, 0, {A::Ack(0x45)}, v, nullptr},
      {"remote write", true, true, 5, {A::Ack(0x45), A::Ack(0x45, 2), A::Value(0x1C1D, v)}, v, nullptr},
      {"remote write, second ACK not sent on",
       true,
       true,
       5,
       {A::Ack(0x45), A::Ack(0x45, 1)},
       "",
       "ERROR: **ACK_SENT timeout (5s)**"},
      {"remote write, second answer an ERROR",
       true,
       true,
       5,
       {A::Ack(0x45), A::Error(0x45, 9)},
       "",
       "ERROR: '*Invalid Error Code*'**"},
      {"write answered by an ERROR", true, true, 0, {A::Error(0x45, 0x0102)}, "", "ERROR: '*Invalid Error Code*'**"},
      {"write answered by neither", true, true, 0, {A::Value(0x1C1D, v)}, "", "ERROR: **TIMEOUT (5s)**"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comm.vClearLog();
    comm.u16DestinationAddress = c.dest;
    Answer(c.answers);
    const TValueString result = c.write ? comm.SetNmsValue(0x1C1D, c.awaitAnswer, v) : comm.GetNmsValue(0x1C1D);
    EXPECT_EQ(result.strGetString(), c.expected);
    if (c.errorLine) {
      EXPECT_TRUE(LogHas(c.errorLine)) << "missing " << c.errorLine;
    } else {
      for (const auto& l : Log()) EXPECT_NE(l.rfind("ERROR:", 0), 0u) << l;
    }
    EXPECT_EQ(Lap(), TClock::Duration::zero());
  }
}

// Each wait gets the whole time-out anew: a read that is only acknowledged waits twice
// more (for the sent-on answer, then for the value).
TEST_F(CommunicatorTest, TimeOutsPassOnTheClock) {
  const struct {
    const char* name;
    Uint8 timeOut;
    bool write;
    std::vector<String> answers;
    int waits;
    const char* line;
  } cases[] = {
      {"silent read, 5 s", 5, false, {}, 1, "ERROR: **TIMEOUT**"},
      {"silent read, 44 s", 44, false, {}, 1, "ERROR: **TIMEOUT**"},
      {"silent write, 5 s", 5, true, {}, 1, "ERROR: **TIMEOUT (5s)**"},
      {"silent write, 44 s", 44, true, {}, 1, "ERROR: **TIMEOUT (44s)**"},
      {"read acknowledged, never answered", 5, false, {A::Ack()}, 2, "ERROR: **TIMEOUT**"},
      {"write acknowledged, never answered", 44, true, {A::Ack(0x45)}, 1, "ERROR: **TIMEOUT (44s)**"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comm.vClearLog();
    comm.u8TimeOut = c.timeOut;
    Answer(c.answers);
    const TValueString result = c.write ? comm.SetNmsValue(0x1C1D, true, "x") : comm.GetNmsValue(0x1C1D);
    EXPECT_TRUE(result.bIsEmpty());
    EXPECT_EQ(Lap(), seconds(c.timeOut) * c.waits);
    EXPECT_TRUE(LogHas(c.line));
    EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoNO_ANSWER);
    EXPECT_EQ(comm.tdGetLastWaitEnd(), TdLinkWait::lwTIME_OUT);
  }
}

TEST_F(CommunicatorTest, AnswersThatComeLateAreTakenUntilTheDeadline) {
  Answer({A::Ack(), A::Value(1, "v")});
  link.vDelayAnswers(seconds(4));
  EXPECT_EQ(comm.GetNmsValue(1).strGetString(), "v");
  EXPECT_EQ(Lap(), seconds(4));
  link.vDelayAnswers(seconds(6));
  comm.vClearLog();
  EXPECT_TRUE(comm.GetNmsValue(1).bIsEmpty());
  EXPECT_EQ(Lap(), seconds(5));
  EXPECT_TRUE(LogHas("ERROR: **TIMEOUT**"));
}

// Answers that cannot belong to the request under way (late answers of earlier requests)
// are skipped, each with one log line, and the exchange takes its own: a stale ERROR does
// not fail it and a stale VALUE is not its result.
TEST_F(CommunicatorTest, StaleAnswersAreSkippedAndTheRightOneTaken) {
  const Uint16 id = 0x1C1D;
  const String v = "AB";
  const struct {
    const char* name;
    bool write;
    bool awaitAnswer;
    Uint16 dest;
    std::vector<String> answers;
    String expected;
    std::size_t stale;
  } cases[] = {
      {"local read",
       false,
       true,
       0,
       {A::Ack(0x45), A::Value(0x1C1C, "old"), A::Ack(), A::Error(0x45, 5), A::Value(id, "new")},
       "new",
       3},
      {"remote read",
       false,
       true,
       5,
       {A::Error(0x45, 5), A::Ack(0x3A, 2), A::Value(0x1C1E, "old"), A::Value(id, "new")},
       "new",
       2},
      {"local write awaiting the value",
       true,
       true,
       0,
       {A::Value(0x1C20, "old"), A::Ack(0x3A), A::Ack(0x45), A::Error(0x3A, 7), A::Value(id, "new")},
       "new",
       3},
      {"local write without answer", true, false, 0, {A::Error(0x3A, 7), A::Ack(0x3A), A::Ack(0x45)}, v, 2},
      {"remote write",
       true,
       true,
       5,
       {A::Ack(0x45), A::Ack(0x3A, 2), A::Ack(0x45, 2), A::Value(0x1C1C, "old"), A::Error(0x3A, 1),
        A::Value(id, "new")},
       "new",
       3},
  };
  // A zero time-out still looks at everything queued when it checks.
  for (const Uint8 timeOut : {5, 0})
    for (const auto& c : cases) {
      SCOPED_TRACE(String(c.name) + ", time-out " + IntToStr(timeOut));
      comm.vClearLog();
      comm.u8TimeOut = timeOut;
      comm.u16DestinationAddress = c.dest;
      Answer(c.answers);
      const TValueString result = c.write ? comm.SetNmsValue(id, c.awaitAnswer, v) : comm.GetNmsValue(id);
      EXPECT_EQ(result.strGetString(), c.expected);
      EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoANSWERED);
      EXPECT_EQ(comm.u16LastErrorCode.load(), 0xFFFF);
      std::size_t stale = 0;
      for (const auto& l : Log()) {
        EXPECT_NE(l.rfind("ERROR:", 0), 0u) << l;
        if (l.find("(stale answer)") != String::npos) {
          ++stale;
          // The RX line of the answer (its header) and the mark, nothing more.
          EXPECT_EQ(l, "RX: \\00\\00\\00\\00\\00\\00\\00\\00 (stale answer)");
        }
      }
      EXPECT_EQ(stale, c.stale);
      EXPECT_EQ(Lap(), TClock::Duration::zero());
    }
}

// The device model behind the link: the answers to the file name come after its time-out,
// while the next request waits. A stale answer does not give that request's wait a new
// time-out: it still ends 5 s after the request went out.
TEST_F(CommunicatorTest, AStaleAnswerDoesNotStartTheWaitAgain) {
  TSimOptions options;
  options.Faults.DelayIds = {{FT_FILE_NAME, 8000}, {MAX_BLOCK_SIZE, 3000}};
  FakeNmsLink device(clock, options);
  comm.vSetLink(&device);
  comm.u8TimeOut = 5;
  EXPECT_TRUE(comm.SetNmsValue(FT_FILE_NAME, true, "F.BIN").bIsEmpty());
  EXPECT_EQ(Lap(), seconds(5));
  // The file name's ACK and VALUE come at 8 s and are skipped; this read's own answers
  // would come at 11 s, after its deadline at 10 s.
  comm.vClearLog();
  EXPECT_TRUE(comm.GetNmsValue(MAX_BLOCK_SIZE).bIsEmpty());
  EXPECT_EQ(Lap(), seconds(5));
  EXPECT_TRUE(LogHas("ERROR: **TIMEOUT**"));
  std::size_t stale = 0;
  for (const auto& l : Log()) stale += l.find("(stale answer)") != String::npos;
  EXPECT_EQ(stale, 2u);
}

// Retries over a radio path slower than the time-out (every answer 1.4 s late, time-out
// 1 s): each try's answers land in the try after it, or in the next exchange. The first
// try's answers serve the retry; in the next exchange they are skipped, not taken for its
// value.
TEST_F(CommunicatorTest, LateAnswersOfAnEarlierTryAreSkippedByTheNextExchange) {
  TSimOptions options;
  options.Faults.u32LateEvery = 1;
  options.Faults.u32LateMs = 1400;
  FakeNmsLink device(clock, options);
  comm.vSetLink(&device);
  comm.u8TimeOut = 1;
  comm.u32RetryCount = 2;
  EXPECT_EQ(comm.SetNmsValueRetry(FT_FILE_NAME, true, "F.BIN").strGetString(), "F.BIN");
  EXPECT_EQ(device.uRequestCount(), 2u);
  comm.vClearLog();
  EXPECT_EQ(comm.GetNmsValueRetry(MAX_BLOCK_SIZE).strGetString(), String("\x00\xF9", 2));
  EXPECT_FALSE(comm.bNoResponse.load());
  std::size_t stale = 0;
  for (const auto& l : Log()) stale += l.find("(stale answer)") != String::npos;
  EXPECT_EQ(stale, 2u);  // the ACK and VALUE of the file name's retry
}

// Why an exchange gave no value reaches the caller: a silent device, a refusal with its
// code, answers that failed their CRC, a lost line, an interruption.
TEST_F(CommunicatorTest, TheLastExchangeTellsWhyItGaveNoValue) {
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoNONE);
  const struct {
    const char* name;
    std::vector<String> answers;
    std::function<void()> fault;
    TdExchangeOutcome outcome;
    TdLinkWait waitEnd;
    Uint16 errorCode;
    Uint32 crcErrors;
    TClock::Duration took;
  } cases[] = {
      {"answered",
       {A::Ack(), A::Value(0x1C24, "v")},
       nullptr,
       TdExchangeOutcome::eoANSWERED,
       TdLinkWait::lwANSWER,
       0xFFFF,
       0,
       seconds(0)},
      {"silent", {}, nullptr, TdExchangeOutcome::eoNO_ANSWER, TdLinkWait::lwTIME_OUT, 0xFFFF, 0, seconds(5)},
      {"error answer",
       {A::Ack(), A::Error(0x3A, 7)},
       nullptr,
       TdExchangeOutcome::eoREFUSED,
       TdLinkWait::lwANSWER,
       7,
       0,
       seconds(0)},
      {"both answers failed their CRC",
       {A::Ack(), A::Value(0x1C24, "v")},
       [&] { link.vCorruptAnswers(2); },
       TdExchangeOutcome::eoNO_ANSWER,
       TdLinkWait::lwTIME_OUT,
       0xFFFF,
       2,
       seconds(5)},
      // The ACK came: the read waits out both later waits (sent on, then the value).
      {"the value failed its CRC",
       {A::Ack(), A::Value(0x1C24, "v")},
       [&] { link.vCorruptAnswers(1, 1); },
       TdExchangeOutcome::eoNO_ANSWER,
       TdLinkWait::lwTIME_OUT,
       0xFFFF,
       1,
       seconds(10)},
      {"line lost",
       {A::Ack(), A::Value(0x1C24, "v")},
       [&] { link.vLoseLineAfter(0); },
       TdExchangeOutcome::eoNO_ANSWER,
       TdLinkWait::lwLINE_LOST,
       0xFFFF,
       0,
       seconds(0)},
  };
  comm.u8TimeOut = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.answers);
    if (c.fault) c.fault();
    comm.GetNmsValue(0x1C24);
    EXPECT_EQ(comm.tdGetLastOutcome(), c.outcome);
    EXPECT_EQ(comm.tdGetLastWaitEnd(), c.waitEnd);
    EXPECT_EQ(comm.u16LastErrorCode.load(), c.errorCode);
    EXPECT_EQ(comm.u32GetLastCrcErrors(), c.crcErrors);
    EXPECT_EQ(Lap(), c.took);
  }
}

TEST_F(CommunicatorTest, ErrorAnswerSetsCodeAndCommandUntilTheNextExchange) {
  Answer({A::Error(0x45, 0x0102)});
  comm.SetNmsValue(0x1C1D, true, "x");
  EXPECT_EQ(comm.u16LastErrorCode.load(), 258);
  EXPECT_EQ(comm.u16LastErrorCmd.load(), 0x45);
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoREFUSED);
  struct Texts : TNmsErrorTextSource {
    String strGetErrorText(Uint16 code) const override { return code == 258 ? "Value out of range" : "?"; }
  } texts;
  comm.vSetErrorTextSource(&texts);
  comm.SetNmsValue(0x1C1D, true, "x");
  EXPECT_TRUE(LogHas("ERROR: 'Value out of range'**"));
  Answer({A::Ack(), A::Value(1, "v")});
  comm.GetNmsValue(1);
  EXPECT_EQ(comm.u16LastErrorCode.load(), 0xFFFF);
}

TEST_F(CommunicatorTest, RequestsCarryAddressesSubUnitAndNoAnswerFlag) {
  Answer({A::Ack(0x45)});
  comm.u16DestinationAddress = 0x1234;
  comm.u8SubUnit = 3;
  comm.u16SourceAddress = 0x0042;
  comm.u8TimeOut = 0;
  comm.SetNmsValue(0x1C1F, false, "blk");
  ASSERT_EQ(link.uRequestCount(), 1u);
  const String request = link.Requests()[0];
  EXPECT_EQ(static_cast<Uint8>(request[0]), 0x20);  // FType: no final answer wanted
  EXPECT_EQ(DestAddr(request), 0x3234);
  EXPECT_EQ(request.substr(5, 2), String("\x00\x42", 2));
  EXPECT_EQ(request.substr(8), String("\x45\x05\x1C\x1F", 4) + "blk");
}

TEST_F(CommunicatorTest, RetriesRepeatTheWholeExchangeAndAZeroTimeOutChecksOnce) {
  Answer({});
  comm.u32RetryCount = 2;
  for (Uint8 timeOut : {0, 5}) {
    SCOPED_TRACE(static_cast<int>(timeOut));
    comm.u8TimeOut = timeOut;
    const std::size_t before = link.uRequestCount();
    EXPECT_TRUE(comm.GetNmsValueRetry(0x1C20).bIsEmpty());
    EXPECT_TRUE(comm.bNoResponse.load());
    EXPECT_EQ(comm.strGetLastError(), "No response from NMS device!");
    EXPECT_TRUE(LogHas("ERROR: **TIMEOUT**"));
    EXPECT_EQ(link.uRequestCount() - before, 3u);
    EXPECT_EQ(Lap(), seconds(timeOut) * 3);
  }
}

TEST_F(CommunicatorTest, ACancelEndsTheExchangeUnderWayAndSendsNothingMore) {
  Answer({});
  comm.u8TimeOut = 44;
  // The interruption comes while the request is on its way: the wait for its answer ends
  // at once.
  link.vSetHook([&](std::size_t, const String&) { comm.vCancel(); });
  EXPECT_TRUE(comm.GetNmsValue(0x1C20).bIsEmpty());
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoCANCELLED);
  EXPECT_EQ(comm.tdGetLastWaitEnd(), TdLinkWait::lwCANCELLED);
  EXPECT_TRUE(LogHas("ERROR: **INTERRUPTED**"));
  EXPECT_EQ(Lap(), TClock::Duration::zero());
  // Later exchanges return at once and send nothing.
  comm.u32RetryCount = 3;
  EXPECT_TRUE(comm.SetNmsValueRetry(1, true, "x").bIsEmpty());
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoCANCELLED);
  EXPECT_EQ(link.uRequestCount(), 1u);
  EXPECT_EQ(Lap(), TClock::Duration::zero());
}

TEST_F(CommunicatorTest, ArrayCommands) {
  link.vSetScript([](const String& request) {
    const String value = request.substr(12);  // after header, DType, length and id
    if (value[0] == 0x03) return std::vector<String>{A::Ack(0x45), A::Value(0x1001, String("\x00\x01", 2) + "item")};
    if (value[0] == 0x02)
      return std::vector<String>{A::Ack(0x45), A::Value(0x1001, String("\x00\x01", 2) + value.substr(1))};
    return std::vector<String>{A::Ack(0x45), A::Value(0x1001, "\x06")};
  });
  EXPECT_EQ(comm.GetNmsArrayItem(0x1001, 0x0102).strGetString(), "item");
  EXPECT_EQ(link.Requests().back().substr(12), String("\x03\x01\x02", 3));
  EXPECT_EQ(comm.SetNmsArrayItem(0x1001, TValueString("new")).strGetString(), "new");
  EXPECT_EQ(comm.ResetNmsArray(0x1001).strGetString(), "\x06");
  EXPECT_FALSE(comm.bNoResponse.load());
}

TEST_F(CommunicatorTest, HandsEveryLineToItsSinkAsTheLogHasItAndNoneOnceItIsRemoved) {
  std::vector<String> sunk;
  comm.vSetLineSink([&](const String& line) { sunk.push_back(line); });
  Answer({A::Ack(), A::Value(0x1C24, String("\x00\xC8", 2))});
  ASSERT_FALSE(comm.GetNmsValue(0x1C24).bIsEmpty());
  EXPECT_EQ(sunk, Log());
  comm.vSetLineSink({});
  comm.vClearLog();
  ASSERT_FALSE(comm.GetNmsValue(0x1C24).bIsEmpty());
  EXPECT_FALSE(Log().empty());
  EXPECT_EQ(sunk.size(), Log().size()) << "the second exchange went to the log alone";
}

TEST(CommunicatorLog, KeepsTheNewestThousandLines) {
  TVelorNmsCommunicator comm;
  for (int i = 0; i < 1005; ++i) comm.vAddLogLine(IntToStr(i));
  const auto log = comm.GetLog();
  ASSERT_EQ(log.Count(), 1000u);
  EXPECT_EQ(log[0], "5");
  EXPECT_EQ(log[999], "1004");
  EXPECT_TRUE(comm.GetNmsValue(1).bIsEmpty());  // no link: an empty result, nothing raised
}

// The serial port as the link: vSetCommPort switches it to NMS packets, and a cancel from
// another thread ends a wait on it at once.
class CommunicatorOnPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    comm.vSetCommPort(&port);
    port.SetComPort(tdGetComPortFromNumber(7));
    port.DisableEvents();
    port.Open();
    ASSERT_TRUE(port.bGetConnected());
  }
  void TearDown() override { port.Close(); }

  ScriptedDevice device;
  TCommPort port{nullptr};
  TVelorNmsCommunicator comm;
};

TEST_F(CommunicatorOnPortTest, AnExchangeGoesOverThePortInNmsPackets) {
  EXPECT_TRUE(port.bGetPacketMode());
  EXPECT_EQ(port.tdGetPacketModeType(), pmtVELOR_NMS);
  EXPECT_EQ(port.u16GetMaxPacketLen(), 1000);
  EXPECT_EQ(comm.pGetLink(), &port);
  device.vSetScript([](const String&) { return std::vector<String>{A::Ack(), A::Value(0x1C24, "ok")}; });
  EXPECT_EQ(comm.GetNmsValue(0x1C24).strGetString(), "ok");
  EXPECT_EQ(comm.tdGetLastWaitEnd(), TdLinkWait::lwANSWER);
}

TEST_F(CommunicatorOnPortTest, ACancelFromAnotherThreadEndsAWaitOnThePort) {
  device.vSetScript([](const String&) { return std::vector<String>{}; });
  comm.u8TimeOut = 44;
  auto exchange = std::async(std::launch::async, [&] { return comm.GetNmsValue(0x1C20); });
  ASSERT_TRUE(device.bWaitForRequests(1));
  comm.vCancel();
  ASSERT_EQ(exchange.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(exchange.get().bIsEmpty());
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoCANCELLED);
  EXPECT_EQ(comm.tdGetLastWaitEnd(), TdLinkWait::lwCANCELLED);
}

}  // namespace
