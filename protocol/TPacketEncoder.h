#pragma once
// Named values -> the bytes of a packet. LENGTH fields and CRCs are computed, never taken
// from the values; a run that is a packet of its own is encoded from the values under its
// path ("Packet.Payload.NmsID") unless its bytes are given whole.
#include <map>

#include "base/VelorTypes.h"
#include "protocol/TPacketDefinition.h"
#include "protocol/TPacketDefinitionSet.h"

/// A value for one block: a number, or bytes (a run's content, a text, or the name of a
/// choice for a CHOICE block).
struct TPacketValue {
  bool bNumber = true;
  Uint32 u32Number = 0;
  String strBytes;

  static TPacketValue Number(Uint32 value) { return {true, value, String()}; }
  static TPacketValue Bytes(const String& bytes) { return {false, 0, bytes}; }
};

/// Values by the dotted path of their block.
using TPacketValues = std::map<String, TPacketValue>;

class TPacketEncoder {
public:
  /// Nested runs find their definitions in `set`, which must outlive the encoder.
  explicit TPacketEncoder(const TPacketDefinitionSet& set) : _set(set) {}
  explicit TPacketEncoder(const TPacketDefinitionSet&&) = delete;

  /// The bytes of a packet of `definition` with `values`: true, or false with `error`
  /// naming the block and what is wrong (a value missing or of the wrong kind, a number
  /// too large for its width, a fixed run of another length, a run too long for its
  /// length field or prefix, an invalid definition).
  bool bEncode(const TPacketDefinition& definition, const TPacketValues& values, String& bytes, String& error) const;
  bool bEncode(const String& name, const TPacketValues& values, String& bytes, String& error) const;

private:
  bool bEncodeAt(const TPacketDefinition& definition, const TPacketValues& values, const String& path, int depth,
                 String& bytes, String& error) const;

  const TPacketDefinitionSet& _set;
};
