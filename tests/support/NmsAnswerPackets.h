#pragma once
// Answer packets as a device sends them (header and payload, unframed), for tests that
// script a device: a zero header followed by the ACK, VALUE or ERROR payload.
#include "base/VelorTypes.h"

namespace nms_answers {

inline String Byte(unsigned b) { return String(1, static_cast<char>(b)); }
inline String Header() { return String(8, '\0'); }
inline String Ack(Uint8 cmd = 0x3A, Uint8 type = 0) { return Header() + "\x22" + Byte(cmd) + Byte(type); }
inline String Value(Uint16 id, const String& data) {
  return Header() + "\x4D" + Byte(static_cast<Uint8>(data.size() + 2)) + Byte(id >> 8) + Byte(id & 0xFF) + data;
}
inline String Error(Uint8 cmd, Uint16 code) {
  return Header() + "\x2B" + Byte(cmd) + Byte(code >> 8) + Byte(code & 0xFF);
}

}  // namespace nms_answers
