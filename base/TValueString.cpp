/*
 * Implements the NMS byte string and its helpers: fixed-size values are laid out big-endian,
 * 1-based positions map onto the underlying String, and ID texts are parsed in layers, where
 * StringToNmsId parses loosely, strNmsIdKey adds range checks and u16GetNmsIdOrZero accepts only a
 * key that round-trips.
 */
#include "base/TValueString.h"

#include <cstring>

#include "base/VelorBase.h"

v16_data Uint16ToV16(Uint16 value) {
  v16_data v;
  // 0x1234 becomes bytes 12 34.
  v.b = {static_cast<Uint8>(value >> 8), static_cast<Uint8>(value)};
  return v;
}

v32_data Uint32ToV32(Uint32 value) {
  v32_data v;
  v.b = {static_cast<Uint8>(value >> 24), static_cast<Uint8>(value >> 16), static_cast<Uint8>(value >> 8),
         static_cast<Uint8>(value)};
  return v;
}

String V8ToString(v8_data value) { return String(reinterpret_cast<const char*>(value.b.data()), 1); }
String V16ToString(v16_data value) { return String(reinterpret_cast<const char*>(value.b.data()), 2); }
String V32ToString(v32_data value) { return String(reinterpret_cast<const char*>(value.b.data()), 4); }

void StringToV16(const String& text, v16_data& value) {
  if (text.size() >= 2) {
    value.b = {static_cast<Uint8>(text[0]), static_cast<Uint8>(text[1])};
  } else if (text.size() == 1) {
    // A single byte becomes the low byte, with 00 in front.
    value.b = {0, static_cast<Uint8>(text[0])};
  } else {
    value.b = {0, 0};
  }
}

void StringToV8(const String& text, v8_data& value) {
  if (!text.empty()) value.b[0] = static_cast<Uint8>(text[0]);
}

TValueString::TValueString(const char* pi8_data) : _bytes(pi8_data ? pi8_data : "") {}
TValueString::TValueString(const String& str_data) : _bytes(str_data) {}
TValueString::TValueString(v8_data v) : _bytes(V8ToString(v)) {}
TValueString::TValueString(v16_data v) : _bytes(V16ToString(v)) {}
TValueString::TValueString(v32_data v) : _bytes(V32ToString(v)) {}
TValueString::TValueString(Uint8 u8_data) : _bytes(1, static_cast<char>(u8_data)) {}
TValueString::TValueString(Uint16 u16_data) : _bytes(V16ToString(Uint16ToV16(u16_data))) {}

Uint8* TValueString::pu8GetByte(Uint32 p) {
  if (p == 0 || p > _bytes.size()) return nullptr;
  return reinterpret_cast<Uint8*>(&_bytes[p - 1]);
}

const Uint8* TValueString::pu8GetByte(Uint32 p) const {
  if (p == 0 || p > _bytes.size()) return nullptr;
  return reinterpret_cast<const Uint8*>(&_bytes[p - 1]);
}

void TValueString::vAppend(const char* pi8_data, Uint32 u32_length) {
  if (!pi8_data) return;
  // With a zero length the buffer must be NUL-terminated.
  if (u32_length == 0) u32_length = static_cast<Uint32>(std::strlen(pi8_data));
  _bytes.append(pi8_data, u32_length);
}

TValueString& TValueString::operator+=(const String& s) {
  _bytes += s;
  return *this;
}
TValueString& TValueString::operator+=(const TValueString& s) {
  _bytes += s._bytes;
  return *this;
}
TValueString& TValueString::operator+=(v8_data v) {
  _bytes += V8ToString(v);
  return *this;
}
TValueString& TValueString::operator+=(v16_data v) {
  _bytes += V16ToString(v);
  return *this;
}
TValueString& TValueString::operator=(const char* s) {
  _bytes = s ? s : "";
  return *this;
}
TValueString& TValueString::operator=(const String& s) {
  _bytes = s;
  return *this;
}
TValueString& TValueString::operator=(v8_data v) {
  _bytes = V8ToString(v);
  return *this;
}
TValueString& TValueString::operator=(v16_data v) {
  _bytes = V16ToString(v);
  return *this;
}
TValueString& TValueString::operator=(v32_data v) {
  _bytes = V32ToString(v);
  return *this;
}

