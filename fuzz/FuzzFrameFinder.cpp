// The frame finder on a line that carries noise and then answers: the noise is whatever the
// fuzzer likes (start bytes, lengths, damaged and even good frames), the answers after it
// are well-formed frames, and the stream reaches the finder cut into reads of any size, as
// the receive thread gets it. Whatever the noise, the finder must report only frames whose
// CRC holds, exactly as they came over the line, hold no more than one frame of the largest
// accepted length, and find every answer after the noise (unless a good frame the noise
// made up overlaps it: then that one was on the line as well).
//
// Input: byte 0 the largest accepted packet, byte 1 the number of answers and the read
// size, bytes 2-3 the length of the noise, then the noise, then for each answer a length
// byte and its packet bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "comm/TNmsFrameAssembler.h"

namespace {

using velor_fuzz::vCheck;

struct TInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool bEmpty() const { return at >= size; }
  std::uint8_t u8Next() { return bEmpty() ? 0 : data[at++]; }
  String strNext(std::size_t count) {
    count = std::min(count, size - std::min(at, size));
    String bytes(reinterpret_cast<const char*>(data) + at, count);
    at += count;
    return bytes;
  }
};

struct TPlaced {
  std::size_t uBegin;
  std::size_t uEnd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  TInput in{data, size};
  const Uint16 max_len = static_cast<Uint16>(8 + in.u8Next() * 4);  // 8 to 1028
  const std::uint8_t shape = in.u8Next();
  const unsigned answers = 1 + (shape & 7);
  const std::size_t read_size = 1 + (shape >> 3);  // 1 to 32 bytes a read
  const std::size_t noise_length = static_cast<std::size_t>(in.u8Next()) << 8 | in.u8Next();
  String stream = in.strNext(noise_length);

  std::vector<TPlaced> placed;
  for (unsigned i = 0; i < answers; ++i) {
    const std::size_t length = std::min<std::size_t>(in.u8Next(), max_len);
    const String frame = strBuildNmsFrame(in.strNext(length));
    placed.push_back({stream.size(), stream.size() + frame.size()});
    stream += frame;
  }

  TNmsFrameAssembler finder;
  finder.vSetMaxPacketLen(max_len);
  std::vector<TPlaced> good;
  Uint32 bad = 0, counted = 0;
  TNmsFrame frame;
  for (std::size_t read = 0; read < stream.size(); read += read_size) {
    const std::size_t end = std::min(stream.size(), read + read_size);
    for (std::size_t i = read; i < end; ++i) {
      const bool reported = finder.bFeed(stream[i], frame);
      vCheck(finder.uGetHeldBytes() <= max_len + 5u, "the finder holds more than one frame");
      if (!reported) continue;
      counted += frame.u32CrcErrors;
      vCheck(frame.strRaw.size() == frame.strPacket.size() + 3 && frame.strRaw.size() <= i + 1,
             "a frame is not start byte, length and packet");
      const std::size_t begin = i + 1 - frame.strRaw.size();
      vCheck(stream.compare(begin, frame.strRaw.size(), frame.strRaw) == 0, "a frame is not what came over the line");
      if (!frame.bCrcOk) {
        ++bad;
        vCheck(frame.strSkipped.empty(), "a damaged frame with skipped bytes");
        continue;
      }
      vCheck(bNmsCrcMatches(frame.strPacket), "a frame with a wrong CRC reported as good");
      vCheck(frame.strPacket.size() - 2 <= max_len, "a frame longer than the maximum");
      vCheck(frame.strSkipped.size() <= begin &&
                 stream.compare(begin - frame.strSkipped.size(), frame.strSkipped.size(), frame.strSkipped) == 0,
             "skipped bytes are not those before the frame");
      vCheck(frame.u32CrcErrors >= (frame.strSkipped.empty() ? 0u : 1u), "a false start not counted");
      good.push_back({begin, i + 1});
    }
  }
  vCheck(counted >= bad, "a damaged frame not counted");

  for (const TPlaced& answer : placed) {
    bool found = false, overlapped = false;
    for (const TPlaced& g : good) {
      found = found || (g.uBegin == answer.uBegin && g.uEnd == answer.uEnd);
      overlapped = overlapped || (g.uBegin < answer.uEnd && answer.uBegin < g.uEnd);
    }
    vCheck(found || overlapped, "an answer after the noise was not found");
  }
  return 0;
}
