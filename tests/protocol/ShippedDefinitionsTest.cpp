// The shipped NMS definitions against the hand-written frame and packet code: frames built
// the way the communicator and the simulator build them are decoded by both, and must give
// the same fields; encoding those fields with the definitions must give the same bytes.
#include <gtest/gtest.h>

#include <random>

#include "base/VelorBase.h"
#include "comm/TNmsFrameAssembler.h"
#include "nms/packets/TVelorNmsPacket.h"
#include "protocol/TPacketDecoder.h"
#include "protocol/TPacketEncoder.h"

namespace {

struct Generated {
  String what;
  String packet;  // header and payload, unframed
};

String RandomBytes(std::mt19937& rng, std::size_t most) {
  String bytes(rng() % (most + 1), '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

/// Requests as the communicator builds them and answers as the simulator builds them, with
/// addresses, sub-units, request ids, NMS IDs and values drawn from a fixed seed.
std::vector<Generated> GeneratedPackets() {
  std::mt19937 rng(2026);
  std::vector<Generated> packets;
  for (int i = 0; i < 400; ++i) {
    const auto u16 = [&] { return static_cast<Uint16>(rng()); };
    const auto u8 = [&] { return static_cast<Uint8>(rng()); };
    const int kind = static_cast<int>(rng() % 6);
    if (kind < 2) {
      TVelorNmsPacket request;
      request._b_response_wanted = (rng() & 1) != 0;
      const Uint32 command = kind == 0 ? kNmsGetval : kNmsSetval;
      // A SETVAL always carries a value here: the record parser refuses a received SETVAL
      // of fewer than 5 payload bytes, where the definitions show an empty ValueData.
      request.bSetPacket(command, u16(), String(1, static_cast<char>(u8())) + RandomBytes(rng, 60));
      request.vSetSrcAddr(u16());
      request.vSetDestAddr(u16());
      request.vSetSubUnit(static_cast<Uint8>(rng() % 16));
      packets.push_back({kind == 0 ? "GETVAL" : "SETVAL", request.vstrGetPacketStr().strGetString()});
      continue;
    }
    TVelorNmsPacketFrameHeader header;
    header.vSetReqID(u16());
    header.vSetDestAddr(u16());
    header.vSetSrcAddr(u16());
    const Uint8 command = (rng() & 1) ? kNmsGetval : u8();
    switch (kind) {
      case 2:
        packets.push_back({"ACK", vstrBuildAnswerAck(header, command, u8()).strGetString()});
        break;
      case 3:
        packets.push_back({"ERROR", vstrBuildAnswerError(header, command, u16()).strGetString()});
        break;
      case 4:
        packets.push_back({"VALUE", vstrBuildAnswerValue(header, u16(), RandomBytes(rng, 300)).strGetString()});
        break;
      default:  // MULTI: recognised by its code, its payload not decoded by either side
        packets.push_back({"MULTI", header.vstrGetDataStr().strGetString() + String(1, kNmsMulti) +
                                        String(1, static_cast<char>(u8())) + RandomBytes(rng, 20)});
    }
  }
  return packets;
}

Uint32 Value(const TPacketDecodeResult& result, const String& path) {
  const TDecodedField* field = result.pFind(path);
  EXPECT_NE(field, nullptr) << path;
  return field ? field->u32Value : 0xFFFFFFFF;
}

String Bytes(const TPacketDecodeResult& result, const String& path) {
  const TDecodedField* field = result.pFind(path);
  EXPECT_NE(field, nullptr) << path;
  return field ? field->strBytes : String("<missing>");
}

/// The fields of the decoded frame are those of the parsed packet; returns the values that
/// encode the same frame.
TPacketValues ExpectSameFields(const TPacketDecodeResult& result, const TVelorNmsPacket& packet,
                               const String& packetBytes) {
  const TVelorNmsPacketFrameHeader& h = packet.Header;
  EXPECT_EQ(Value(result, "Start"), 0x02u);
  EXPECT_EQ(Value(result, "Length"), packetBytes.size());
  EXPECT_EQ(Value(result, "Packet.FType"), h.u8GetFType());
  EXPECT_EQ(Value(result, "Packet.ReqID"), h.u16GetReqID());
  EXPECT_EQ(Value(result, "Packet.DestAddr"), h.u16GetDestAddr());
  EXPECT_EQ(Value(result, "Packet.SrcAddr"), h.u16GetSrcAddr());
  EXPECT_EQ(Value(result, "Packet.TTL"), h.u8GetTTL());
  EXPECT_EQ(Value(result, "Packet.Command"), packet.u32GetCommand());
  TPacketValues values{{"Packet.FType", TPacketValue::Number(h.u8GetFType())},
                       {"Packet.ReqID", TPacketValue::Number(h.u16GetReqID())},
                       {"Packet.DestAddr", TPacketValue::Number(h.u16GetDestAddr())},
                       {"Packet.SrcAddr", TPacketValue::Number(h.u16GetSrcAddr())},
                       {"Packet.TTL", TPacketValue::Number(h.u8GetTTL())},
                       {"Start", TPacketValue::Bytes("start")}};
  const auto& d = packet.Data;
  auto put = [&](const String& name, Uint32 n) { values["Packet.Payload." + name] = TPacketValue::Number(n); };
  const String* choice = &result.pFind("Packet.Command")->strChoice;
  values["Packet.Command"] = TPacketValue::Bytes(*choice);
  switch (packet.u32GetCommand()) {
    case kNmsGetval:
      EXPECT_EQ(*choice, "GETVAL");
      EXPECT_EQ(Value(result, "Packet.Payload.NmsID"), d.GetVal.u16GetNmsId());
      put("NmsID", d.GetVal.u16GetNmsId());
      break;
    case kNmsSetval:
      EXPECT_EQ(*choice, "SETVAL");
      EXPECT_EQ(Value(result, "Packet.Payload.DataLength"), d.SetVal.u8GetDataLength());
      EXPECT_EQ(Value(result, "Packet.Payload.NmsID"), d.SetVal.u16GetNmsId());
      EXPECT_EQ(Bytes(result, "Packet.Payload.ValueData"), d.SetVal.vstrGetValueData().strGetString());
      put("DataLength", d.SetVal.u8GetDataLength());
      put("NmsID", d.SetVal.u16GetNmsId());
      values["Packet.Payload.ValueData"] = TPacketValue::Bytes(d.SetVal.vstrGetValueData().strGetString());
      break;
    case kNmsValue:
      EXPECT_EQ(*choice, "VALUE");
      EXPECT_EQ(Value(result, "Packet.Payload.DataLength"), d.Value.u8GetDataLength());
      EXPECT_EQ(Value(result, "Packet.Payload.NmsID"), d.Value.u16GetNmsId());
      EXPECT_EQ(Bytes(result, "Packet.Payload.ValueData"), d.Value.vstrGetValueData().strGetString());
      put("DataLength", d.Value.u8GetDataLength());
      put("NmsID", d.Value.u16GetNmsId());
      values["Packet.Payload.ValueData"] = TPacketValue::Bytes(d.Value.vstrGetValueData().strGetString());
      break;
    case kNmsAck:
      EXPECT_EQ(*choice, "ACK");
      EXPECT_EQ(Value(result, "Packet.Payload.AckCmd"), d.Ack.u8GetAckCmd());
      EXPECT_EQ(Value(result, "Packet.Payload.AckType"), d.Ack.u8GetAckType());
      put("AckCmd", d.Ack.u8GetAckCmd());
      put("AckType", d.Ack.u8GetAckType());
      break;
    case kNmsError:
      EXPECT_EQ(*choice, "ERROR");
      EXPECT_EQ(Value(result, "Packet.Payload.ErrorCmd"), d.Error.u8GetErrorCmd());
      EXPECT_EQ(Value(result, "Packet.Payload.ErrorCode"), d.Error.u16GetErrorCode());
      put("ErrorCmd", d.Error.u8GetErrorCmd());
      put("ErrorCode", d.Error.u16GetErrorCode());
      break;
    default:  // MULTI: the payload stays bytes
      EXPECT_EQ(*choice, "MULTI");
      EXPECT_TRUE(result.pFind("Packet.Payload")->Children.empty());
      values["Packet.Payload"] = TPacketValue::Bytes(packetBytes.substr(9));
  }
  return values;
}

}  // namespace

TEST(ShippedDefinitions, LoadAndAreValid) {
  const TPacketDefinitionSet& shipped = TPacketDefinitionSet::Shipped();
  for (const char* name : {"NmsFrame", "NmsPacket", "NmsGetval", "NmsSetval", "NmsAck", "NmsValue", "NmsError"})
    EXPECT_NE(shipped.pFind(name), nullptr) << name;
  // Saved and loaded again, the set is the same: the shipped file is in the format it documents.
  TPacketDefinitionSet again;
  String error;
  ASSERT_TRUE(again.bLoadFromText(shipped.strGetText(), error)) << error;
  EXPECT_EQ(again.Definitions(), shipped.Definitions());
}

TEST(ShippedDefinitions, DecodeGeneratedFramesAsTheFrameAndPacketParsersDo) {
  const TPacketDefinitionSet& shipped = TPacketDefinitionSet::Shipped();
  const TPacketDecoder decoder(shipped);
  const TPacketEncoder encoder(shipped);
  int index = 0;
  for (const auto& generated : GeneratedPackets()) {
    SCOPED_TRACE(generated.what + " #" + IntToStr(index++) + ": " + HexEscape(generated.packet));
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE(damaged ? "with a damaged CRC" : "with a good CRC");
      String line = strBuildNmsFrame(generated.packet);
      if (damaged) line.back() = static_cast<char>(line.back() ^ 0x5A);
      // The hand-written side: the frame assembler cuts it, the packet parses it.
      TNmsFrameAssembler assembler;
      TNmsFrame frame;
      int frames = 0;
      for (char c : line) frames += assembler.bFeed(c, frame) ? 1 : 0;
      ASSERT_EQ(frames, 1);
      ASSERT_EQ(frame.bCrcOk, !damaged);
      TVelorNmsPacket packet;
      ASSERT_TRUE(packet.bSetPacketStr(frame.strPacket));

      const TPacketDecodeResult result = decoder.Decode("NmsFrame", frame.strRaw);
      if (damaged) {
        EXPECT_EQ(result.tdFailure, TdDecodeFailure::CRC_MISMATCH);
        EXPECT_EQ(result.strFailedBlock, "Crc");
      } else {
        EXPECT_TRUE(result.bOk()) << result.strGetFailureText();
      }
      const TPacketValues values = ExpectSameFields(result, packet, generated.packet);
      if (damaged) continue;
      String encoded, error;
      ASSERT_TRUE(encoder.bEncode("NmsFrame", values, encoded, error)) << error;
      EXPECT_EQ(HexEscape(encoded), HexEscape(line));
    }
  }
}
