// The packet as a whole: requests built for the line, answers parsed from it, dumps.
#include "PacketTestSupport.h"
#include "nms/packets/TVelorNmsPacket.h"

namespace {

using NmsPacket = MessageCapture;

// Requests exactly as the communicator builds them: fresh packet, flag, bSetPacket,
// SrcAddr 1, DestAddr 2, sub unit 0; compared with the frame the port puts on the line.
TEST_F(NmsPacket, RequestsGoOutByteForByte) {
  struct Case {
    const char* name;
    Uint32 command;
    Uint16 id;
    String value;
    bool responseWanted;
    String frame;
  };
  const Case cases[] = {
      {"GETVAL 1.3100", kNmsGetval, 0x1C1C, "", true,
       Bytes({0x02, 0x00, 0x0B, 0, 0, 0, 0, 2, 0, 1, 0, 0x3A, 0x1C, 0x1C, 0xDF, 0xDC})},
      {"SETVAL 1.3101", kNmsSetval, 0x1C1D, "AB", true,
       Bytes({0x02, 0x00, 0x0E, 0, 0, 0, 0, 2, 0, 1, 0, 0x45, 0x04, 0x1C, 0x1D, 0x41, 0x42, 0xA4, 0xF5})},
      {"SETVAL without answer", kNmsSetval, 0x1C1D, "AB", false,
       Bytes({0x02, 0x00, 0x0E, 0x20, 0, 0, 0, 2, 0, 1, 0, 0x45, 0x04, 0x1C, 0x1D, 0x41, 0x42, 0x01, 0x4A})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVelorNmsPacket p;
    // The flag is set before bSetPacket, which reads it while building. With no answer wanted, the
    // third frame carries 0x20 in its fourth byte.
    p._b_response_wanted = c.responseWanted;
    ASSERT_TRUE(p.bSetPacket(c.command, c.id, c.value));
    // Addresses and sub-unit are set after the build, in the communicator's order, and still show
    // in the packet.
    p.vSetSrcAddr(1);
    p.vSetDestAddr(2);
    p.vSetSubUnit(0);
    const String packet = p.vstrGetPacketStr().strGetString();
    // The packet alone is the frame less its first three bytes and its last two, which substr(3,
    // size - 5) cuts off. strBuildNmsFrame must add exactly those back.
    EXPECT_EQ(HexEscape(packet), HexEscape(c.frame.substr(3, c.frame.size() - 5)));
    EXPECT_EQ(HexEscape(strBuildNmsFrame(packet)), HexEscape(c.frame));
    // NmsCrc16 over the packet alone equals the frame's last two bytes, read high byte first.
    EXPECT_EQ(NmsCrc16(packet.data(), packet.size()),
              static_cast<Uint8>(c.frame[c.frame.size() - 2]) << 8 | static_cast<Uint8>(c.frame.back()));
  }
  // No build here may report an error message.
  EXPECT_TRUE(messages.empty());
}

TEST_F(NmsPacket, GetValRequestDumpsAsTwoLines) {
  TVelorNmsPacket p;
  p.bSetPacket(kNmsGetval, 0x1C1C, "");
  p.vSetSrcAddr(1);
  p.vSetDestAddr(2);
  // Each byte is dumped as a backslash and two hex digits; header and payload go on two lines
  // joined by CR LF.
  EXPECT_EQ(p.strGetPacketText(),
            "[HEADER][FType=\\00][ReqID=\\00\\00][DestAddr=\\00\\02][SrcAddr=\\00\\01][TTL=\\00]\r\n"
            "[GETVAL][DType=\\3A][NmsID=1.3100]");
  EXPECT_EQ(p.strGetNmsId(), "1.3100");
}

TEST_F(NmsPacket, RebuildingAdvancesReqIdAndFollowsTheAnswerFlag) {
  TVelorNmsPacket p;
  p._b_response_wanted = false;
  p.bSetPacket(kNmsSetval, 0x1C1D, "A");
  // ReqID reads 0, 2 and 4 after the three builds in this test, two per build.
  EXPECT_EQ(p.Header.u16GetReqID(), 0);
  EXPECT_EQ(p.Header.u8GetFType(), 0x20);
  p._b_response_wanted = true;
  p.bSetPacket(kNmsSetval, 0x1C1D, "A");
  EXPECT_EQ(p.Header.u16GetReqID(), 2);
  // A packet built again with an answer wanted must not keep the no-answer mark.
  EXPECT_EQ(p.Header.u8GetFType(), 0x00);
  // Other FType bits are left alone.
  p.Header.vSetFType(0x81);
  p._b_response_wanted = false;
  p.bSetPacket(kNmsGetval, 1, "");
  // 0x81 with the no-answer bit 0x20 added gives 0xA1; bits 0x80 and 0x01 survive.
  EXPECT_EQ(p.Header.u8GetFType(), 0xA1);
  EXPECT_EQ(p.Header.u16GetReqID(), 4);
}

TEST_F(NmsPacket, SubUnitReplacesTheTopFourBitsOfDestAddr) {
  struct Case {
    Uint16 dest;
    Uint8 subUnit;
    Uint16 expected;
  };
  // The sub-unit becomes the top four bits whatever they held. 0xF001 with sub-unit 0 gives
  // 0x0001, and 0x0002 with 0x0F gives 0xF002.
  const Case cases[] = {{0x0FFF, 3, 0x3FFF}, {0xF001, 0, 0x0001}, {0x1234, 3, 0x3234}, {0x0002, 0x0F, 0xF002}};
  for (const Case& c : cases) {
    TVelorNmsPacket p;
    p.vSetDestAddr(c.dest);
    p.vSetSubUnit(c.subUnit);
    EXPECT_EQ(p.u16GetDestAddr(), c.expected) << std::hex << c.dest << " sub " << int(c.subUnit);
    // The packet's getter and its header agree, so the sub-unit is written into the header itself.
    EXPECT_EQ(p.Header.u16GetDestAddr(), c.expected);
  }
}

TEST_F(NmsPacket, UnknownCommandIsKeptButNeitherSentNorDumped) {
  TVelorNmsPacket p;
  EXPECT_FALSE(p.bSetPacket(0x99, 0x1C1C, "x"));
  EXPECT_EQ(p.u32GetCommand(), 0x99u);
  EXPECT_TRUE(p.vstrGetPacketStr().bIsEmpty());
  EXPECT_EQ(p.strGetPacketText(), "[???]");
  EXPECT_EQ(p.strGetNmsId(), "");

  TVelorNmsPacket fresh;  // command 0 is unknown as well
  EXPECT_TRUE(fresh.vstrGetPacketStr().bIsEmpty());
  EXPECT_EQ(fresh.strGetPacketText(), "[???]");
}

// Every answer kind goes through bSetPacketStr with header 01 00 06 00 02 00 01 05.
TEST_F(NmsPacket, ReceivedPacketsParseDumpAndReserialise) {
  // Every answer starts with this 8-byte header. WithCrc appends two CRC bytes, which
  // bSetPacketStr does not check.
  const String header = Bytes({0x01, 0x00, 0x06, 0x00, 0x02, 0x00, 0x01, 0x05});
  const String headerText = "[HEADER][FType=\\01][ReqID=\\00\\06][DestAddr=\\00\\02][SrcAddr=\\00\\01][TTL=\\05]\r\n";
  struct Case {
    const char* name;
    String payload;
    bool ok;
    String dump;     // the payload line of strGetPacketText ("" for an unknown code)
    String nmsId;    // strGetNmsId
    String resent;   // payload part of vstrGetPacketStr after the header
    String message;  // what ShowErrorMessage got ("" for nothing)
  };
  const String errB = "EXCEPTION ERROR >> TVelorNmsPacketError >> vSetDataStr >> 'Invalid data string!' >> [";
  const String errA = "EXCEPTION ERROR >> TNmsPacketSetVal >> vSetDataStr >> 'Invalid data string!' >> [";
  const String errC = "EXCEPTION ERROR >> TVelorNmsPacketGetVal >> vSetDataStr >> 'Invalid data string!' >> [";
  const String errD = "EXCEPTION ERROR >> TVelorNmsPacketSetVal >> vSetDataStr >> 'Invalid data string!' >> [";
  // Payloads of the wrong length still return true, are left at their zero or initial state, and
  // report one message quoting the payload. SETVAL's incoming DataLength 0x09 is dumped and resent
  // as 0x04, the length of id plus value. VALUE keeps whatever DataLength came in, even with no
  // value bytes behind it.
  const Case cases[] = {
      {"ACK", Bytes({0x22, 0x45, 0x02}), true, "[ACK][DType=\\22][AckCmd=\\45][AckType=\\02]", "", "", ""},
      {"ACK short", Bytes({0x22, 0x45}), true, "[ACK][DType=\\00][AckCmd=\\00][AckType=\\00]", "", "",
       errA + "\\22\\45]"},
      {"ERROR", Bytes({0x2B, 0x45, 0x00, 0x02}), true, "[ERROR][DType=\\2B][ErrorCmd=\\45][ErrorCode=\\00\\02]", "", "",
       ""},
      {"ERROR short", Bytes({0x2B, 0x45, 0x00}), true, "[ERROR][DType=\\00][ErrorCmd=\\00][ErrorCode=\\00\\00]", "", "",
       errB + Bytes({0x2B, 0x45, 0x00}) + "]"},
      {"ERROR long", Bytes({0x2B, 0x45, 0x00, 0x02, 0x09}), true,
       "[ERROR][DType=\\00][ErrorCmd=\\00][ErrorCode=\\00\\00]", "", "",
       errB + Bytes({0x2B, 0x45, 0x00, 0x02, 0x09}) + "]"},
      {"GETVAL", Bytes({0x3A, 0x1C, 0x1C}), true, "[GETVAL][DType=\\3A][NmsID=1.3100]", "1.3100",
       Bytes({0x3A, 0x1C, 0x1C}), ""},
      {"GETVAL long", Bytes({0x3A, 0x1C, 0x1C, 0x00}), true, "[GETVAL][DType=\\00][NmsID=0.0]", "0.0", Bytes({0, 0, 0}),
       errC + Bytes({0x3A, 0x1C, 0x1C, 0x00}) + "]"},
      {"SETVAL", Bytes({0x45, 0x09, 0x1C, 0x1D, 0x41, 0x42}), true,
       "[SETVAL][DType=\\45][DataLength=\\04][NmsID=1.3101][ValueData=\\41\\42]", "1.3101",
       Bytes({0x45, 0x04, 0x1C, 0x1D, 0x41, 0x42}), ""},
      {"SETVAL short", Bytes({0x45, 0x02, 0x1C, 0x1D}), true,
       "[SETVAL][DType=\\45][DataLength=\\02][NmsID=0.0][ValueData=]", "0.0", Bytes({0x45, 0x02, 0x00, 0x00}),
       errD + "\\45\\02\\1C\\1D]"},
      {"VALUE", Bytes({0x4D, 0x03, 0x1C, 0x1C, 0x01, 0x02, 0x03}), true,
       "[VALUE][DType=\\4D][DataLength=\\03][NmsID=1.3100][ValueData=\\01\\02\\03]", "1.3100", "", ""},
      {"VALUE without value", Bytes({0x4D, 0x07, 0x1C, 0x1C}), true,
       "[VALUE][DType=\\4D][DataLength=\\07][NmsID=1.3100][ValueData=]", "1.3100", "", ""},
      {"VALUE short id", Bytes({0x4D, 0x05, 0x1C}), true,
       "[VALUE][DType=\\4D][DataLength=\\05][NmsID=0.28][ValueData=]", "0.28", "", ""},
      {"VALUE DType only and a spare byte", Bytes({0x4D, 0x00}), true,
       "[VALUE][DType=\\4D][DataLength=\\00][NmsID=0.0][ValueData=]", "0.0", "", ""},
      {"MULTI", Bytes({0x35, 0x01}), true, "[MULTI]", "", "", ""},
      {"unknown", Bytes({0x99, 0x01}), false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so each case's count of messages is its own.
    messages.clear();
    TVelorNmsPacket p;
    EXPECT_EQ(p.bSetPacketStr(WithCrc(header + c.payload)), c.ok);
    // The command is the payload's first byte, even when the code is unknown.
    EXPECT_EQ(p.u32GetCommand(), static_cast<Uint8>(c.payload[0]));
    EXPECT_EQ(p.Header.vstrGetDataStr().strGetString(), header);
    EXPECT_EQ(p.strGetPacketText(), c.ok ? headerText + c.dump : String("[???]"));
    EXPECT_EQ(p.strGetNmsId(), c.nmsId);
    // Answers are logged by re-serialising them: ACK, ERROR, MULTI and VALUE give only
    // their header, an unknown code gives nothing.
    EXPECT_EQ(HexEscape(p.vstrGetPacketStr().strGetString()), HexEscape(c.ok ? header + c.resent : String()));
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], c.message);
    }
  }
}

