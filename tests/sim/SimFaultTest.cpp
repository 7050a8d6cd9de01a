// Each fault option, shown to a client; the missing-block cycles that succeed or fail by
// the loss options; the line-rate emulation.
#include "SimTestSupport.h"

using namespace simtest;
using namespace std::chrono_literals;

namespace {

// A request id used by none of this file's other requests, so the first answer carrying it marks
// the end of everything answered before the probe.
constexpr Uint16 kProbeReqId = 0x7000;

/// Everything answered before the answers of a local read sent now with kProbeReqId.
std::vector<TAnswer> AnswersBeforeProbe(TSimTestClient& client) {
  // Answers come back in request order, so every answer to a request sent earlier arrives ahead of
  // the probe's own. The loop returns at the probe's first answer, and any later answer to the
  // probe is left unread here.
  client.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, kProbeReqId));
  std::vector<TAnswer> before;
  while (auto a = client.Next()) {
    if (a->u16ReqId == kProbeReqId) return before;
    before.push_back(std::move(*a));
  }
  // Reached only when Next yields nothing before an answer with the probe id shows up; the answers
  // gathered so far are still returned.
  ADD_FAILURE() << "the probe got no answer";
  return before;
}

/// Announces 300 bytes in blocks of 100.
void Announce(TSimTestClient& c) {
  // The name comes first, then the block size, then the size: 300 bytes in blocks of 100 gives
  // blocks 0, 1 and 2, which the block cases below send.
  c.Exchange(kNmsSetval, FT_FILE_NAME, "F.BIN");
  c.Exchange(kNmsSetval, FT_BLOCK_SIZE, TValueString(static_cast<Uint16>(100)));
  c.Exchange(kNmsSetval, FT_FILE_SIZE, U32Value(300));
}

// Two zero bytes and the TValueString encoding of n lead the value, followed by 100 bytes of data,
// which matches the block size Announce sets.
String BlockValue(Uint16 n) { return String("\0\0", 2) + TValueString(n).strGetString() + String(100, 'x'); }

// A local write that wants no VALUE, sent without reading any answer. This lets several blocks be
// in flight at once; the caller collects their answers later, usually through AnswersBeforeProbe.
void SendBlockNoWait(TSimTestClient& c, Uint16 n, Uint16 req_id) {
  c.tpSendPacket(strRequest(kNmsSetval, FT_FILE_BLOCK, BlockValue(n), 0, false, req_id));
}

// Reads the missing list as big-endian 16-bit numbers: the bytes 00 00 00 01 00 02 give {0, 1, 2}.
std::vector<Uint16> MissingBlocks(TSimTestClient& c) {
  const auto a = c.Exchange(kNmsGetval, FT_MISSING_BLOCKS);
  std::vector<Uint16> list;
  // Anything other than an ACK plus a VALUE yields {0xFFFF}, a list no case expects, so an error
  // answer fails the comparison instead of passing as an empty list.
  if (a.size() != 2) return {0xFFFF};
  const String& s = a[1].vstrValue.strGetString();
  // Stepping in pairs while i + 1 < size drops an odd trailing byte instead of reading past the
  // end.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    list.push_back(static_cast<Uint16>(static_cast<Uint8>(s[i]) << 8 | static_cast<Uint8>(s[i + 1])));
  return list;
}

// setup edits the fault options before the simulator starts; check then drives the running
// simulator through the client and may read its counters.
struct TFaultCase {
  const char* label;
  std::function<void(TSimFaultOptions&)> setup;
  std::function<void(TSimTestClient&, TNmsDeviceSimulator&)> check;
};
// Rows register by their label, not by their bytes (which differ in every build).
void PrintTo(const TFaultCase& row, std::ostream* os) { *os << row.label; }

class SimFault : public SimFixture, public ::testing::WithParamInterface<TFaultCase> {};

// setup must run on the options before Start receives them.
TEST_P(SimFault, ShowsItselfToTheClient) {
  TSimOptions options = Options();
  GetParam().setup(options.Faults);
  Start(options);
  GetParam().check(client, *sim);
}

