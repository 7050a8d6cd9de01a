// Bytes from the serial line: cut into frames by the frame assembler, each frame parsed as
// an NMS packet and dumped as the exchange log would show it. The whole input is also
// parsed as one packet, so the payload records are reached without a valid frame CRC.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "comm/TNmsFrameAssembler.h"
#include "nms/packets/TVelorNmsPacket.h"

namespace {

void vParseAndDump(const String& packetAndCrc) {
  TVelorNmsPacket packet;
  const bool known = packet.bSetPacketStr(TValueString(packetAndCrc));
  const String text = packet.strGetPacketText();
  const String id = packet.strGetNmsId();
  const String line = HexEscape(packet.vstrGetPacketStr().strGetString());
  velor_fuzz::vCheck(known || packetAndCrc.size() < 12 || text == "[???]", "unknown command dumped as a packet");
  (void)id;
  (void)line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  if (size == 0) return 0;
  // The first byte picks the largest accepted packet: the port's 1000 bytes, or a small
  // one so that the refusal of long frames is reached with short inputs.
  const Uint16 maxLen = (data[0] & 1) ? 1000 : static_cast<Uint16>(data[0] >> 1);
  const String bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TNmsFrameAssembler assembler;
  assembler.vSetMaxPacketLen(maxLen);
  TNmsFrame frame;
  for (char c : bytes) {
    if (!assembler.bFeed(c, frame)) continue;
    velor_fuzz::vCheck(frame.strPacket.size() >= 2, "frame without CRC bytes");
    velor_fuzz::vCheck(frame.strPacket.size() - 2 <= maxLen, "frame longer than the maximum");
    velor_fuzz::vCheck(frame.strRaw.size() == frame.strPacket.size() + 3 && frame.strRaw[0] == 0x02,
                       "raw frame is not start byte, length, packet, CRC");
    velor_fuzz::vCheck(frame.bCrcOk == bNmsCrcMatches(frame.strPacket), "CRC verdict differs");
    velor_fuzz::vCheck(frame.strSkipped.empty() || (frame.bCrcOk && frame.strSkipped[0] == 0x02 &&
                                                    frame.strSkipped.size() + frame.strRaw.size() <= maxLen + 5u),
                       "skipped bytes are not one false start before a good frame");
    if (frame.bCrcOk)
      velor_fuzz::vCheck(strBuildNmsFrame(frame.strPacket.substr(0, frame.strPacket.size() - 2)) == frame.strRaw,
                         "a frame with a good CRC is not rebuilt byte for byte");
    (void)HexEscape(frame.strRaw);
    vParseAndDump(frame.strPacket);
  }
  (void)assembler.strGetPacketBuffer();
  vParseAndDump(bytes);
  return 0;
}
