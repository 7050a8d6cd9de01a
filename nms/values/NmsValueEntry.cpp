/*
 * Turns a value's definition into an entry form and back. tdGetValueEntry picks how the value is
 * entered: a choice, a bounded whole number, text, hex bytes, or not at all. strGetEntryText shows
 * the device's bytes in that form, and falls back to spaced hex where they do not fit.
 * bParseValueEntry reads the user's text back into bytes, or gives a reason why it cannot. Both
 * derive the kind afresh from the same value, so a shown text parses back by the same rules.
 */
#include "nms/values/NmsValueEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/VelorBase.h"
#include "nms/values/NmsValueText.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TNmsValue.h"

namespace {

bool bIsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Callers check bIsHexDigit first; any other character would fall through to the upper-case
// branch.
int i32HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

/// The bytes of a number of `size` bytes, big-endian, two's complement for negatives.
TValueString vstrNumber(long long number, Uint32 size) {
  String bytes(size, '\0');
  auto bits = static_cast<unsigned long long>(number);
  // Fills from the last byte backwards. For example, -2 in 2 bytes leaves bits 0xFF…FE, so
  // bytes[1] gets 0xFE and bytes[0] gets 0xFF, giving FF FE.
  for (Uint32 i = 0; i < size; ++i) {
    bytes[size - 1 - i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return TValueString(bytes);
}

// Strips only spaces and tabs, and only at both ends; all-blank text gives an empty string.
String strTrim(const String& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == String::npos) return String();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

TdValueEntry tdGetValueEntry(const TNmsValue& value) {
  TdValueEntry entry;
  const Uint32 type = value.u32GetValueType();
  // A non-empty static choice list wins over the base type, so a UINT8 with named choices is
  // entered by its descriptions.
  if (value.u32GetChoiseType() == kNmsChoiseStatic && value.pGetStaticChoises()->u32GetCount() > 0) {
    entry.tdKind = TdValueEntryKind::ekCHOICE;
    const TVelorNmsStaticChoises* choices = value.pGetStaticChoises();
    for (Uint32 i = 0; i < choices->u32GetCount(); ++i)
      entry.Choices.push_back(choices->pGetStaticChoise(i)->strGetDescription());
    return entry;
  }
  switch (type) {
    case nvtBOOLEAN:
      entry.tdKind = TdValueEntryKind::ekCHOICE;
      entry.Choices = {"false", "true"};
      break;
    case nvtUINT8:
      entry = {TdValueEntryKind::ekNUMBER, 0, 0xFF, 1, {}};
      break;
    case nvtUINT16:
      entry = {TdValueEntryKind::ekNUMBER, 0, 0xFFFF, 2, {}};
      break;
    case nvtUINT32:
      entry = {TdValueEntryKind::ekNUMBER, 0, 0xFFFFFFFFLL, 4, {}};
      break;
    case nvtINT8:
      entry = {TdValueEntryKind::ekNUMBER, -0x80, 0x7F, 1, {}};
      break;
    case nvtINT16:
      entry = {TdValueEntryKind::ekNUMBER, -0x8000, 0x7FFF, 2, {}};
      break;
    case nvtINT32:
      // The LL suffix matters: a plain 0x80000000 is unsigned int, and negating it would give
      // +2147483648.
      entry = {TdValueEntryKind::ekNUMBER, -0x80000000LL, 0x7FFFFFFF, 4, {}};
      break;
    case nvtSTRING:
      entry.tdKind = TdValueEntryKind::ekTEXT;
      break;
    default:
      // Arrays get no entry at all; any other unlisted type is entered as raw hex bytes.
      entry.tdKind = bIsArrayType(type) ? TdValueEntryKind::ekNONE : TdValueEntryKind::ekBYTES;
      break;
  }
  return entry;
}

// For example, an INT8 entry gives "-128 to 127".
String strGetEntryRange(const TdValueEntry& entry) {
  if (entry.tdKind != TdValueEntryKind::ekNUMBER) return String();
  return IntToStr(entry.i64Min) + " to " + IntToStr(entry.i64Max);
}

String strGetHexEntry(const TValueString& bytes) {
  String text;
  char hex[4];
  for (char byte : bytes.strGetString()) {
    // The buffer holds two hex digits and the terminator; the bytes 0x01 0xAB give "01 AB".
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(byte));
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

String strGetEntryText(const TNmsValue& value, const TValueString& bytes) {
  const TdValueEntry entry = tdGetValueEntry(value);
  // Numbers and booleans are shown as such only when the size check passes and there is at least
  // one byte; otherwise they are shown as hex.
  const bool b_fits = strCheckValueSize(value, bytes).empty() && !bytes.bIsEmpty();
  switch (entry.tdKind) {
    case TdValueEntryKind::ekCHOICE:
      // A boolean without static choices reads any non-zero value as "true".
      if (value.u32GetValueType() == nvtBOOLEAN && value.u32GetChoiseType() != kNmsChoiseStatic)
        return b_fits ? (bytes.u32GetValue() != 0 ? "true" : "false") : strGetHexEntry(bytes);
      for (Uint32 i = 0; i < value.pGetStaticChoises()->u32GetCount(); ++i)
        if (value.pGetStaticChoise(i)->vstrGetValue() == bytes) return value.pGetStaticChoise(i)->strGetDescription();
      return strGetHexEntry(bytes);
    case TdValueEntryKind::ekNUMBER:
      return b_fits ? strGetValueText(value, bytes) : strGetHexEntry(bytes);
    case TdValueEntryKind::ekTEXT:
      return bytes.strGetString();
    case TdValueEntryKind::ekNONE:
      return strGetValueText(value, bytes);
    case TdValueEntryKind::ekBYTES:
      break;
  }
  return strGetHexEntry(bytes);
}

// Spaces and tabs anywhere are skipped, so "0a 1B" gives 0x0A 0x1B. Text with no digits gives zero
// bytes and succeeds.
bool bParseHexEntry(const String& text, Uint32 max_length, TValueString& bytes, String& reason) {
  String digits;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (!bIsHexDigit(c)) {
      reason = String("'") + c + "' is no hexadecimal digit";
      return false;
    }
    digits += c;
  }
  if (digits.size() % 2 != 0) {
    reason = "an odd number of hexadecimal digits";
    return false;
  }
  // The limit counts bytes, not digits: six digits against a limit of 2 gives "3 bytes, at most
  // 2".
  if (digits.size() / 2 > max_length) {
    reason = IntToStr(static_cast<long long>(digits.size() / 2)) + " bytes, at most " + IntToStr(max_length);
    return false;
  }
  String raw;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    raw += static_cast<char>(i32HexDigit(digits[i]) * 16 + i32HexDigit(digits[i + 1]));
  bytes = TValueString(raw);
  return true;
}

bool bParseValueEntry(const TNmsValue& value, const String& text, TValueString& bytes, String& reason) {
  const TdValueEntry entry = tdGetValueEntry(value);
  switch (entry.tdKind) {
    case TdValueEntryKind::ekCHOICE: {
      const String choice = strTrim(text);
      if (value.u32GetChoiseType() == kNmsChoiseStatic) {
        for (Uint32 i = 0; i < value.pGetStaticChoises()->u32GetCount(); ++i)
          if (value.pGetStaticChoise(i)->strGetDescription() == choice) {
            bytes = value.pGetStaticChoise(i)->vstrGetValue();
            return true;
          }
      } else if (choice == "false" || choice == "true") {
        // A boolean without static choices is written as a single byte, 1 or 0.
        bytes = TValueString(static_cast<Uint8>(choice == "true" ? 1 : 0));
        return true;
      }
      reason = "'" + choice + "' is none of the choices";
      return false;
    }
    case TdValueEntryKind::ekNUMBER: {
      const String number = strTrim(text);
      if (number.empty()) {
        reason = "no number";
        return false;
      }
      char* end = nullptr;
      errno = 0;
      const long long parsed = std::strtoll(number.c_str(), &end, 10);
      // Rejects text with no digits and trailing characters such as "12abc"; leading blanks are
      // already trimmed.
      if (end == number.c_str() || *end != '\0') {
        reason = "'" + number + "' is no whole number";
        return false;
      }
      // strtoll clamps on overflow and sets ERANGE, so a huge number is reported as out of range
      // rather than being clamped silently.
      if (errno == ERANGE || parsed < entry.i64Min || parsed > entry.i64Max) {
        reason = number + " is outside " + strGetEntryRange(entry);
        return false;
      }
      // Written in the type's width, so -2 for an INT16 becomes FF FE.
      bytes = vstrNumber(parsed, entry.u32MaxLength);
      return true;
    }
    case TdValueEntryKind::ekTEXT:
      // The text is not trimmed, so leading and trailing blanks count toward the length.
      if (text.size() > entry.u32MaxLength) {
        reason = IntToStr(static_cast<long long>(text.size())) + " characters, at most " + IntToStr(entry.u32MaxLength);
        return false;
      }
      bytes = TValueString(text);
      return true;
    case TdValueEntryKind::ekBYTES:
      return bParseHexEntry(text, entry.u32MaxLength, bytes, reason);
    case TdValueEntryKind::ekNONE:
      reason = "the element count of an array changes with its elements";
      return false;
  }
  return false;
}
