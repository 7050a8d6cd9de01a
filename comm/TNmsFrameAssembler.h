#pragma once
// NMS framing on the serial line: start byte, 16-bit big-endian length L, L packet bytes,
// CRC-16/MCRF4XX of the packet bytes (high byte first). The assembler has no I/O and no
// thread: the port's receive thread and the device simulator feed it bytes as they come.
#include "base/VelorTypes.h"

/// Frames `data` for sending: start byte, length of `data`, `data`, its CRC.
String strBuildNmsFrame(const String& data, char startChar = 0x02);

/// True when the last two bytes of `packetAndCrc` are the CRC of the bytes before them.
bool bNmsCrcMatches(const String& packetAndCrc);

struct TNmsFrame {
  /// The L packet bytes followed by the 2 CRC bytes (what the packet queue holds).
  String strPacket;
  /// Every byte of the frame as received, start byte included (for the "RX: " line).
  String strRaw;
  bool bCrcOk = false;
};

class TNmsFrameAssembler {
public:
  /// Feeds one byte. Returns true when the byte completed a frame, stored into `frame`.
  /// Bytes before a start byte are dropped; a length above the maximum abandons the frame
  /// and the hunt for the next start byte begins; a start byte inside a frame is data.
  bool bFeed(char byte, TNmsFrame& frame);
  /// Abandons a partial frame: the next start byte begins a new one.
  void vClear();

  void vSetStartChar(char c) { _start_char = c; }
  void vSetMaxPacketLen(Uint16 len) { _max_packet_len = len; }
  Uint16 u16GetMaxPacketLen() const { return _max_packet_len; }
  bool bInPacket() const { return _in_packet; }
  /// The bytes of the frame being assembled (after its length field once that is read).
  const String& strGetPacketBuffer() const { return _packet_buffer; }

private:
  char _start_char = 0x02;
  Uint16 _max_packet_len = 1000;
  bool _in_packet = false;
  bool _length_received = false;
  Uint16 _packet_length = 0;
  String _packet_buffer;
  String _raw_packet;
};