TEST_F(NmsPacket, ShortInputIsRefusedAndChangesNothing) {
  TVelorNmsPacket p;
  const String value = WithCrc(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x4D, 0x01, 0x1C, 0x1C, 0x07}));
  // A VALUE with the one value byte 0x07: the state the refused inputs below must leave untouched.
  ASSERT_TRUE(p.bSetPacketStr(value));
  const String before = p.strGetPacketText();
  // 11 bytes: header, DType and CRC, still too short.
  EXPECT_FALSE(p.bSetPacketStr(WithCrc(Bytes({1, 0, 2, 0, 3, 0, 4, 5, 0x22}))));
  EXPECT_FALSE(p.bSetPacketStr(""));
  EXPECT_EQ(p.strGetPacketText(), before);
  EXPECT_EQ(p.u32GetCommand(), kNmsValue);
  EXPECT_EQ(p.Data.Value.vstrGetValueData().strGetString(), "\x07");
  // Refusals for being too short report no message, unlike payloads of the wrong length.
  EXPECT_TRUE(messages.empty());

  // 12 bytes whose ninth is MULTI are the shortest accepted answer.
  TVelorNmsPacket multi;
  // Ten bytes plus the two from WithCrc make twelve: header, DType and one byte more.
  EXPECT_TRUE(multi.bSetPacketStr(WithCrc(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x35, 0x00}))));
  EXPECT_EQ(multi.u32GetCommand(), kNmsMulti);
  const String text = multi.strGetPacketText();
  EXPECT_EQ(text.substr(text.size() - 7), "[MULTI]");
}

