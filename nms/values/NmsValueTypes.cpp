/*
 * Maps value type codes to their stored names and back, where a code is its position in the name
 * table, and maps choice kinds to names.
 */
#include "nms/values/NmsValueTypes.h"

#include <array>

namespace {
constexpr std::array<const char*, kNmsValueTypeCount> kValueTypeNames = {
    "NONE",
    "UINT8",
    "UINT16",
    "UINT32",
    "UINT64",
    "BOOLEAN",
    "INT8",
    "INT16",
    "INT32",
    "WORD",
    "STRING",
    "RSSI RECORD TYPE 1",
    "RSSI RECORD TYPE 2",
    "BYTE",
    "VIRTUAL ROUTE",
    "SOURCE ROUTE",
    "IDENTIFIER LIST",
    "DATE",
    "DATETIME",
    "ALARM BITS 1",
    "DIAGNOSTICS MESSAGE 1",
    "RSSI CALIBRATION VALUES",
    "ACCESS 1",
    "PACKET FILTER NAME",
    "PACKET FILTER HEADER",
    "PACKET FILTER LINES",
    "MIXED STRING",
    "PACKET FILTER EXTENSION",
    "ARRAY",
    "PRROUTE_ARRAY",
    "IP_ROUTE_ARRAY",
    "IP_ADDR_ARRAY",
};

constexpr const char* kChoiseDynamicName = "DYNAMIC";
constexpr const char* kChoiseStaticName = "STATIC";
}  // namespace

String strGetValueTypeName(Uint32 u32_code) {
  return u32_code < kNmsValueTypeCount ? kValueTypeNames[u32_code] : kValueTypeNames[nvtNONE];
}

Uint32 u32GetValueTypeCode(const String& name) {
  Uint32 u32_code = nvtNONE;
  for (Uint32 i = 0; i < kNmsValueTypeCount; ++i)
    if (name == kValueTypeNames[i]) u32_code = i;
  return u32_code;
}

String strGetChoiseTypeName(Uint32 u32_code) {
  return u32_code == kNmsChoiseStatic ? kChoiseStaticName : kChoiseDynamicName;
}

Uint32 u32GetChoiseTypeCode(const String& name) {
  return name == kChoiseStaticName ? kNmsChoiseStatic : kNmsChoiseDynamic;
}

// The subtraction is unsigned: codes below 28 wrap to huge numbers and fail, so one comparison
// accepts exactly 28 to 31 (30 gives 2).
bool bIsArrayType(Uint32 u32_code) { return u32_code - nvtARRAY < 4; }
