// The payload records on their own: initial state, fields, what they write out.
#include "PacketTestSupport.h"
#include "nms/packets/TVelorNmsPacketFrameData.h"

namespace {

using NmsPayload = MessageCapture;

// Default construction leaves each record in its reset form: the type byte followed by zeroed
// fields and no value bytes.
TEST_F(NmsPayload, RecordsStartWithTheirCommandCode) {
  const TVelorNmsPacketFrameData d;
  EXPECT_EQ(d.GetVal.vstrGetDataStr().strGetString(), Bytes({0x3A, 0, 0}));
  EXPECT_EQ(d.MultiBuild.vstrGetDataStr().strGetString(), Bytes({0x3A, 0, 0}));
  // SetVal reads 0x02 even when empty because its DataLength counts the two NmsId bytes along with
  // the value, the same 0x02 the modulo test gives for zero value bytes.
  EXPECT_EQ(d.SetVal.vstrGetDataStr().strGetString(), Bytes({0x45, 0x02, 0, 0}));
  EXPECT_EQ(d.Value.vstrGetDataStr().strGetString(), Bytes({0x4D, 0, 0, 0}));
  EXPECT_EQ(d.Error.vstrGetDataStr().strGetString(), Bytes({0x2B, 0, 0, 0}));
  EXPECT_EQ(d.Ack.vstrGetDataStr().strGetString(), Bytes({0x22, 0, 0}));
}

TEST_F(NmsPayload, FieldsOfAcceptedPayloads) {
  TVelorNmsPacketFrameData d;
  d.Ack.vSetDataStr(Bytes({0x22, 0x45, 0x02}));
  EXPECT_EQ(d.Ack.u8GetDType(), 0x22);
  EXPECT_EQ(d.Ack.u8GetAckCmd(), 0x45);
  EXPECT_EQ(d.Ack.u8GetAckType(), 2);

  d.Error.vSetDataStr(Bytes({0x2B, 0x45, 0x01, 0x02}));
  EXPECT_EQ(d.Error.u8GetDType(), 0x2B);
  EXPECT_EQ(d.Error.u8GetErrorCmd(), 0x45);
  // The error code is read high byte first, so 0x01, 0x02 gives 0x0102 = 258.
  EXPECT_EQ(d.Error.u16GetErrorCode(), 258);

  // The received length byte 0x09 is not kept. The written form carries 0x04, two ID bytes plus
  // two value bytes, so SetVal derives DataLength from its fields.
  d.SetVal.vSetDataStr(Bytes({0x45, 0x09, 0x1C, 0x1D, 0x41, 0x42}));
  EXPECT_EQ(d.SetVal.u16GetNmsId(), 0x1C1D);
  EXPECT_EQ(d.SetVal.vstrGetValueData().strGetString(), "AB");
  EXPECT_EQ(d.SetVal.vstrGetDataStr().strGetString(), Bytes({0x45, 0x04, 0x1C, 0x1D, 0x41, 0x42}));

  // Unlike SetVal, Value keeps the length byte it was given, 3 here, although the ID and value
  // take five bytes.
  d.Value.vSetDataStr(Bytes({0x4D, 0x03, 0x1C, 0x1C, 0x01, 0x02, 0x03}));
  EXPECT_EQ(d.Value.u8GetDType(), 0x4D);
  EXPECT_EQ(d.Value.u8GetDataLength(), 3);
  EXPECT_EQ(d.Value.u16GetNmsId(), 0x1C1C);
  EXPECT_EQ(d.Value.vstrGetValueData().strGetString(), Bytes({1, 2, 3}));
  EXPECT_TRUE(messages.empty());
}

// DataLength is (2 + value bytes) modulo 256. 253 gives 255 = 0xFF, 254 gives 256, which wraps to
// 0x00, and 300 gives 302 - 256 = 46 = 0x2E. Each record is the type, length and two ID bytes plus
// the value.
TEST_F(NmsPayload, SetValDataLengthCountsIdAndValueModulo256) {
  struct Case {
    std::size_t valueBytes;
    Uint8 dataLength;
  };
  const Case cases[] = {{0, 0x02}, {2, 0x04}, {253, 0xFF}, {254, 0x00}, {300, 0x2E}};
  for (const Case& c : cases) {
    TVelorNmsPacketSetVal s;
    s.vSetNmsId(0x1C1D);
    s.vSetValueData(String(c.valueBytes, 'v'));
    const String bytes = s.vstrGetDataStr().strGetString();
    EXPECT_EQ(bytes.size(), c.valueBytes + 4);
    EXPECT_EQ(static_cast<Uint8>(bytes[1]), c.dataLength) << c.valueBytes;
    EXPECT_EQ(s.u8GetDataLength(), c.dataLength);
    EXPECT_NE(s.strGetText().find("[DataLength=" + TValueString(c.dataLength).strGetHexText() + "]"), String::npos);
  }
}

TEST_F(NmsPayload, SetValRefusesFourBytesAndStaysReset) {
  TVelorNmsPacketSetVal s;
  // The fields are made non-default first, so the refusal can be seen to reset them rather than
  // keep ID 0x1111 and "old".
  s.vSetNmsId(0x1111);
  s.vSetValueData("old");
  // A four-byte string is refused. The record is left in its reset form, and one message is logged
  // with the class, method, reason and the bytes as hex escapes.
  s.vSetDataStr(Bytes({0x45, 0x02, 0x1C, 0x1D}));
  EXPECT_EQ(s.vstrGetDataStr().strGetString(), Bytes({0x45, 0x02, 0, 0}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "EXCEPTION ERROR >> TVelorNmsPacketSetVal >> vSetDataStr >> 'Invalid data string!' >> [\\45\\02\\1C\\1D]");
}

// VALUE takes its fields from the front and does not reset itself: missing DType and
// DataLength bytes keep what was there, a missing NmsID reads as 0.
TEST_F(NmsPayload, ValueKeepsFieldsItGetsNoBytesFor) {
  struct Case {
    String bytes;
    String expected;  // vstrGetDataStr afterwards, starting from 4D 09 12 34 AA
  };
  const Case cases[] = {
      {"", Bytes({0x4D, 0x09, 0, 0})},
      {Bytes({0x50}), Bytes({0x50, 0x09, 0, 0})},
      {Bytes({0x50, 0x01}), Bytes({0x50, 0x01, 0, 0})},
      {Bytes({0x50, 0x01, 0x1C}), Bytes({0x50, 0x01, 0, 0x1C})},
      {Bytes({0x50, 0x01, 0x1C, 0x1C}), Bytes({0x50, 0x01, 0x1C, 0x1C})},
  };
  for (const Case& c : cases) {
    TVelorNmsPacketValue v;
    // Each case starts from the same full record, so the fields that shorter input leaves alone
    // show up. A lone ID byte becomes the low byte, so 50 01 1C writes 00 1C.
    v.vSetDataStr(Bytes({0x4D, 0x09, 0x12, 0x34, 0xAA}));
    v.vSetDataStr(c.bytes);
    EXPECT_EQ(HexEscape(v.vstrGetDataStr().strGetString()), HexEscape(c.expected)) << HexEscape(c.bytes);
    // The value byte AA of the first record never survives, even though no reset happens.
    EXPECT_TRUE(v.vstrGetValueData().bIsEmpty());
  }
  TVelorNmsPacketValue v;
  v.vSetDataStr(Bytes({0x4D, 0x09, 0x12, 0x34, 0xAA}));
  v.vReset();
  EXPECT_EQ(v.vstrGetDataStr().strGetString(), Bytes({0x4D, 0, 0, 0}));
  EXPECT_TRUE(messages.empty());
}

// The static builders compute the length byte themselves: a three-byte value gives 2 + 3 = 5, an
// empty one gives 2. The error code is written high byte first.
TEST_F(NmsPayload, BuildersGiveTheBytesADeviceSends) {
  EXPECT_EQ(TVelorNmsPacketAck::vstrBuild(0x3A, 0x02).strGetString(), Bytes({0x22, 0x3A, 0x02}));
  EXPECT_EQ(TVelorNmsPacketError::vstrBuild(0x45, 0x0102).strGetString(), Bytes({0x2B, 0x45, 0x01, 0x02}));
  EXPECT_EQ(TVelorNmsPacketValue::vstrBuild(0x1C1C, Bytes({1, 2, 3})).strGetString(),
            Bytes({0x4D, 0x05, 0x1C, 0x1C, 1, 2, 3}));
  EXPECT_EQ(TVelorNmsPacketValue::vstrBuild(0x1C24, "").strGetString(), Bytes({0x4D, 0x02, 0x1C, 0x24}));
}

}  // namespace