// The name generator turns each label into the test's name, so labels must stay unique and fit
// gtest's naming rules.
INSTANTIATE_TEST_SUITE_P(
    Options, SimFault,
    ::testing::Values(
        TFaultCase{"SilentId", [](TSimFaultOptions& f) { f.SilentIds = {FT_MISSING_BLOCKS}; },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     // Request id 1 differs from the probe's id; the empty result shows the
                     // silenced read got neither an ACK nor any later answer.
                     c.tpSendPacket(strRequest(kNmsGetval, FT_MISSING_BLOCKS, TValueString(), 0, true, 1));
                     EXPECT_TRUE(AnswersBeforeProbe(c).empty());
                     EXPECT_EQ(sim.Counters().u64Silenced, 1u);
                   }},
        TFaultCase{"ErrorAnswer",
                   [](TSimFaultOptions& f) {
                     // Maps FT_FILE_SIZE to error code 5. The checks show the ERROR taking the
                     // VALUE's place after the acknowledgement, both for a local write and for a
                     // read forwarded to 0x0009.
                     f.ErrorIds = {{FT_FILE_SIZE, 5}};
                   },
                   [](TSimTestClient& c, TNmsDeviceSimulator&) {
                     const auto local = c.Exchange(kNmsSetval, FT_FILE_SIZE, U32Value(1));
                     ASSERT_EQ(local.size(), 2u);
                     EXPECT_EQ(local[0].u8Command, kNmsAck);
                     EXPECT_EQ(local[1].u8Command, kNmsError);
                     EXPECT_EQ(local[1].u16ErrorCode, 5);
                     EXPECT_EQ(local[1].u8ErrorCmd, kNmsSetval);
                     const auto remote = c.Exchange(kNmsGetval, FT_FILE_SIZE, TValueString(), 0x0009);
                     ASSERT_EQ(remote.size(), 2u);
                     EXPECT_EQ(remote[0].u8AckType, kNmsAckSent);
                     EXPECT_EQ(remote[1].u16ErrorCode, 5);
                   }},
        TFaultCase{"LostBlockIsAcknowledgedAndListedMissing", [](TSimFaultOptions& f) { f.LoseBlocks = {1}; },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     Announce(c);
                     for (Uint16 n = 0; n < 3; ++n) {
                       // With dest 0 and no VALUE wanted, each block gets exactly one answer, the
                       // ACK, whether it is lost or not.
                       const auto a = c.Exchange(kNmsSetval, FT_FILE_BLOCK, BlockValue(n), 0, false);
                       ASSERT_EQ(a.size(), 1u);
                       EXPECT_EQ(a[0].u8Command, kNmsAck);
                     }
                     // Block 1 was acknowledged but never stored, so it is the only block listed.
                     EXPECT_EQ(MissingBlocks(c), std::vector<Uint16>{1});
                     EXPECT_EQ(sim.Counters().u64BlocksLost, 1u);
                   }},
        TFaultCase{"DroppedAck", [](TSimFaultOptions& f) { f.DropAckBlocks = {1}; },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     Announce(c);
                     SendBlockNoWait(c, 0, 0x10);
                     SendBlockNoWait(c, 1, 0x12);
                     SendBlockNoWait(c, 2, 0x14);
                     // Three blocks went out with ids 0x10, 0x12 and 0x14. Only block 1's ACK is
                     // dropped, so two answers remain, in sending order.
                     const auto answers = AnswersBeforeProbe(c);
                     ASSERT_EQ(answers.size(), 2u);
                     EXPECT_EQ(answers[0].u16ReqId, 0x10);
                     EXPECT_EQ(answers[1].u16ReqId, 0x14);
                     EXPECT_TRUE(MissingBlocks(c).empty());  // the block itself arrived
                     EXPECT_EQ(sim.Counters().u64AcksDropped, 1u);
                   }},
        TFaultCase{"CorruptedCrcCount", [](TSimFaultOptions& f) { f.u32CorruptCount = 1; },
                   [](TSimTestClient& c, TNmsDeviceSimulator&) {
                     // A count of 1 corrupts only the first answer, the ACK; the VALUE after it is
                     // intact.
                     const auto a = c.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
                     ASSERT_EQ(a.size(), 2u);
                     EXPECT_FALSE(a[0].bCrcOk);
                     EXPECT_TRUE(a[1].bCrcOk);
                   }},
        TFaultCase{"CorruptedCrcShare", [](TSimFaultOptions& f) { f.dCorruptFraction = 1.0; },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     // A share of 1.0 corrupts every answer, so both the ACK and the VALUE fail
                     // their check and the counter reaches 2.
                     const auto a = c.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
                     ASSERT_EQ(a.size(), 2u);
                     EXPECT_FALSE(a[0].bCrcOk);
                     EXPECT_FALSE(a[1].bCrcOk);
                     EXPECT_EQ(sim.Counters().u64AnswersCorrupted, 2u);
                   }},
        TFaultCase{"GarbageBeforeEachFrame", [](TSimFaultOptions& f) { f.u32GarbageBytes = 7; },
                   [](TSimTestClient& c, TNmsDeviceSimulator&) {
                     const auto a = c.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
                     ASSERT_EQ(a.size(), 2u);  // the assembler skips the garbage
                     EXPECT_TRUE(a[0].bCrcOk && a[1].bCrcOk);
                     // 7 bytes, the ACK frame (16 bytes), 7 bytes, the VALUE frame (19 bytes).
                     const String& raw = c.strRaw;
                     // 7 + 16 + 7 + 19 = 49 bytes. The ACK frame begins at offset 7 and the VALUE
                     // frame at 7 + 16 + 7 = 30, and each starts with the start byte.
                     ASSERT_EQ(raw.size(), 7u + 16u + 7u + 19u);
                     EXPECT_EQ(raw[7], '\x02');
                     EXPECT_EQ(raw[30], '\x02');
                   }},
        TFaultCase{"CorruptedCrcEveryNth", [](TSimFaultOptions& f) { f.u32CorruptEvery = 3; },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     auto a = c.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
                     const auto b = c.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
                     const auto d = c.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
                     a.insert(a.end(), b.begin(), b.end());
                     a.insert(a.end(), d.begin(), d.end());
                     ASSERT_EQ(a.size(), 6u);
                     // The answers of all three exchanges are counted together. With every 3rd
                     // answer corrupted, indices 2 and 5 fail, because (i + 1) % 3 is 0 only
                     // there.
                     for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].bCrcOk, (i + 1) % 3 != 0) << i;
                     EXPECT_EQ(sim.Counters().u64AnswersCorrupted, 2u);
                   }},
        TFaultCase{"LoneStartByteBeforeEveryNthAnswer", [](TSimFaultOptions& f) { f.u32StrayStartEvery = 2; },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     const auto a = c.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
                     ASSERT_EQ(a.size(), 2u);  // the answer behind the noise byte is whole
                     EXPECT_TRUE(a[0].bCrcOk && a[1].bCrcOk);
                     // The ACK frame (16 bytes), the lone start byte, the VALUE frame (19 bytes).
                     ASSERT_EQ(c.strRaw.size(), 16u + 1u + 19u);
                     // The stray byte goes before the 2nd answer, so offset 16 holds it and offset
                     // 17 holds the VALUE frame's own start byte.
                     EXPECT_EQ(c.strRaw.substr(16, 2), "\x02\x02");
                     EXPECT_EQ(sim.Counters().u64StrayStarts, 1u);
                   }},
        TFaultCase{"DelayedAnswers", [](TSimFaultOptions& f) { f.u32DelayMs = 60; },
                   [](TSimTestClient& c, TNmsDeviceSimulator&) {
                     const auto t0 = c.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, 1));
                     const auto ack = c.Next();
                     const auto value = c.Next();
                     ASSERT_TRUE(ack && value);
                     // The delay is added before each answer in turn: the ACK comes at least 60 ms
                     // after the request and the VALUE at least 120 ms after it.
                     EXPECT_GE(ack->tpArrived - t0, 60ms);
                     EXPECT_GE(value->tpArrived - t0, 120ms);
                   }},
        // Every 2nd request is answered 300 ms late; a request sent meanwhile is answered
        // after it, in order, so the late answers reach a client that moved on.
        TFaultCase{"LateEveryNthRequestKeepsTheLineInOrder",
                   [](TSimFaultOptions& f) {
                     f.u32LateEvery = 2;
                     f.u32LateMs = 300;
                   },
                   [](TSimTestClient& c, TNmsDeviceSimulator&) {
                     // Requests 1, 2 and 3 go out back to back; the 2nd, the FT_MISSING_BLOCKS
                     // read, is the late one.
                     c.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, 1));
                     const auto t2 =
                         c.tpSendPacket(strRequest(kNmsGetval, FT_MISSING_BLOCKS, TValueString(), 0, true, 2));
                     c.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, 3));
                     std::vector<TAnswer> answers;
                     for (int i = 0; i < 6; ++i) {
                       auto a = c.Next();
                       ASSERT_TRUE(a.has_value()) << i;
                       answers.push_back(std::move(*a));
                     }
                     // Each request gets two answers, in request order: indices 0-1 carry id 1,
                     // indices 2-3 id 2 and indices 4-5 id 3, so i / 2 + 1 gives the id.
                     for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].u16ReqId, i / 2 + 1) << i;
                     // From index 2 on, every answer waits behind the late request 2 and arrives
                     // 300 ms or more after t2, including the answers to the punctual request 3.
                     for (std::size_t i = 2; i < answers.size(); ++i) EXPECT_GE(answers[i].tpArrived - t2, 300ms) << i;
                     // The 4th request is late again.
                     const auto t4 = c.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, 4));
                     // Request 4 is the next 2nd request in the count, so it is answered late too;
                     // only its first answer is read.
                     const auto late = c.Next();
                     ASSERT_TRUE(late.has_value());
                     EXPECT_EQ(late->u16ReqId, 4);
                     EXPECT_GE(late->tpArrived - t4, 300ms);
                   }},
        TFaultCase{"HeldBlockWaitsForTheReleaseThenAllFollowInOrder",
                   [](TSimFaultOptions& f) {
                     f.bHoldBlock = true;
                     f.u16HoldBlock = 1;
                   },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     Announce(c);
                     // Block 0 comes before the held block and is answered at once.
                     ASSERT_EQ(c.Exchange(kNmsSetval, FT_FILE_BLOCK, BlockValue(0), 0, false).size(), 1u);
                     SendBlockNoWait(c, 1, 0x10);
                     SendBlockNoWait(c, 2, 0x12);
                     // Until this release, blocks 1 and 2 are both unanswered; after it, their
                     // ACKs come out in sending order.
                     sim.vReleaseHold();
                     const auto answers = AnswersBeforeProbe(c);
                     ASSERT_EQ(answers.size(), 2u);
                     EXPECT_EQ(answers[0].u16ReqId, 0x10);
                     EXPECT_EQ(answers[1].u16ReqId, 0x12);
                     // Only the first frame of the block is held.
                     EXPECT_EQ(c.Exchange(kNmsSetval, FT_FILE_BLOCK, BlockValue(1), 0, false).size(), 1u);
                   }},
        TFaultCase{"ReleaseBeforeTheHeldBlockHoldsNothing",
                   [](TSimFaultOptions& f) {
                     f.bHoldBlock = true;
                     f.u16HoldBlock = 1;
                   },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     // A release given before block 1 arrives leaves nothing to hold, so all three
                     // blocks below are answered without another release.
                     sim.vReleaseHold();
                     Announce(c);
                     for (Uint16 n = 0; n < 3; ++n)
                       EXPECT_EQ(c.Exchange(kNmsSetval, FT_FILE_BLOCK, BlockValue(n), 0, false).size(), 1u) << n;
                   }},
        TFaultCase{"HangUpAfterBlocks", [](TSimFaultOptions& f) { f.u32HangupAfterBlocks = 2; },
                   [](TSimTestClient& c, TNmsDeviceSimulator& sim) {
                     Announce(c);
                     // Both blocks are acknowledged; the hang-up comes with the next frame.
                     for (Uint16 n = 0; n < 2; ++n)
                       ASSERT_EQ(c.Exchange(kNmsSetval, FT_FILE_BLOCK, BlockValue(n), 0, false).size(), 1u);
                     // The third block's frame is what brings the hang-up, so no answer is awaited
                     // for it.
                     SendBlockNoWait(c, 2, 0x20);
                     EXPECT_TRUE(c.bWaitHangUp());
                     // After the hang-up the simulator's run ends within kDeadline, it reports
                     // that it hung up, and its link path is no longer a symlink.
                     EXPECT_TRUE(sim.bWaitFinished(kDeadline));
                     EXPECT_TRUE(sim.bHungUp());
                     EXPECT_FALSE(std::filesystem::is_symlink(sim.strGetLinkPath()));
                   }}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return String(info.param.label); });

