#pragma once
// The value types and choice kinds of an NMS value, with the names under which they are
// stored in the definition file ("NMS_TYPE", "VALUE_TYPE"). Lookups are exact and
// case-sensitive: a definition file written by hand with "uint8" gets type NONE, exactly as
// the devices' own tools read it.
#include "base/VelorTypes.h"

/// Number of value type codes (0..31).
inline constexpr Uint32 kNmsValueTypeCount = 32;

/// Value type codes that the value model converts itself; every other code below 28 holds
/// escaped byte text.
enum TdNmsValueType : Uint32 {
  nvtNONE = 0,
  nvtUINT8 = 1,
  nvtUINT16 = 2,
  nvtUINT32 = 3,
  nvtUINT64 = 4,
  nvtBOOLEAN = 5,
  nvtINT8 = 6,
  nvtINT16 = 7,
  nvtINT32 = 8,
  nvtSTRING = 10,
  nvtARRAY = 28,
  nvtPRROUTE_ARRAY = 29,
  nvtIP_ROUTE_ARRAY = 30,
  nvtIP_ADDR_ARRAY = 31,
};

/// Choice kinds: a DYNAMIC value is free text converted by its type, a STATIC value is one
/// of its static choices, chosen by position.
inline constexpr Uint32 kNmsChoiseDynamic = 0;
inline constexpr Uint32 kNmsChoiseStatic = 1;

/// The name of a value type code; a code above 31 has no name of its own and gives "NONE".
String strGetValueTypeName(Uint32 u32_code);
/// The code of the last of the 32 names equal to `name` (exact, case-sensitive); 0 ("NONE")
/// when no name matches.
Uint32 u32GetValueTypeCode(const String& name);
/// "STATIC" for 1, "DYNAMIC" for every other code (every code but 1 behaves as DYNAMIC).
String strGetChoiseTypeName(Uint32 u32_code);
/// 1 for exactly "STATIC", 0 for anything else ("DYNAMIC" included).
Uint32 u32GetChoiseTypeCode(const String& name);
/// True for the four array types, codes 28 to 31; their value bytes are the element count.
bool bIsArrayType(Uint32 u32_code);
