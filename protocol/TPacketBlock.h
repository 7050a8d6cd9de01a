#pragma once
// One typed data block of a packet definition: a number, a run of bytes or text, a number
// whose values name choices, the length of a later run, or a CRC-16 over earlier blocks.
// A block is plain data; TPacketValidator says whether a list of them makes a definition,
// and the encoder and decoder give the blocks their meaning on the line.
#include <optional>
#include <vector>

#include "base/VelorTypes.h"

enum class TdBlockType { U8, U16, U32, BYTES, TEXT, CHOICE, LENGTH, CRC16 };
enum class TdByteOrder { BIG, LITTLE };
/// How a byte or text run finds its length: a fixed count, a count in front of it (a prefix
/// of 1, 2 or 4 bytes), a LENGTH block before it, or everything up to the fixed-size blocks
/// that follow it.
enum class TdRunSize { FIXED, PREFIXED, FIELD, REST };
/// How a number is shown: decimal, hexadecimal, or as an NMS ID (group.item).
enum class TdNumberFormat { DECIMAL, HEX, NMS_ID };

/// A value with its name: a choice of a CHOICE block, or a case of a run whose content is
/// picked by an earlier field (the name is then a definition name).
struct TPacketChoice {
  Uint32 u32Value = 0;
  String strName;
  bool operator==(const TPacketChoice&) const = default;
};

/// The parameters of a CRC-16 with polynomial 0x1021, as CalcCrc16 takes them.
struct TPacketCrcParameters {
  Uint16 u16Init = 0xFFFF;
  bool bRefIn = true;
  bool bRefOut = true;
  Uint16 u16XorOut = 0;
  bool operator==(const TPacketCrcParameters&) const = default;
};

/// The largest fixed run, prefix count and choice list a block may have; they keep every
/// definition, however it was written, within what a packet on the line can be.
inline constexpr Uint32 kPacketMaxRunLength = 65535;
inline constexpr std::size_t kPacketMaxChoices = 256;

class TPacketBlock {
public:
  String strName;
  TdBlockType tdType = TdBlockType::U8;
  /// Byte order of a number of more than one byte (CRC, prefix and LENGTH included).
  TdByteOrder tdOrder = TdByteOrder::BIG;
  /// CHOICE and LENGTH: the width in bytes (1, 2 or 4). BYTES and TEXT: the byte count of
  /// a FIXED run, the prefix width of a PREFIXED one; unused otherwise.
  Uint32 u32Length = 1;
  TdRunSize tdSize = TdRunSize::FIXED;
  TdNumberFormat tdFormat = TdNumberFormat::DECIMAL;
  /// CHOICE: the named values.
  std::vector<TPacketChoice> Choices;
  /// LENGTH: the name of the later run whose byte count it holds.
  String strTarget;
  /// CRC16: the first and last block of the range it covers (both before the CRC).
  String strCrcFirst;
  String strCrcLast;
  TPacketCrcParameters Crc;
  /// BYTES: the run's bytes are themselves a packet of the definition named here...
  String strDecodeAs;
  /// ...or of the definition that Cases names for the value of the earlier number named
  /// here (a value without a case leaves the run as plain bytes).
  String strSelectBy;
  std::vector<TPacketChoice> Cases;

  bool operator==(const TPacketBlock&) const = default;

  /// Whether the block holds a number (U8, U16, U32, CHOICE, LENGTH, CRC16).
  bool bIsNumber() const;
  /// Whether the block is a byte or text run.
  bool bIsRun() const { return tdType == TdBlockType::BYTES || tdType == TdBlockType::TEXT; }
  /// Bytes a number takes on the line (0 for a run).
  Uint32 u32NumberWidth() const;
  /// Bytes the block always takes, or nothing when that depends on the packet.
  std::optional<Uint32> FixedSize() const;
  /// The name of a choice value; nothing when the value has none.
  const String* pChoiceName(Uint32 u32_value) const;
};

/// Names of types, byte orders, run sizes and formats as the definition files spell them.
String strBlockTypeName(TdBlockType type);
bool bBlockTypeFromName(const String& name, TdBlockType& type);
String strByteOrderName(TdByteOrder order);
bool bByteOrderFromName(const String& name, TdByteOrder& order);
String strRunSizeName(TdRunSize size);
bool bRunSizeFromName(const String& name, TdRunSize& size);
String strNumberFormatName(TdNumberFormat format);
bool bNumberFormatFromName(const String& name, TdNumberFormat& format);

/// A number as the definition files write it: decimal, or hexadecimal after "0x". False for
/// anything else, for an empty text and for a value above 0xFFFFFFFF.
bool bParsePacketNumber(const String& text, Uint32& value);
/// A number in a block's display format: 42, 0x2A (two digits per byte of `width`), 1.3100.
String strFormatPacketNumber(Uint32 value, TdNumberFormat format, Uint32 width);

/// A number of `width` bytes (1 to 4) from `bytes` at `offset`, which must be there.
Uint32 u32ReadPacketNumber(const String& bytes, std::size_t offset, Uint32 width, TdByteOrder order);
/// A number as `width` bytes (1 to 4) in `order`; higher bits are dropped.
String strWritePacketNumber(Uint32 value, Uint32 width, TdByteOrder order);
/// The CRC-16 with polynomial 0x1021 and `parameters` over `bytes`.
Uint16 u16PacketCrc(const String& bytes, const TPacketCrcParameters& parameters);
