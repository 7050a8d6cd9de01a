// The session's transfer run on the in-process link and a manual clock: what a front end
// gets back (the outcome, the figures, the logs), the progress on the calling thread, a
// refusal, a cancel and a target the frame cannot carry.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "nms/session/TNmsSession.h"
#include "support/FakeNmsLink.h"
#include "support/NmsAnswerPackets.h"
#include "support/TempFolder.h"
#include "support/TestData.h"

namespace A = nms_answers;

namespace {

Uint16 Word(const String& bytes, std::size_t at) {
  return static_cast<Uint16>(static_cast<Uint8>(bytes[at]) << 8 | static_cast<Uint8>(bytes[at + 1]));
}
/// The NMS id of a request packet (header, DType, then GETVAL: id; SETVAL: length, id).
Uint16 RequestId(const String& r) { return Word(r, static_cast<Uint8>(r[8]) == 0x3A ? 9 : 10); }

class SessionTest : public ::testing::Test {
protected:
  SessionTest() {
    std::filesystem::create_directories(folder.Path() / "store");
    TSimOptions options;
    options.strStoreDir = folder / "store";
    options.u32MaxBlockSize = 249;
    link = std::make_unique<FakeNmsLink>(clock, options);
    session = std::make_unique<TNmsSession>(*link, clock);
    settings.strLocalFileName = folder / "fw.bin";
    settings.u16BlockSize = 100;
    WriteFileBytes(settings.strLocalFileName, content);
  }