// ---------------------------------------------------------------------------------------
// Missing-block cycles: the client asks at most three times, so a block lost on its first
// three sendings still arrives, one lost four times (or always) does not.

struct TLossCase {
  const char* label;
  std::function<void(TSimFaultOptions&)> setup;
  // uFileSize and u16BlockSize fix the block count: 1000 / 100 gives blocks 0 to 9, and 200 / 1
  // gives 200 blocks.
  std::size_t uFileSize;
  Uint16 u16BlockSize;
  bool bStored;
  // One list for each missing-block answer the client got during the transfer, in order.
  std::vector<std::vector<Uint16>> MissingLists;
};
// Rows register by their label, not by their bytes (which differ in every build).
void PrintTo(const TLossCase& row, std::ostream* os) { *os << row.label; }

class SimLossCycles : public SimFixture, public ::testing::WithParamInterface<TLossCase> {};

TEST_P(SimLossCycles, SucceedOrFailByHowOftenABlockIsLost) {
  const TLossCase& tc = GetParam();
  TSimOptions options = Options();
  tc.setup(options.Faults);
  Start(options);
  TTransferPlan plan;
  plan.strData = strTestData(tc.uFileSize);
  plan.u16BlockSize = tc.u16BlockSize;
  const TTransferOutcome out = RunTransfer(client, plan);
  // Every row, stored or not, expects RunTransfer to return no failure string; whether the file
  // arrived is judged by the simulator's single verdict.
  EXPECT_EQ(out.strFailure, "");
  EXPECT_EQ(out.MissingLists, tc.MissingLists);
  const auto verdicts = sim->vGetVerdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  // A mismatch prints strLine to show the simulator's own account of the transfer.
  EXPECT_EQ(verdicts[0].bStored, tc.bStored) << verdicts[0].strLine;
}