TEST_F(NmsPacket, CrcBytesAreNotThePacketsBusiness) {
  // The port drops frames with a wrong CRC; what reaches the packet is parsed as it is.
  const String good = WithCrc(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x22, 0x45, 0x01}));
  String bad = good;
  // Flipping all bits of the last byte makes the CRC wrong, yet both packets parse to the same
  // dump.
  bad.back() = static_cast<char>(bad.back() ^ 0xFF);
  TVelorNmsPacket a, b;
  ASSERT_TRUE(a.bSetPacketStr(good));
  ASSERT_TRUE(b.bSetPacketStr(bad));
  EXPECT_EQ(a.strGetPacketText(), b.strGetPacketText());
}

TEST_F(NmsPacket, ParsingResetsTheRecordsButNotTheMultiBuild) {
  TVelorNmsPacket p;
  // The MULTI build fills MultiBuild. The SETVAL build and the VALUE parse then fill records that
  // the final ACK parse must clear.
  p.bSetPacket(kNmsMulti, 0, Bytes({0x35, 0x12, 0x34}));
  p.bSetPacket(kNmsSetval, 0x1C1D, "AB");
  ASSERT_TRUE(p.bSetPacketStr(WithCrc(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x4D, 0x03, 0x1C, 0x1C, 0x01}))));
  ASSERT_TRUE(p.bSetPacketStr(WithCrc(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x22, 0x45, 0x02}))));
  // GETVAL, ERROR and ACK start from all-zero bytes, SETVAL and VALUE from their initial state.
  EXPECT_EQ(p.Data.GetVal.vstrGetDataStr().strGetString(), Bytes({0, 0, 0}));
  EXPECT_EQ(p.Data.Error.vstrGetDataStr().strGetString(), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(p.Data.SetVal.vstrGetDataStr().strGetString(), Bytes({0x45, 0x02, 0, 0}));
  EXPECT_EQ(p.Data.Value.vstrGetDataStr().strGetString(), Bytes({0x4D, 0, 0, 0}));
  // Only the ACK record, parsed last, holds data.
  EXPECT_EQ(p.Data.Ack.u8GetAckType(), 2);
  EXPECT_EQ(p.Data.MultiBuild.vstrGetDataStr().strGetString(), Bytes({0x35, 0x12, 0x34}));
}