  velor_test::TTempFolder folder;
  TManualClock clock;
  std::unique_ptr<FakeNmsLink> link;
  std::unique_ptr<TNmsSession> session;
  TdTransferSettings settings;
  const String content = velor_test::strTestData(1000);
};

TEST_F(SessionTest, ATransferReportsItsProgressOnTheCallingThreadAndEndsWithItsFiguresAndLogs) {
  const std::thread::id caller = std::this_thread::get_id();
  std::set<int> steps;
  int lastPercent = -1;
  int calls = 0;
  bool elsewhere = false;
  // The worker holds its second block until the callback has shown the blocks' step: on the
  // manual clock the whole run could otherwise end before the caller looks once.
  std::promise<void> shown;
  std::future<void> shownSeen = shown.get_future();
  bool shownSet = false;
  int blocks = 0;
  link->vSetHook([&](std::size_t, const String& r) {
    if (RequestId(r) == FT_FILE_BLOCK && ++blocks == 2) shownSeen.wait();
  });
  const TdTransferResult result = session->tdRunTransfer(settings, [&](const TdSessionProgress& p) {
    elsewhere |= std::this_thread::get_id() != caller;
    steps.insert(p.tdProgress.i32State);
    EXPECT_FALSE(p.strStep.empty());
    lastPercent = p.tdProgress.i32Percent;
    ++calls;
    if (p.tdProgress.i32State == 19 && !shownSet) {
      shownSet = true;
      shown.set_value();
    }
  });

  EXPECT_TRUE(result.tdOutcome.bTransferred());
  EXPECT_EQ(result.tdOutcome.i32ExitCode, EXIT_TRANSFERRED);
  EXPECT_EQ(result.tdOutcome.strReason, "");
  EXPECT_FALSE(result.bCancelled);
  EXPECT_FALSE(elsewhere) << "the progress callback runs on the thread that runs the transfer";
  EXPECT_TRUE(steps.count(19)) << "the blocks' step was shown";
  EXPECT_GT(calls, 0);
  EXPECT_GE(lastPercent, 0);
  EXPECT_EQ(result.u64FileSize, 1000u);
  EXPECT_EQ(result.u64BytesSent, 1000u);
  EXPECT_EQ(result.u32BlocksResent, 0u);
  EXPECT_GE(result.dSeconds, 0.0);
  EXPECT_NE(result.ExchangeLog.GetText().find("[NmsID=1.3100]"), String::npos);
  EXPECT_EQ(result.TrafficLog.Count(), 0u) << "a link is no port: it keeps no traffic log";
  EXPECT_EQ(ReadFileBytes(folder / "store/FW.BIN"), content);
}

TEST_F(SessionTest, ARefusalGivesTheDevicesAnswerAndNoHint) {
  link->vSetHook([this](std::size_t, const String& r) {
    if (RequestId(r) != FT_FILE_NAME) return;
    link->vSetScript([](const String& q) {
      const Uint8 cmd = static_cast<Uint8>(q[8]);
      return std::vector<String>{A::Ack(cmd), A::Error(cmd, 5)};
    });
  });
  const TdTransferResult result = session->tdRunTransfer(settings);

  EXPECT_EQ(result.tdOutcome.i32ExitCode, EXIT_TRANSFER_FAILED);
  EXPECT_EQ(result.tdOutcome.i32ErrorCode, 4010);
  EXPECT_EQ(result.tdOutcome.strReason.rfind("ERROR: File transfer failed! (4010: ", 0), 0u)
      << result.tdOutcome.strReason;
  EXPECT_EQ(result.tdOutcome.strRefusal, "The device refused FT_FILE_NAME (1.3100) with error code 5");
  EXPECT_EQ(result.tdOutcome.strHint, "");
  EXPECT_EQ(result.u64BytesSent, 0u);
}

// Cancel from another thread (the worker's, in the middle of the blocks) ends the transfer as
// an interruption does: 7010, and neither a refusal nor a hint, as the user asked for it.
TEST_F(SessionTest, CancelEndsTheTransferWith7010) {
  int blocks = 0;
  link->vSetHook([this, &blocks](std::size_t, const String& r) {
    if (RequestId(r) == FT_FILE_BLOCK && ++blocks == 3) session->vCancel();
  });
  const TdTransferResult cancelled = session->tdRunTransfer(settings);
  EXPECT_TRUE(cancelled.bCancelled);
  EXPECT_EQ(cancelled.tdOutcome.i32ExitCode, EXIT_TRANSFER_FAILED);
  EXPECT_EQ(cancelled.tdOutcome.i32ErrorCode, 7010);
  EXPECT_EQ(cancelled.tdOutcome.strRefusal, "");
  EXPECT_EQ(cancelled.tdOutcome.strHint, "");
  EXPECT_LT(cancelled.u64BytesSent, 1000u);
}

TEST_F(SessionTest, ATargetTheFrameCannotCarryIsRefusedBeforeAnythingIsSent) {
  const struct {
    Uint16 destination;
    Uint8 subUnit;
    Uint32 retries;
    const char* named;
  } cases[] = {
      {0, 16, 0, "subunit=16"},
      {0, 0, 11, "retries=11"},
      {0x2001, 1, 0, "daddr=8193"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    settings.tdTarget.u16DestinationAddress = c.destination;
    settings.tdTarget.u8SubUnit = c.subUnit;
    settings.tdTarget.u32Retries = c.retries;
    const TdTransferResult result = session->tdRunTransfer(settings);
    EXPECT_EQ(result.tdOutcome.i32ExitCode, EXIT_BAD_ARGUMENTS);
    EXPECT_NE(result.tdOutcome.strReason.find(c.named), String::npos) << result.tdOutcome.strReason;
    EXPECT_EQ(link->uRequestCount(), 0u);
  }
}

// A probe asks the largest block size once: the number when the device answers, its code
// when it refuses, and nothing sent for a target out of range.
TEST_F(SessionTest, AProbeGivesTheLargestBlockOrTheRefusal) {
  const TdProbeResult answered = session->tdProbe(settings.tdTarget);
  EXPECT_TRUE(answered.bAnswered);
  EXPECT_EQ(answered.u32LargestBlock, 249u);

  link->vSetScript([](const String& q) {
    const Uint8 cmd = static_cast<Uint8>(q[8]);
    return std::vector<String>{A::Ack(cmd), A::Error(cmd, 7)};
  });
  const TdProbeResult refused = session->tdProbe(settings.tdTarget);
  EXPECT_FALSE(refused.bAnswered);
  EXPECT_EQ(refused.tdOutcome, TdExchangeOutcome::eoREFUSED);
  EXPECT_EQ(refused.u16ErrorCode, 7);

  const std::size_t sent = link->uRequestCount();
  TdNmsTarget wrong;
  wrong.u8SubUnit = 16;
  const TdProbeResult bad = session->tdProbe(wrong);
  EXPECT_NE(bad.strBadTarget.find("subunit=16"), String::npos) << bad.strBadTarget;
  EXPECT_EQ(link->uRequestCount(), sent);
}

}  // namespace

namespace {

// A port text that names no port, or a rate the port cannot set, is refused with its reason:
// the session never falls back to the port it had before (COM1). A port that is named well
// but does not open is the port's failure, not the settings'.
TEST(SessionOpen, APortOrRateThatIsNoneIsRefusedWithItsReason) {
  const struct {
    const char* port;
    Uint32 rate;
    const char* reason;
    bool badSettings;
  } cases[] = {
      {"bogus://x", 115200, "bogus://x", true},
      {"relative/path", 115200, "relative/path", true},
      {"/dev/null", 12345, "12345", true},
      {"/dev/velor-no-such-port", 115200, "/dev/velor-no-such-port", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    TNmsSession session;
    TdLineSettings line;
    line.strPort = c.port;
    line.u32BaudRate = c.rate;
    TdLineOpenFailure failure;
    EXPECT_FALSE(session.bOpen(line, failure));
    EXPECT_EQ(failure.strReason, "ERROR: Cannot open comport!");
    EXPECT_NE(failure.strDetail.find(c.reason), String::npos) << failure.strDetail;
    EXPECT_EQ(failure.bBadSettings, c.badSettings);
    EXPECT_EQ(failure.tdPort.strPort.empty(), c.badSettings);
    ASSERT_NE(session.pGetPort(), nullptr);
    EXPECT_FALSE(session.pGetPort()->bGetConnected());
  }
}

}  // namespace