// The range is half-open: Range(0, 120) holds 0 to 119, which is 120 numbers.
std::vector<Uint16> Range(Uint16 from, Uint16 to) {
  std::vector<Uint16> r;
  for (Uint16 n = from; n < to; ++n) r.push_back(n);
  return r;
}

const std::vector<Uint16> kLost{1, 3};

INSTANTIATE_TEST_SUITE_P(Passes, SimLossCycles,
                         ::testing::Values(TLossCase{"FirstPassOnly",
                                                     [](TSimFaultOptions& f) {
                                                       f.LoseBlocks = {1, 3};
                                                       // The blocks are lost on their first sending only:
                                                       // one missing list, and the resent blocks then
                                                       // arrive.
                                                       f.u32LosePasses = 1;
                                                     },
                                                     1000,
                                                     100,
                                                     true,
                                                     {kLost}},
                                           TLossCase{"ThreePasses",
                                                     [](TSimFaultOptions& f) {
                                                       f.LoseBlocks = {1, 3};
                                                       // The blocks are lost on three sendings: three
                                                       // missing lists, and the resend after the third list
                                                       // arrives.
                                                       f.u32LosePasses = 3;
                                                     },
                                                     1000,
                                                     100,
                                                     true,
                                                     {kLost, kLost, kLost}},
                                           TLossCase{"FourPasses",
                                                     [](TSimFaultOptions& f) {
                                                       f.LoseBlocks = {1, 3};
                                                       // A fourth loss outlasts the client's cycles: the
                                                       // same three lists appear, and the file is not
                                                       // stored.
                                                       f.u32LosePasses = 4;
                                                     },
                                                     1000,
                                                     100,
                                                     false,
                                                     {kLost, kLost, kLost}},
                                           TLossCase{"EverySending",
                                                     [](TSimFaultOptions& f) {
                                                       // No pass limit is set; the expected lists and the
                                                       // verdict show the blocks lost on every sending.
                                                       f.LoseBlocks = {1, 3};
                                                     },
                                                     1000,
                                                     100,
                                                     false,
                                                     {kLost, kLost, kLost}},
                                           // Every block lost once: the list comes in answers of at most 120 numbers.
                                           TLossCase{"WholeShareFirstPass",
                                                     [](TSimFaultOptions& f) {
                                                       // Each of the 200 one-byte blocks is lost once. The
                                                       // first list holds blocks 0 to 119 and the second
                                                       // holds 120 to 199.
                                                       f.dLoseFraction = 1.0;
                                                       f.u32LosePasses = 1;
                                                     },
                                                     200,
                                                     1,
                                                     true,
                                                     {Range(0, 120), Range(120, 200)}}),
                         [](const ::testing::TestParamInfo<TLossCase>& info) { return String(info.param.label); });

