#include "comm/TNmsFrameAssembler.h"

#include "base/VelorBase.h"

String strBuildNmsFrame(const String& data, char startChar) {
  const Uint16 length = static_cast<Uint16>(data.size());
  const Uint16 crc = NmsCrc16(data.data(), data.size());
  String frame;
  frame.reserve(data.size() + 5);
  frame += startChar;
  frame += static_cast<char>(length >> 8);
  frame += static_cast<char>(length & 0xFF);
  frame += data;
  frame += static_cast<char>(crc >> 8);
  frame += static_cast<char>(crc & 0xFF);
  return frame;
}

bool bNmsCrcMatches(const String& packetAndCrc) {
  if (packetAndCrc.size() < 2) return false;
  const std::size_t n = packetAndCrc.size() - 2;
  const Uint16 crc = NmsCrc16(packetAndCrc.data(), n);
  return static_cast<Uint8>(packetAndCrc[n]) == (crc >> 8) && static_cast<Uint8>(packetAndCrc[n + 1]) == (crc & 0xFF);
}

bool TNmsFrameAssembler::bFeed(char byte, TNmsFrame& frame) {
  if (!_in_packet) {
    if (byte != _start_char) return false;
    _packet_buffer.clear();
    _raw_packet.clear();
    _length_received = false;
    _packet_length = 0;
    _in_packet = true;
    _raw_packet += byte;
    return false;
  }
  _packet_buffer += byte;
  _raw_packet += byte;
  if (!_length_received && _packet_buffer.size() == 2) {
    _packet_length = static_cast<Uint16>(static_cast<Uint8>(_packet_buffer[0]) << 8 | static_cast<Uint8>(_packet_buffer[1]));
    if (_packet_length > _max_packet_len) {
      _in_packet = false;
      _packet_buffer.clear();
      _raw_packet.clear();
      return false;
    }
    _length_received = true;
    _packet_buffer.clear();
    return false;
  }
  if (_length_received && _packet_buffer.size() == static_cast<std::size_t>(_packet_length) + 2) {
    frame.strPacket = std::move(_packet_buffer);
    frame.strRaw = std::move(_raw_packet);
    frame.bCrcOk = bNmsCrcMatches(frame.strPacket);
    _in_packet = false;
    _length_received = false;
    _packet_length = 0;
    _packet_buffer.clear();
    _raw_packet.clear();
    return true;
  }
  return false;
}

void TNmsFrameAssembler::vClear() {
  _in_packet = false;
  _length_received = false;
  _packet_length = 0;
  _packet_buffer.clear();
  _raw_packet.clear();
}
