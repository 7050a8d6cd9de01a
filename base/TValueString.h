#pragma once
// The byte string of the NMS library: any bytes (NUL included), 1-based positions, value
// semantics, big-endian integer conversions. Also the raw 1-, 2- and 4-byte value types and
// the text form of a 16-bit NMS ID (group.item, as in 1.3100).
#include <array>

#include "base/VelorTypes.h"

/// Raw values of exactly 1, 2 and 4 bytes, kept in the order in which they are stored.
struct v8_data {
  std::array<Uint8, 1> b{};
};
struct v16_data {
  std::array<Uint8, 2> b{};
};
struct v32_data {
  std::array<Uint8, 4> b{};
};

/// High byte first.
v16_data Uint16ToV16(Uint16 value);
/// Most significant byte first.
v32_data Uint32ToV32(Uint32 value);
String V8ToString(v8_data value);
String V16ToString(v16_data value);
String V32ToString(v32_data value);
/// Length 2 or more: characters 1 and 2; length 1: byte 0 then character 1; empty: 00 00.
void StringToV16(const String& text, v16_data& value);
/// Non-empty: character 1; empty: `value` is left unchanged.
void StringToV8(const String& text, v8_data& value);

class TValueString {
public:
  TValueString() = default;
  TValueString(const char* pi8_data);    // NOLINT: implicit like the text it holds
  TValueString(const String& str_data);  // NOLINT
  explicit TValueString(v8_data v);
  explicit TValueString(v16_data v);
  explicit TValueString(v32_data v);
  explicit TValueString(Uint8 u8_data);
  /// Two bytes, high byte first.
  explicit TValueString(Uint16 u16_data);

  Uint32 u32GetLength() const { return static_cast<Uint32>(_bytes.size()); }
  bool bIsEmpty() const { return _bytes.empty(); }
  /// The byte at the 1-based position, modifiable in place; null when out of range.
  Uint8* pu8GetByte(Uint32 u32_position);
  const Uint8* pu8GetByte(Uint32 u32_position) const;
  void vClear() { _bytes.clear(); }
  /// Appends `u32_length` bytes from the buffer; 0 means up to the first NUL.
  void vAppend(const char* pi8_data, Uint32 u32_length = 0);

  TValueString& operator+=(const String& s);
  TValueString& operator+=(const TValueString& s);
  TValueString& operator+=(v8_data v);
  TValueString& operator+=(v16_data v);
  TValueString& operator=(const char* s);
  TValueString& operator=(const String& s);
  TValueString& operator=(v8_data v);
  TValueString& operator=(v16_data v);
  TValueString& operator=(v32_data v);
  bool operator==(const TValueString& other) const { return _bytes == other._bytes; }
  bool operator!=(const TValueString& other) const { return _bytes != other._bytes; }

  /// The bytes as a String of the same length.
  const String& strGetString() const { return _bytes; }
  /// `min(c, n - p + 1)` bytes from position p; empty when p is 0 or beyond the end, or c is 0.
  TValueString vstrCopy(Uint32 u32_position, Uint32 u32_count) const;
  /// As vstrCopy, then removes those bytes and up to `u32_skip` further bytes.
  TValueString vstrCut(Uint32 u32_position, Uint32 u32_count, Uint32 u32_skip = 0);
  void vDelete(Uint32 u32_position, Uint32 u32_count);
  /// Big-endian unsigned value; 0 when longer than 4 bytes.
  Uint32 u32GetValue() const;
  Uint16 u16GetValue() const { return static_cast<Uint16>(u32GetValue()); }
  /// The bytes in backslash-hex form (\3A\00\01).
  String strGetHexText() const;

private:
  String _bytes;
};

/// Group, dot, item in decimal (0x1C1C gives 1.3100).
String NmsIdToString(Uint16 id);
/// The ID of a text of the form group.item with the dot at position 2 or 3 (1-based);
/// 0 otherwise. A group or item that is not a decimal number raises EConvertError.
Uint16 StringToNmsId(const String& text);
/// The text by which two id texts naming the same id compare equal: the normal form of an
/// id (01.03091 gives 1.3091); a text that is no id stays as it is.
String strNmsIdKey(const String& text);
/// The id a text names (01.03091 gives 0x1C13), for text a person or a file gave: 0, never
/// an exception, for a text that names no id (not group.item, not numbers, a group above 15
/// or an item above 4095).
Uint16 u16GetNmsIdOrZero(const String& text);