// Two TSimFaults built from identical seeded options must make identical choices, checked as one
// trace string.
TEST(SimFaultChoices, RepeatWithTheSameSeed) {
  TSimFaultOptions options;
  options.bSeedGiven = true;
  options.u32Seed = 42;
  options.dLoseFraction = 0.3;
  options.dCorruptFraction = 0.5;
  options.u32GarbageBytes = 4096;
  auto run = [&options] {
    TSimFaults faults(options);
    String trace;
    // The trace holds 200 loss choices, then 50 corruption choices, then the garbage bytes, so
    // substr(250) is the garbage alone.
    for (Uint16 n = 0; n < 200; ++n) trace += faults.bLoseBlock(n) ? 'L' : '.';
    for (int i = 0; i < 50; ++i) trace += faults.bCorruptNextAnswer() ? 'C' : '.';
    return trace + faults.strGarbage();
  };
  const String first = run();
  EXPECT_EQ(run(), first);
  // Only the first 200 characters of the trace are loss choices.
  const auto lost = std::count(first.begin(), first.begin() + 200, 'L');
  EXPECT_GT(lost, 20);  // about 60 of 200
  EXPECT_LT(lost, 120);
  // Noise knows no framing: the start byte is among the garbage bytes too.
  EXPECT_NE(first.substr(250).find('\x02'), String::npos);
}

