// Block helpers: sizes on the line and the words the definition files use.
#include "protocol/TPacketBlock.h"

#include <array>
#include <utility>

#include "base/TValueString.h"
#include "base/VelorBase.h"

namespace {

// Looks up `name` in the table by exact match and returns true with the first matching entry; on
// no match, `value` is left as it was and false is returned.
template <typename T, std::size_t N>
bool bFromName(const std::array<std::pair<T, const char*>, N>& table, const String& name, T& value) {
  for (const auto& [entry, text] : table)
    if (name == text) {
      value = entry;
      return true;
    }
  return false;
}

// The reverse lookup of bFromName, over the same tables, so any word added to a table is both
// parsed and printed; a value missing from the table prints as "?".
template <typename T, std::size_t N>
String strToName(const std::array<std::pair<T, const char*>, N>& table, T value) {
  for (const auto& [entry, text] : table)
    if (entry == value) return text;
  return "?";
}

// Words for each block type, as written in the definition files; the order here is also the order
// in which lookups test them.
constexpr std::array<std::pair<TdBlockType, const char*>, 8> kTypes{{{TdBlockType::U8, "u8"},
                                                                     {TdBlockType::U16, "u16"},
                                                                     {TdBlockType::U32, "u32"},
                                                                     {TdBlockType::BYTES, "bytes"},
                                                                     {TdBlockType::TEXT, "text"},
                                                                     {TdBlockType::CHOICE, "choice"},
                                                                     {TdBlockType::LENGTH, "length"},
                                                                     {TdBlockType::CRC16, "crc16"}}};
constexpr std::array<std::pair<TdByteOrder, const char*>, 2> kOrders{
    {{TdByteOrder::BIG, "big"}, {TdByteOrder::LITTLE, "little"}}};
constexpr std::array<std::pair<TdRunSize, const char*>, 4> kSizes{{{TdRunSize::FIXED, "fixed"},
                                                                   {TdRunSize::PREFIXED, "prefixed"},
                                                                   {TdRunSize::FIELD, "field"},
                                                                   {TdRunSize::REST, "rest"}}};
constexpr std::array<std::pair<TdNumberFormat, const char*>, 3> kFormats{
    {{TdNumberFormat::DECIMAL, "dec"}, {TdNumberFormat::HEX, "hex"}, {TdNumberFormat::NMS_ID, "nmsid"}}};

}  // namespace

// Any block that is not a run (bytes or text) counts as a number, including CHOICE, LENGTH and
// CRC16.
bool TPacketBlock::bIsNumber() const { return !bIsRun(); }

// CHOICE and LENGTH take their width from u32Length, so they may be any byte count; runs give 0.
Uint32 TPacketBlock::u32NumberWidth() const {
  switch (tdType) {
    case TdBlockType::U8:
      return 1;
    case TdBlockType::U16:
    case TdBlockType::CRC16:
      return 2;
    case TdBlockType::U32:
      return 4;
    case TdBlockType::CHOICE:
    case TdBlockType::LENGTH:
      return u32Length;
    case TdBlockType::BYTES:
    case TdBlockType::TEXT:
      break;
  }
  return 0;
}

// Numbers and FIXED runs have a known size; PREFIXED, FIELD and REST runs only get one from the
// bytes themselves, so they return nullopt.
std::optional<Uint32> TPacketBlock::FixedSize() const {
  if (bIsNumber()) return u32NumberWidth();
  if (tdSize == TdRunSize::FIXED) return u32Length;
  return std::nullopt;
}

const String* TPacketBlock::pChoiceName(Uint32 u32_value) const {
  for (const auto& choice : Choices)
    if (choice.u32Value == u32_value) return &choice.strName;
  return nullptr;
}

String strBlockTypeName(TdBlockType type) { return strToName(kTypes, type); }
bool bBlockTypeFromName(const String& name, TdBlockType& type) { return bFromName(kTypes, name, type); }
String strByteOrderName(TdByteOrder order) { return strToName(kOrders, order); }
bool bByteOrderFromName(const String& name, TdByteOrder& order) { return bFromName(kOrders, name, order); }
String strRunSizeName(TdRunSize size) { return strToName(kSizes, size); }
bool bRunSizeFromName(const String& name, TdRunSize& size) { return bFromName(kSizes, name, size); }
String strNumberFormatName(TdNumberFormat format) { return strToName(kFormats, format); }
bool bNumberFormatFromName(const String& name, TdNumberFormat& format) { return bFromName(kFormats, name, format); }

// Takes decimal, or hex after "0x"/"0X"; "0x" alone has no digits after the prefix, so it is
// parsed as decimal and fails at 'x'. The limit is checked after each digit, so "0xFFFFFFFF" gives
// 4294967295 while "4294967296" fails. An empty string returns false, and `value` is untouched on
// any failure.
bool bParsePacketNumber(const String& text, Uint32& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t start = hex ? 2 : 0;
  if (text.size() == start) return false;
  unsigned long long result = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    result = result * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (result > 0xFFFFFFFFull) return false;
  }
  value = static_cast<Uint32>(result);
  return true;
}

// For hex, the digit count is twice the byte width, so value 5 with width 2 gives "0x0005"; a
// width of 0 gives two digits. An NMS id keeps only the low 16 bits of the value.
String strFormatPacketNumber(Uint32 value, TdNumberFormat format, Uint32 width) {
  switch (format) {
    case TdNumberFormat::HEX:
      return "0x" + IntToHex(value, static_cast<int>(width == 0 ? 2 : width * 2));
    case TdNumberFormat::NMS_ID:
      return NmsIdToString(static_cast<Uint16>(value));
    case TdNumberFormat::DECIMAL:
      break;
  }
  return IntToStr(value);
}

// The caller must have `width` bytes at `offset`. BIG takes the first byte as most significant:
// bytes 12 34 give 0x1234, and with LITTLE they give 0x3412. At most 4 bytes are read.
Uint32 u32ReadPacketNumber(const String& bytes, std::size_t offset, Uint32 width, TdByteOrder order) {
  Uint32 value = 0;
  for (Uint32 i = 0; i < width && i < 4; ++i) {
    const Uint32 index = order == TdByteOrder::BIG ? i : width - 1 - i;
    value = (value << 8) | static_cast<Uint8>(bytes[offset + index]);
  }
  return value;
}

// Byte i of the value, counted from the low end, goes last-first for BIG and first-first for
// LITTLE: 0x1234 with width 2 gives 12 34 for BIG and 34 12 for LITTLE. Bytes beyond the fourth
// stay zero.
String strWritePacketNumber(Uint32 value, Uint32 width, TdByteOrder order) {
  String bytes(width, '\0');
  for (Uint32 i = 0; i < width && i < 4; ++i) {
    const Uint32 index = order == TdByteOrder::BIG ? width - 1 - i : i;
    bytes[index] = static_cast<char>(value >> (8 * i));
  }
  return bytes;
}

// The CRC covers the whole string, with the initial value, reflections and final XOR taken from
// the block's parameters.
Uint16 u16PacketCrc(const String& bytes, const TPacketCrcParameters& parameters) {
  return CalcCrc16(bytes.data(), static_cast<unsigned>(bytes.size()), parameters.u16Init, parameters.bRefOut,
                   parameters.bRefIn, parameters.u16XorOut);
}