TValueString TValueString::vstrCopy(Uint32 p, Uint32 c) const {
  const Uint32 n = u32GetLength();
  if (p == 0 || p > n || c == 0) return TValueString();
  // For n = 5, p = 4 and c = 10 this gives bytes 4 and 5, since substr stops at the end.
  return TValueString(_bytes.substr(p - 1, c));
}

TValueString TValueString::vstrCut(Uint32 p, Uint32 c, Uint32 s) {
  TValueString result = vstrCopy(p, c);
  if (!result.bIsEmpty()) {
    // Only the copied length is deleted, so the skip then takes the bytes that moved up to p; an
    // empty copy deletes nothing.
    vDelete(p, result.u32GetLength());
    if (s > 0) vDelete(p, s);
  }
  return result;
}

void TValueString::vDelete(Uint32 p, Uint32 c) {
  const Uint32 n = u32GetLength();
  if (p == 0 || p > n) return;
  // erase clips a count past the end, so everything from p on goes.
  _bytes.erase(p - 1, c);
}

Uint32 TValueString::u32GetValue() const {
  // More than 4 bytes would overflow 32 bits, so it reads as 0; bytes 01 02 give 258.
  if (_bytes.size() > 4) return 0;
  Uint32 value = 0;
  for (char ch : _bytes) value = value * 256 + static_cast<Uint8>(ch);
  return value;
}

String TValueString::strGetHexText() const { return HexEscape(_bytes); }

// 0x2005 gives 2.5; the item has no leading zeros.
String NmsIdToString(Uint16 id) { return IntToStr((id & 0xF000) >> 12) + "." + IntToStr(id & 0x0FFF); }

Uint16 StringToNmsId(const String& text) {
  const std::size_t dot = text.find('.');
  const std::size_t p = dot == String::npos ? 0 : dot + 1;
  // p is dot + 1, so only a group of one or two characters passes: 1.5 and 12.5 do, 123.5 and a
  // text without a dot give 0.
  if (text.size() <= 2 || (p != 2 && p != 3)) return 0;
  const int group = StrToInt(text.substr(0, dot));
  const int item = StrToInt(text.substr(dot + 1));
  // The parts are not range-checked here: 16.0 shifts to 65536, which truncates to 0 in 16 bits.
  return static_cast<Uint16>((static_cast<unsigned>(group) << 12) + static_cast<unsigned>(item));
}

String strNmsIdKey(const String& text) {
  try {
    // Only a group and an item that fit their 4 and 12 bits name the id they seem to.
    if (const Uint16 id = StringToNmsId(text); id != 0) {
      // The parts are parsed again because the id has already been cut to 16 bits, hiding
      // out-of-range values.
      const std::size_t dot = text.find('.');
      const int group = StrToInt(text.substr(0, dot));
      const int item = StrToInt(text.substr(dot + 1));
      // 14.4096 parses to the nonzero id 0xF000 yet fails here, as item 4096 does not fit 12 bits.
      if (group >= 0 && group < 16 && item >= 0 && item < 4096) return NmsIdToString(id);
    }
  } catch (const EConvertError&) {
    // Not a number: the text is its own key.
  }
  return text;
}

Uint16 u16GetNmsIdOrZero(const String& text) {
  // A text that is no id is its own key, and that key never reads back as an id.
  const String key = strNmsIdKey(text);
  try {
    const Uint16 id = StringToNmsId(key);
    // A text already in normal form round-trips, so 2.5 gives 0x2005.
    return id != 0 && NmsIdToString(id) == key ? id : 0;
  } catch (const EConvertError&) {
    return 0;
  }
}
