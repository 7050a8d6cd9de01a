#pragma once
// Bytes -> the fields of a packet definition. Bounded whatever it is given: every length is
// checked against the bytes that are there before anything is read or copied, a run decoded
// as a packet of another definition nests at most kPacketMaxNesting deep, and a decode makes
// at most kPacketMaxFields fields. So any bytes with any definition end, in time and memory
// proportional to the bytes.
#include "base/VelorTypes.h"
#include "protocol/TPacketDecodeResult.h"
#include "protocol/TPacketDefinition.h"
#include "protocol/TPacketDefinitionSet.h"

inline constexpr int kPacketMaxNesting = 8;
inline constexpr std::size_t kPacketMaxFields = 4096;

class TPacketDecoder {
public:
  /// Nested runs find their definitions in `set`, which must outlive the decoder.
  explicit TPacketDecoder(const TPacketDefinitionSet& set) : _set(set) {}
  explicit TPacketDecoder(const TPacketDefinitionSet&&) = delete;

  /// Decodes `bytes` as a packet of `definition` (which need not be in the set). Decoding
  /// goes on past a CRC mismatch and past a nested packet that fails (their bytes are known)
  /// so the fields are all shown; it stops at a block whose bytes are not there. The first
  /// failure is the one reported. An invalid definition decodes nothing and says why.
  TPacketDecodeResult Decode(const TPacketDefinition& definition, const String& bytes) const;
  /// As above with the set's definition named `name` (NO_DEFINITION when there is none).
  TPacketDecodeResult Decode(const String& name, const String& bytes) const;

private:
  const TPacketDefinitionSet& _set;
};