TEST_F(NmsPacket, BuildingAnswerKindsFillsTheirRecords) {
  TVelorNmsPacket p;
  // Building a VALUE fills its record from the given bytes, yet it serialises as the 8-byte header
  // alone, as VALUE answers do.
  EXPECT_TRUE(p.bSetPacket(kNmsValue, 0, Bytes({0x4D, 0x02, 0x1C, 0x1C, 0x07})));
  EXPECT_EQ(p.Data.Value.u16GetNmsId(), 0x1C1C);
  EXPECT_EQ(p.strGetNmsId(), "1.3100");
  EXPECT_EQ(p.vstrGetPacketStr().u32GetLength(), 8u);
  EXPECT_TRUE(p.bSetPacket(kNmsError, 0, Bytes({0x2B, 0x45, 0x01, 0x02})));
  EXPECT_EQ(p.Data.Error.u16GetErrorCode(), 0x0102);
  // ACK ignores the given value: its record keeps DType 0x22 followed by zeros.
  EXPECT_TRUE(p.bSetPacket(kNmsAck, 0, "ignored"));
  EXPECT_EQ(p.Data.Ack.vstrGetDataStr().strGetString(), Bytes({0x22, 0, 0}));
  // A MULTI whose data is only its DType still builds and returns true, but reports one message
  // quoting that byte.
  EXPECT_TRUE(p.bSetPacket(kNmsMulti, 0, Bytes({0x35})));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "EXCEPTION ERROR >> TVelorNmsPacketGetVal >> vSetDataStr >> 'Invalid data string!' >> [" +
                             Bytes({0x35}) + "]");
}

