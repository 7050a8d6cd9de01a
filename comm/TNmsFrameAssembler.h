#pragma once
// NMS framing on the serial line: start byte, 16-bit big-endian length L, L packet bytes,
// CRC-16/MCRF4XX of the packet bytes (high byte first). The assembler has no I/O and no
// thread: the port's receive thread and the device simulator feed it bytes as they come.
#include <vector>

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
  /// Only with a good CRC: the bytes of a false start given up on for this frame (a noise
  /// start byte and what followed it up to this frame's start byte); empty when none.
  /// They are reported like a frame with a wrong CRC.
  String strSkipped;
  /// The damaged frames this report stands for, for the count of CRC errors: the frame
  /// itself when its CRC is wrong, the false start when there are skipped bytes, and
  /// every frame that failed its CRC inside the bytes given up on (a false start, or a
  /// damaged frame, that had start bytes of its own).
  Uint32 u32CrcErrors = 0;
};

/// Cuts frames out of a byte stream. A start byte may be noise, and a length may be
/// damaged, so the assembler does not trust a frame until its CRC matches: every start byte
/// seen inside the frame being assembled is followed as a frame of its own as well. When
/// one of those completes with a good CRC first, the outer start was false and the inner
/// frame is reported at once (with what came before it as skipped bytes); when the outer
/// frame completes with a wrong CRC, it is reported as such and the bytes after its start
/// byte are searched again. So a noise byte costs only itself, never the answers behind it.
/// A good frame can only be mistaken for a false start when a frame with a good CRC ends
/// inside it (one chance in 65536 per start byte that also carries a length that fits).
class TNmsFrameAssembler {
public:
  /// Feeds one byte. Returns true when the byte completed a frame, stored into `frame`:
  /// a frame with a good CRC (`strSkipped` may hold a false start before it), or one whose
  /// CRC is wrong. Bytes before a start byte are dropped; a start whose length is above
  /// the maximum is dropped unreported (the bytes after it are searched again).
  bool bFeed(char byte, TNmsFrame& frame);
  /// Abandons a partial frame: the next start byte begins a new one. What it held is not
  /// counted anywhere.
  void vClear();

  void vSetStartChar(char c) { _start_char = c; }
  void vSetMaxPacketLen(Uint16 len) { _max_packet_len = len; }
  Uint16 u16GetMaxPacketLen() const { return _max_packet_len; }
  bool bInPacket() const { return !_raw.empty(); }
  /// Bytes held for the frames being followed; never more than one frame of the maximum
  /// length (its start byte, length, packet and CRC).
  std::size_t uGetHeldBytes() const { return _raw.size(); }
  /// The bytes of the frame being assembled after its start byte (after its length field
  /// once that is read).
  String strGetPacketBuffer() const;

private:
  /// A start byte inside the bytes held, followed as a possible frame.
  struct TCandidate {
    std::size_t uOffset;
    /// Offset just past the frame's CRC once its length is known; 0 before.
    std::size_t uEnd;
  };
  /// Drops the first `count` bytes held (a false start) and moves the candidates with them;
  /// the frames that failed their CRC inside those bytes become due for the next report.
  void vDropFront(std::size_t count);
  void vUpdateNextEnd();
  /// Counts the failed frames that start before `offset` as due and forgets them; those at
  /// or after it are forgotten unless `keep`.
  void vSettleFailures(std::size_t offset, bool keep);

  char _start_char = 0x02;
  Uint16 _max_packet_len = 1000;
  /// The bytes from the start byte of the oldest live candidate on; empty while hunting.
  String _raw;
  /// Live candidates in offset order; the first is at offset 0 whenever _raw is not empty.
  std::vector<TCandidate> _candidates;
  /// The smallest known end of a candidate; 0 when none is known.
  std::size_t _next_end = 0;
  /// Offsets of inner candidates that completed with a wrong CRC. Whether they were frames
  /// depends on what holds them: inside a good frame they were its data, inside bytes given
  /// up on they were damaged frames of their own.
  std::vector<std::size_t> _failed;
  /// Failed frames given up on and not yet told in a report.
  Uint32 _due_crc_errors = 0;
};
