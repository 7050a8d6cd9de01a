#pragma once
// Value bytes as a person reads them, and the sizes the fixed-size value types must have.
// Used for the comment lines of the value file and for the restore report of the values tool.
#include "base/TValueString.h"
#include "base/VelorTypes.h"

class TNmsValue;

/// The size in bytes a value of `u32_type` must have: 1, 2 or 4 for the integer types and
/// BOOLEAN, 2 for the array types (the element count), 0 for the types of any length.
Uint32 u32GetFixedValueSize(Uint32 u32_type);

/// Empty when `bytes` fit the type of `value`; otherwise why not, such as
/// "3 bytes, UINT16 takes 2".
String strCheckValueSize(const TNmsValue& value, const TValueString& bytes);

/// `bytes` decoded by the type of `value`: an integer in decimal (signed for the INT types),
/// a STRING in double quotes (bytes outside printable ASCII, the quote and the backslash as
/// \XX), a STATIC value as the description of its choice, an array as "<n> elements",
/// anything else and bytes that do not fit the type in the backslash-hex form (with a note
/// of their size when it is wrong). "(empty)" for no bytes.
String strGetValueText(const TNmsValue& value, const TValueString& bytes);
