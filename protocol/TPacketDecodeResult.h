#pragma once
// What the decoder makes of a packet: the fields in line order, each with its offset and
// length in the bytes decoded, its value, and the fields of a run that is itself a packet;
// and, when the bytes do not fit the definition, the block where that shows and why.
#include <vector>

#include "base/VelorTypes.h"
#include "protocol/TPacketBlock.h"

enum class TdDecodeFailure {
  NONE,
  /// A block needs more bytes than are left.
  TOO_SHORT,
  /// A length (a prefix or a length field) counts more bytes than are left.
  LENGTH_BEYOND_END,
  /// A CRC on the line differs from the one computed over its range.
  CRC_MISMATCH,
  /// Bytes follow the last block.
  BYTES_LEFT_OVER,
  /// A run's content names a definition that is not there.
  NO_DEFINITION,
  /// The definition (or one it uses) is not valid; the reason says what is wrong.
  INVALID_DEFINITION,
  /// The packet nests deeper, or has more fields, than a decode follows.
  TOO_COMPLEX,
};

/// Words for a failure kind: "too short", "length beyond the end", "CRC mismatch", ...
String strDecodeFailureName(TdDecodeFailure failure);

struct TDecodedField {
  String strName;
  TdBlockType tdType = TdBlockType::U8;
  TdNumberFormat tdFormat = TdNumberFormat::DECIMAL;
  /// Where the block stands in the bytes given to the decoder, and how many it takes (a
  /// prefix included). A block cut off by the end has the bytes that were there.
  Uint32 u32Offset = 0;
  Uint32 u32Length = 0;
  /// Numbers: the value. CRC16: the value on the line.
  Uint32 u32Value = 0;
  /// Runs: the content (without a prefix). Numbers: their bytes as on the line.
  String strBytes;
  /// CHOICE: the name of the value; bUnknownChoice when the value has none (that is shown,
  /// it is not a failure).
  String strChoice;
  bool bUnknownChoice = false;
  /// CRC16: whether the value on the line is the one computed, and the computed one.
  bool bCrcOk = false;
  Uint16 u16CrcComputed = 0;
  /// A run decoded as a packet of its own: that definition's name, and its fields.
  String strDefinition;
  std::vector<TDecodedField> Children;

  /// The value as a person reads it: 58, 0x3A, 1.3100, "text", 41 42 43, GETVAL (0x3A),
  /// "unknown (0x99)", 0xDFDC (computed 0x1234) ...
  String strGetValueText() const;
};

struct TPacketDecodeResult {
  std::vector<TDecodedField> Fields;
  TdDecodeFailure tdFailure = TdDecodeFailure::NONE;
  /// The path of the block where decoding failed ("Packet.Payload.NmsID"); for bytes left
  /// over, the path of the run (or the definition's name at the top).
  String strFailedBlock;
  String strReason;

  bool bOk() const { return tdFailure == TdDecodeFailure::NONE; }
  /// The field at a dotted path of names ("Packet.Payload.NmsID"), or null.
  const TDecodedField* pFind(const String& path) const;
  /// "block \"Crc\": CRC mismatch (...)"; empty when the decode succeeded.
  String strGetFailureText() const;
};
