// The answers the simulator gives: sequences by destination and FType, its own values,
// unknown ids, added value handlers, and frames it must ignore.
#include "SimTestSupport.h"

using namespace simtest;

namespace {

constexpr Uint16 kProbeReqId = 0x7000;

/// Sends a local read of MAX_BLOCK_SIZE with kProbeReqId and returns every answer that came
/// before the probe's own: what a request sent just before got, and nothing more.
std::vector<TAnswer> AnswersBeforeProbe(TSimTestClient& client) {
  client.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, kProbeReqId));
  std::vector<TAnswer> before;
  while (auto a = client.Next()) {
    if (a->u16ReqId == kProbeReqId) {
      auto value = client.Next();  // the probe's VALUE
      EXPECT_TRUE(value && value->u16ReqId == kProbeReqId);
      return before;
    }
    before.push_back(std::move(*a));
  }
  ADD_FAILURE() << "the probe got no answer";
  return before;
}

struct TSequenceCase {
  const char* label;
  Uint8 u8Command;
  Uint16 u16Dest;
  bool bFinalWanted;
  /// (command, AckType) of each answer, in order.
  std::vector<std::pair<Uint8, Uint8>> Expected;
};
// Rows register by their label, not by their bytes (which differ in every build).
void PrintTo(const TSequenceCase& row, std::ostream* os) { *os << row.label; }

class SimAnswerSequence : public SimFixture, public ::testing::WithParamInterface<TSequenceCase> {};

TEST_P(SimAnswerSequence, FollowsDestinationAndFType) {
  const TSequenceCase& tc = GetParam();
  Start();
  const Uint16 id = tc.u8Command == kNmsGetval ? MAX_BLOCK_SIZE : FT_FILE_NAME;
  const TValueString value = tc.u8Command == kNmsGetval ? TValueString() : TValueString("N.BIN");
  client.tpSendPacket(strRequest(tc.u8Command, id, value, tc.u16Dest, tc.bFinalWanted, 0x1234, 0x0042));
  const std::vector<TAnswer> answers = AnswersBeforeProbe(client);

  ASSERT_EQ(answers.size(), tc.Expected.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const TAnswer& a = answers[i];
    SCOPED_TRACE(i);
    EXPECT_TRUE(a.bCrcOk);
    EXPECT_EQ(a.u8Command, tc.Expected[i].first);
    EXPECT_EQ(a.u16ReqId, 0x1234);
    EXPECT_EQ(a.u16DestAddr, 0x0042);
    EXPECT_EQ(a.u16SrcAddr, tc.u16Dest);
    if (a.u8Command == kNmsAck) {
      EXPECT_EQ(a.u8AckCmd, tc.u8Command);
      EXPECT_EQ(a.u8AckType, tc.Expected[i].second);
    } else {
      EXPECT_EQ(a.u16NmsId, id);
      EXPECT_EQ(a.vstrValue, tc.u8Command == kNmsGetval ? TValueString(static_cast<Uint16>(249)) : value);
    }
  }
}

constexpr std::pair<Uint8, Uint8> kAck{kNmsAck, kSimAckReceived};
constexpr std::pair<Uint8, Uint8> kAckSent{kNmsAck, kNmsAckSent};
constexpr std::pair<Uint8, Uint8> kValue{kNmsValue, 0};

INSTANTIATE_TEST_SUITE_P(
    Requests, SimAnswerSequence,
    ::testing::Values(TSequenceCase{"ReadLocal", kNmsGetval, 0x0000, true, {kAck, kValue}},
                      TSequenceCase{"ReadRemote", kNmsGetval, 0x0005, true, {kAckSent, kValue}},
                      TSequenceCase{"ReadLocalSubUnit", kNmsGetval, 0x2000, true, {kAckSent, kValue}},
                      TSequenceCase{"WriteLocal", kNmsSetval, 0x0000, true, {kAck, kValue}},
                      TSequenceCase{"WriteRemote", kNmsSetval, 0x0005, true, {kAck, kAckSent, kValue}},
                      TSequenceCase{"WriteLocalNoValue", kNmsSetval, 0x0000, false, {kAck}},
                      TSequenceCase{"WriteRemoteNoValue", kNmsSetval, 0x0005, false, {kAck, kAckSent}}),
    [](const ::testing::TestParamInfo<TSequenceCase>& info) { return String(info.param.label); });

using SimAnswers = SimFixture;