TEST_F(NmsPacket, HeaderTakesExactlyEightBytes) {
  TVelorNmsPacketFrameHeader h;
  EXPECT_EQ(h.vstrGetDataStr().strGetString(), String(8, '\0'));
  // Fields in order: FType, then ReqID and the two addresses high byte first, and TTL last.
  h.vSetDataStr(Bytes({0x20, 0x12, 0x34, 0x3F, 0xFF, 0xAB, 0xCD, 0x07}));
  EXPECT_EQ(h.u8GetFType(), 0x20);
  EXPECT_EQ(h.u16GetReqID(), 0x1234);
  EXPECT_EQ(h.u16GetDestAddr(), 0x3FFF);
  EXPECT_EQ(h.u16GetSrcAddr(), 0xABCD);
  EXPECT_EQ(h.u8GetTTL(), 0x07);
  EXPECT_EQ(h.strGetText(), "[HEADER][FType=\\20][ReqID=\\12\\34][DestAddr=\\3F\\FF][SrcAddr=\\AB\\CD][TTL=\\07]");
  EXPECT_TRUE(messages.empty());

  // Seven bytes are refused whole. The header falls back to zeros rather than keeping the eight
  // bytes set before, and one message quotes the input.
  h.vSetDataStr(Bytes({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(h.vstrGetDataStr().strGetString(), String(8, '\0'));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0],
      "EXCEPTION ERROR >> TNmsPacketSetVal >> vSetDataStr >> 'Invalid data string!' >> [\\01\\02\\03\\04\\05\\06\\07]");
}

// The answers a device stand-in sends parse back into what it meant.
TEST_F(NmsPacket, BuiltAnswersParseBack) {
  // One header serves all three answers; each answer keeps SrcAddr 2 as given.
  TVelorNmsPacketFrameHeader h;
  h.vSetDestAddr(1);
  h.vSetSrcAddr(2);

  TVelorNmsPacket ack;
  ASSERT_TRUE(ack.bSetPacketStr(WithCrc(vstrBuildAnswerAck(h, kNmsSetval, kNmsAckSent).strGetString())));
  EXPECT_EQ(ack.u32GetCommand(), kNmsAck);
  EXPECT_EQ(ack.Data.Ack.u8GetAckCmd(), kNmsSetval);
  EXPECT_EQ(ack.Data.Ack.u8GetAckType(), kNmsAckSent);
  EXPECT_EQ(ack.Header.u16GetSrcAddr(), 2);

  TVelorNmsPacket error;
  ASSERT_TRUE(error.bSetPacketStr(WithCrc(vstrBuildAnswerError(h, kNmsGetval, 0x0102).strGetString())));
  EXPECT_EQ(error.Data.Error.u8GetErrorCmd(), kNmsGetval);
  EXPECT_EQ(error.Data.Error.u16GetErrorCode(), 0x0102);

  TVelorNmsPacket value;
  ASSERT_TRUE(value.bSetPacketStr(WithCrc(vstrBuildAnswerValue(h, 0x1C1C, Bytes({0, 0xF9})).strGetString())));
  EXPECT_EQ(value.Data.Value.u16GetNmsId(), 0x1C1C);
  // DataLength 4 counts the two id bytes and the two value bytes.
  EXPECT_EQ(value.Data.Value.u8GetDataLength(), 4);
  EXPECT_EQ(value.Data.Value.vstrGetValueData().strGetString(), Bytes({0, 0xF9}));
  EXPECT_TRUE(messages.empty());
}

}  // namespace
