#include "comm/TNmsFrameAssembler.h"

#include "base/VelorBase.h"

#include <utility>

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

namespace {

/// Start byte, two length bytes and two CRC bytes around the packet.
constexpr std::size_t kFrameOverhead = 5;

bool bCrcMatchesAt(const String& raw, std::size_t offset, std::size_t end) {
  const std::size_t first = offset + 3;
  const std::size_t n = end - first - 2;
  const Uint16 crc = NmsCrc16(raw.data() + first, n);
  return static_cast<Uint8>(raw[first + n]) == (crc >> 8) && static_cast<Uint8>(raw[first + n + 1]) == (crc & 0xFF);
}

}  // namespace

bool TNmsFrameAssembler::bFeed(char byte, TNmsFrame& frame) {
  if (_raw.empty() && byte != _start_char) return false;
  _raw += byte;
  const std::size_t pos = _raw.size() - 1;
  if (byte == _start_char) _candidates.push_back({pos, 0});

  // The length field of the candidate two bytes back is complete now. Only the last three
  // candidates can start that close to the end.
  if (pos >= 2) {
    for (std::size_t i = _candidates.size(); i-- > 0 && _candidates[i].uOffset + 2 >= pos;) {
      if (_candidates[i].uOffset + 2 != pos) continue;
      const Uint16 length = static_cast<Uint16>(static_cast<Uint8>(_raw[pos - 1]) << 8 | static_cast<Uint8>(_raw[pos]));
      if (length > _max_packet_len) {
        _candidates.erase(_candidates.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        _candidates[i].uEnd = _candidates[i].uOffset + length + kFrameOverhead;
        if (_next_end == 0 || _candidates[i].uEnd < _next_end) _next_end = _candidates[i].uEnd;
      }
      break;
    }
  }

  bool reported = false;
  if (_raw.size() == _next_end) {
    // Every candidate that ends here is judged, the outermost first: a good outer frame
    // wins over anything inside it.
    for (std::size_t i = 0; i < _candidates.size();) {
      const TCandidate c = _candidates[i];
      if (c.uEnd != _raw.size()) {
        ++i;
        continue;
      }
      if (bCrcMatchesAt(_raw, c.uOffset, c.uEnd)) {
        frame.strSkipped = _raw.substr(0, c.uOffset);
        frame.strRaw = _raw.substr(c.uOffset);
        frame.strPacket = frame.strRaw.substr(3);
        frame.bCrcOk = true;
        // What failed before this frame's start was inside the false start; what failed
        // after it was this frame's data.
        vSettleFailures(c.uOffset, false);
        frame.u32CrcErrors = (c.uOffset > 0 ? 1u : 0u) + std::exchange(_due_crc_errors, 0u);
        vClear();
        return true;
      }
      if (c.uOffset == 0) {
        // The frame being assembled is damaged (or never was one): report it whole.
        frame.strSkipped.clear();
        frame.strRaw = _raw;
        frame.strPacket = _raw.substr(3);
        frame.bCrcOk = false;
        reported = true;
      } else {
        _failed.push_back(c.uOffset);
      }
      _candidates.erase(_candidates.begin() + static_cast<std::ptrdiff_t>(i));
    }
    vUpdateNextEnd();
  }

  // A false start (damaged, or a length above the maximum) leaves the next start byte
  // inside it as the frame being assembled.
  if (_candidates.empty()) {
    vSettleFailures(_raw.size(), false);
    _raw.clear();
    _next_end = 0;
  } else if (_candidates.front().uOffset > 0)
    vDropFront(_candidates.front().uOffset);
  // The frames that failed inside what was just given up on go with this report; when
  // there is none (a start byte whose length is above the maximum), with the next one.
  if (reported) frame.u32CrcErrors = 1 + std::exchange(_due_crc_errors, 0u);
  return reported;
}

void TNmsFrameAssembler::vSettleFailures(std::size_t offset, bool keep) {
  std::size_t kept = 0;
  for (const std::size_t failed : _failed) {
    if (failed < offset)
      ++_due_crc_errors;
    else if (keep)
      _failed[kept++] = failed - offset;
  }
  _failed.resize(kept);
}

void TNmsFrameAssembler::vDropFront(std::size_t count) {
  vSettleFailures(count, true);
  _raw.erase(0, count);
  for (TCandidate& c : _candidates) {
    c.uOffset -= count;
    if (c.uEnd != 0) c.uEnd -= count;
  }
  if (_next_end != 0) _next_end -= count;
}

void TNmsFrameAssembler::vUpdateNextEnd() {
  _next_end = 0;
  for (const TCandidate& c : _candidates)
    if (c.uEnd != 0 && (_next_end == 0 || c.uEnd < _next_end)) _next_end = c.uEnd;
}

void TNmsFrameAssembler::vClear() {
  _raw.clear();
  _candidates.clear();
  _next_end = 0;
  _failed.clear();
  _due_crc_errors = 0;
}

String TNmsFrameAssembler::strGetPacketBuffer() const {
  if (_raw.size() >= 3) return _raw.substr(3);
  return _raw.empty() ? String() : _raw.substr(1);
}