// ---------------------------------------------------------------------------------------

using SimLineRate = SimFixture;

TEST_F(SimLineRate, AnswersComeNoSoonerThanTheirWireTime) {
  TSimOptions options = Options();
  options.u32BaudRate = 9600;
  Start(options);
  // Request 16 bytes, ACK 16 bytes, VALUE 19 bytes; 10 bits a byte at 9600 bit/s.
  auto wire = [](int bytes) {
    // Multiplying before dividing keeps the result in whole nanoseconds. For 32 bytes, 320 bits at
    // 9600 bit/s come to about 33.3 ms.
    return std::chrono::nanoseconds(static_cast<long long>(bytes) * 10 * 1000000000LL / 9600);
  };
  const auto t0 = client.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, 1));
  const auto ack = client.Next();
  const auto value = client.Next();
  ASSERT_TRUE(ack && value);
  EXPECT_GE(ack->tpArrived - t0, wire(16 + 16));
  // 16 + 16 + 19 = 51 bytes, which is about 53.1 ms.
  EXPECT_GE(value->tpArrived - t0, wire(16 + 16 + 19));

  // A block of 249 bytes: its own wire time delays the acknowledgement.
  const String block = String(4, '\0') + String(249, 'b');
  const auto t1 = client.tpSendPacket(strRequest(kNmsSetval, FT_FILE_BLOCK, block, 0, false, 3));
  const auto block_ack = client.Next();
  ASSERT_TRUE(block_ack.has_value());
  // The block value is 4 + 249 = 253 bytes. With the request's other frame bytes and the 16-byte
  // ACK, the total is 286 bytes, about 297.9 ms.
  EXPECT_GE(block_ack->tpArrived - t1, wire(3 + 8 + 4 + 253 + 2 + 16));
}

// --delay-id: a device that takes its time over one value starts its answers that much later.
TEST_F(SimLineRate, DelayedIdIsAnsweredNoSoonerThanItsDelay) {
  TSimOptions options = Options();
  // Only FT_MISSING_BLOCKS is delayed, by 300 ms, and only the ACK's timing is checked below.
  options.Faults.DelayIds[FT_MISSING_BLOCKS] = 300;
  Start(options);
  const auto t0 = client.tpSendPacket(strRequest(kNmsGetval, FT_MISSING_BLOCKS, TValueString(), 0, true, 1));
  const auto ack = client.Next();
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->u8Command, kNmsAck);
  // The first answer, the ACK, is already held back for the full 300 ms.
  EXPECT_GE(ack->tpArrived - t0, std::chrono::milliseconds(300));
}

}  // namespace
