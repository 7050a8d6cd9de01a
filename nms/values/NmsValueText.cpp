/*
 * Decodes value bytes into readable text by the value's type and checks that fixed-size types get
 * exactly their size. strGetValueText runs the size check first, then the static choices, then the
 * per-type decoding.
 */
#include "nms/values/NmsValueText.h"

#include <cstdio>

#include "base/VelorBase.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TNmsValue.h"

Uint32 u32GetFixedValueSize(Uint32 u32_type) {
  switch (u32_type) {
    case nvtUINT8:
    case nvtBOOLEAN:
    case nvtINT8:
      return 1;
    case nvtUINT16:
    case nvtINT16:
      return 2;
    case nvtUINT32:
    case nvtINT32:
      return 4;
    default:
      // Every type not listed above, other than the arrays, gives 0, so any length passes the
      // check.
      return bIsArrayType(u32_type) ? 2 : 0;
  }
}

String strCheckValueSize(const TNmsValue& value, const TValueString& bytes) {
  const Uint32 u32_size = u32GetFixedValueSize(value.u32GetValueType());
  // For example, three bytes for a UINT16 give "3 bytes, UINT16 takes 2".
  if (u32_size == 0 || bytes.u32GetLength() == u32_size) return String();
  return IntToStr(bytes.u32GetLength()) + (bytes.u32GetLength() == 1 ? " byte, " : " bytes, ") +
         value.strGetValueType() + " takes " + IntToStr(u32_size);
}

String strGetValueText(const TNmsValue& value, const TValueString& bytes) {
  // Empty bytes are handled before the size check, so an empty UINT8 shows "(empty)" rather than a
  // size note.
  if (bytes.bIsEmpty()) return "(empty)";
  const String& raw = bytes.strGetString();
  const Uint32 u32_type = value.u32GetValueType();
  if (!strCheckValueSize(value, bytes).empty()) return HexEscape(raw) + " (" + strCheckValueSize(value, bytes) + ")";
  if (value.u32GetChoiseType() == kNmsChoiseStatic) {
    const TVelorNmsStaticChoises* p_choises = value.pGetStaticChoises();
    // The first choice whose bytes equal `bytes` wins.
    for (Uint32 i = 0; i < p_choises->u32GetCount(); ++i)
      if (p_choises->pGetStaticChoise(i)->vstrGetValue() == bytes)
        return p_choises->pGetStaticChoise(i)->strGetDescription();
    return HexEscape(raw) + " (no choice)";
  }
  const Uint32 u32_number = bytes.u32GetValue();
  switch (u32_type) {
    case nvtUINT8:
    case nvtUINT16:
    case nvtUINT32:
    case nvtBOOLEAN:
      return IntToStr(static_cast<long long>(u32_number));
    case nvtINT8:
      // The unsigned number is narrowed before widening: the byte FF gives 255, then -1 as a
      // signed char.
      return IntToStr(static_cast<long long>(static_cast<signed char>(u32_number)));
    case nvtINT16:
      return IntToStr(static_cast<long long>(static_cast<short>(u32_number)));
    case nvtINT32:
      return IntToStr(static_cast<long long>(static_cast<int>(u32_number)));
    case nvtSTRING: {
      String text = "\"";
      for (char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E || c == '"' || c == '\\') {
          char hex[4];
          // Four characters hold the backslash, two hex digits and the terminator; a line feed
          // becomes \0A and a quote \22.
          std::snprintf(hex, sizeof hex, "\\%02X", b);
          text += hex;
        } else {
          text += c;
        }
      }
      return text + "\"";
    }
    default:
      if (bIsArrayType(u32_type))
        return IntToStr(static_cast<long long>(u32_number)) + (u32_number == 1 ? " element" : " elements");
      return HexEscape(raw);
  }
}
