#pragma once
// A value as a person enters it in an editor: what kind of entry its definition asks for
// (a choice, a number within the type's range, a text, bytes), the text an editor starts
// with, and the entry turned back into the value's bytes, or refused with the reason. Used
// by the desktop value editor; nothing refused here is ever sent to a device.
#include <vector>

#include "base/TValueString.h"
#include "base/VelorTypes.h"

class TNmsValue;

/// The longest value a request carries: its length travels in one byte with the NMS id.
inline constexpr Uint32 kNmsMaxValueLength = 253;

enum class TdValueEntryKind {
  ekCHOICE,  ///< one of the definition's static choices (BOOLEAN: false or true)
  ekNUMBER,  ///< a decimal integer within i64Min..i64Max
  ekTEXT,    ///< printable text of at most u32MaxLength bytes
  ekBYTES,   ///< bytes in hexadecimal ("0A FF" or "0AFF")
  ekNONE,    ///< not entered as such (an array's element count)
};

struct TdValueEntry {
  TdValueEntryKind tdKind = TdValueEntryKind::ekBYTES;
  long long i64Min = 0;
  long long i64Max = 0;
  /// The bytes of a number; the most bytes of a text or of bytes.
  Uint32 u32MaxLength = kNmsMaxValueLength;
  /// The choices' texts, in the definition's order (ekCHOICE).
  std::vector<String> Choices;
};

/// The entry the definition of `value` asks for.
TdValueEntry tdGetValueEntry(const TNmsValue& value);

/// The range of a number as a person reads it ("0 to 255"); empty for other entries.
String strGetEntryRange(const TdValueEntry& entry);

/// The text an editor starts with for `bytes`: a choice's text, a number in decimal, a text
/// as it is, bytes in hexadecimal. Bytes the type cannot show that way give the hex form.
String strGetEntryText(const TNmsValue& value, const TValueString& bytes);

/// Bytes as "0A FF 10".
String strGetHexEntry(const TValueString& bytes);

/// `text` as the value's bytes: true with `bytes` set, or false with `reason` (such as
/// "300 is outside 0 to 255") and `bytes` untouched.
bool bParseValueEntry(const TNmsValue& value, const String& text, TValueString& bytes, String& reason);

/// Hexadecimal bytes ("0A FF", "0aff", spaces anywhere), at most `max_length` of them.
bool bParseHexEntry(const String& text, Uint32 max_length, TValueString& bytes, String& reason);