TEST_F(SimAnswers, FileValuesAnswerTheirReadsAndRefuseWhatTheyCannotDo) {
  TSimOptions options = Options();
  options.u32MaxBlockSize = 70000;  // above 16 bits: sent in 4 bytes
  Start(options);
  auto value_of = [](const std::vector<TAnswer>& a) {
    return a.size() == 2 && a[1].u8Command == kNmsValue ? a[1].vstrValue : TValueString("<none>");
  };
  auto error_of = [](const std::vector<TAnswer>& a) {
    return a.size() == 2 && a[1].u8Command == kNmsError ? a[1].u16ErrorCode : 0xFFFF;
  };

  EXPECT_EQ(value_of(client.Exchange(kNmsGetval, MAX_BLOCK_SIZE)), U32Value(70000));
  // Bytes a cooked terminal would translate or swallow come back unchanged: CR, LF, XON,
  // XOFF, ^C, the start byte, NUL and 0xFF.
  const String raw_name("A\r\n\x11\x13\x03\x02\0\xFF", 9);
  EXPECT_EQ(value_of(client.Exchange(kNmsSetval, FT_FILE_NAME, raw_name)), TValueString(raw_name));
  EXPECT_EQ(value_of(client.Exchange(kNmsGetval, FT_FILE_NAME)), TValueString(raw_name));
  EXPECT_EQ(value_of(client.Exchange(kNmsSetval, FT_FILE_SIZE, U32Value(5))), U32Value(5));
  EXPECT_EQ(value_of(client.Exchange(kNmsGetval, FT_FILE_SIZE)), U32Value(5));

  EXPECT_EQ(error_of(client.Exchange(kNmsGetval, FT_FILE_BLOCK)), kSimErrorNotReadable);
  EXPECT_EQ(error_of(client.Exchange(kNmsSetval, FT_MISSING_BLOCKS, "\x01")), kSimErrorNotWritable);
  EXPECT_EQ(error_of(client.Exchange(kNmsSetval, FT_FILE_SIZE, "\x01\x02")), kSimErrorBadValue);
  EXPECT_EQ(error_of(client.Exchange(kNmsSetval, FT_FINALIZE, "\x02")), kSimErrorBadValue);
  // With 5 bytes announced in blocks of 2 there are blocks 0 to 2: block 3 and an overlong
  // block are refused.
  client.Exchange(kNmsSetval, FT_BLOCK_SIZE, TValueString(static_cast<Uint16>(2)));
  EXPECT_EQ(error_of(client.Exchange(kNmsSetval, FT_FILE_BLOCK,
                                     String("\0\0\0\x03"
                                            "ab",
                                            6))),
            kSimErrorBadValue);
  EXPECT_EQ(error_of(client.Exchange(kNmsSetval, FT_FILE_BLOCK,
                                     String("\0\0\0\x01"
                                            "abc",
                                            7))),
            kSimErrorBadValue);
  EXPECT_EQ(value_of(client.Exchange(kNmsGetval, FT_MISSING_BLOCKS)), TValueString(String("\0\0\0\x01\0\x02", 6)));
}

TEST_F(SimAnswers, UnknownIdGetsAnErrorAfterItsAcknowledgement) {
  Start();
  const auto read = client.Exchange(kNmsGetval, 0x0003);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].u8Command, kNmsAck);
  EXPECT_EQ(read[1].u8Command, kNmsError);
  EXPECT_EQ(read[1].u8ErrorCmd, kNmsGetval);
  EXPECT_EQ(read[1].u16ErrorCode, kSimErrorUnknownId);
  // A write that awaits no VALUE gets the error in place of the acknowledgement.
  client.tpSendPacket(strRequest(kNmsSetval, 0x1C23, "\x01", 0, false, 0x0500));
  const auto answers = AnswersBeforeProbe(client);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].u8Command, kNmsError);
  EXPECT_EQ(answers[0].u8ErrorCmd, kNmsSetval);
}

/// A stand-in for a table of device values: an id list at 0.3 and a broadcast at 1.3091.
class TListHandler : public TSimValueHandler {
public:
  bool bHandle(const TSimRequest& request, TSimReply& reply) override {
    if (request.u16NmsId == 0x0003) {
      reply = TSimReply::Value(String("\x1C\x1C\x00\x00", 4));
      return true;
    }
    if (request.u16NmsId == 0x1C13 && request.u8Command == kNmsSetval) {
      reply = TSimReply::Value(request.vstrValue);
      reply.vUnsolicited = {{0x1C1C, TValueString("A")}, {0x1C1D, TValueString("B")}};
      return true;
    }
    return false;
  }
};

TEST_F(SimAnswers, AddedValueHandlerAnswersWhatTheFileStoreDoesNotOwn) {
  TSimOptions options = Options();
  sim = std::make_unique<TNmsDeviceSimulator>(options);
  sim->vAddValueHandler(std::make_unique<TListHandler>());
  sim->vStart();
  ASSERT_TRUE(client.bOpen(sim->strGetLinkPath()));

  const auto list = client.Exchange(kNmsGetval, 0x0003, TValueString(), 0x0005);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].u8AckType, kNmsAckSent);
  EXPECT_EQ(list[1].vstrValue, TValueString(String("\x1C\x1C\x00\x00", 4)));

  const auto broadcast = client.Exchange(kNmsSetval, 0x1C13, "\x01");
  ASSERT_EQ(broadcast.size(), 2u);
  EXPECT_EQ(broadcast[1].u8Command, kNmsValue);
  for (const auto& [id, value] : {std::pair<Uint16, const char*>{0x1C1C, "A"}, {0x1C1D, "B"}}) {
    const auto a = client.Next();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->u8Command, kNmsValue);
    EXPECT_EQ(a->u16NmsId, id);
    EXPECT_EQ(a->vstrValue, TValueString(value));
  }
  // The file store still owns its values.
  EXPECT_EQ(client.Exchange(kNmsGetval, MAX_BLOCK_SIZE).back().vstrValue, TValueString(static_cast<Uint16>(249)));
}

TEST_F(SimAnswers, FramesWithBadCrcOrNoRequestInsideAreIgnoredAndCounted) {
  Start();
  String bad = strBuildNmsFrame(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 0, true, 1));
  bad.back() = static_cast<char>(bad.back() ^ 0x01);
  client.tpSendRaw("noise" + bad);
  // A GETVAL with a payload of the wrong size, and an ACK (which a device never gets).
  client.tpSendPacket(strRequest(kNmsGetval, 1, TValueString(), 0, true, 2) + "x");
  client.tpSendPacket(String(8, '\0') + String("\x22\x3A\x01", 3));
  EXPECT_TRUE(AnswersBeforeProbe(client).empty());
  const TSimCounters c = sim->Counters();
  EXPECT_EQ(c.u64CrcErrors, 1u);
  EXPECT_EQ(c.u64Malformed, 2u);
  EXPECT_EQ(c.u64Requests, 1u);  // the probe
}

}  // namespace
