/*
 * Turns decoded fields and failures into text for people, and finds a field by its dotted path.
 * strHexBytes and strQuotedText show raw runs; strGetValueText picks a form by block type and
 * leaves plain numbers to strFormatPacketNumber. pFind walks Fields and each found field's
 * Children, one name per level, and strGetFailureText joins the failed block, the failure words
 * and the reason.
 */
#include "protocol/TPacketDecodeResult.h"

#include "base/VelorBase.h"

namespace {

/// Bytes as spaced hex pairs; long runs are shown by their start and their length.
String strHexBytes(const String& bytes) {
  // Only the first 64 bytes are spelled out: a 100-byte run shows 64 hex pairs, then " ... (100
  // bytes)".
  constexpr std::size_t kShown = 64;
  String text;
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    if (i) text += ' ';
    text += IntToHex(static_cast<Uint8>(bytes[i]), 2);
  }
  if (bytes.size() > kShown) text += " ... (" + IntToStr(static_cast<long long>(bytes.size())) + " bytes)";
  return text;
}

String strQuotedText(const String& bytes) {
  String text = "\"";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A control byte or any byte from 0x7F up becomes a backslash and two hex digits (a tab, 0x09,
    // becomes \09), so the quoted text stays printable and on one line.
    text += (byte < 0x20 || byte >= 0x7F) ? "\\" + IntToHex(byte, 2) : String(1, c);
  }
  return text + "\"";
}

}  // namespace

String strDecodeFailureName(TdDecodeFailure failure) {
  switch (failure) {
    case TdDecodeFailure::NONE:
      return "no failure";
    case TdDecodeFailure::TOO_SHORT:
      return "too short";
    case TdDecodeFailure::LENGTH_BEYOND_END:
      return "length beyond the end";
    case TdDecodeFailure::CRC_MISMATCH:
      return "CRC mismatch";
    case TdDecodeFailure::BYTES_LEFT_OVER:
      return "bytes left over";
    case TdDecodeFailure::NO_DEFINITION:
      return "no such definition";
    case TdDecodeFailure::INVALID_DEFINITION:
      return "invalid definition";
    case TdDecodeFailure::TOO_COMPLEX:
      return "too complex";
  }
  // Reached only for a value outside the enumerators, since each enumerator returns inside the
  // switch.
  return "?";
}

String TDecodedField::strGetValueText() const {
  // The width comes from the bytes as they were on the line, so a 2-byte CHOICE is shown with four
  // hex digits and a 1-byte one with two.
  const Uint32 width = static_cast<Uint32>(strBytes.size());
  switch (tdType) {
    case TdBlockType::TEXT:
      return strQuotedText(strBytes);
    case TdBlockType::BYTES:
      return strBytes.empty() ? String("(empty)") : strHexBytes(strBytes);
    case TdBlockType::CHOICE: {
      const String number = "0x" + IntToHex(u32Value, static_cast<int>(width * 2));
      return bUnknownChoice ? "unknown (" + number + ")" : strChoice + " (" + number + ")";
    }
    case TdBlockType::CRC16: {
      const String text = "0x" + IntToHex(u32Value, 4);
      return bCrcOk ? text + " (good)" : text + " (computed 0x" + IntToHex(u16CrcComputed, 4) + ")";
    }
    case TdBlockType::U8:
    case TdBlockType::U16:
    case TdBlockType::U32:
    case TdBlockType::LENGTH:
      // Plain numbers and lengths fall out of the switch to the block's display format.
      break;
  }
  return strFormatPacketNumber(u32Value, tdFormat, width);
}

const TDecodedField* TPacketDecodeResult::pFind(const String& path) const {
  const std::vector<TDecodedField>* level = &Fields;
  const TDecodedField* found = nullptr;
  std::size_t start = 0;
  // Each dot-separated name is looked up among the current level's fields. "Packet.Payload.NmsID"
  // finds Packet at the top, Payload among its children, then NmsID among Payload's children. Only
  // the first field with a name is taken.
  while (start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    const String name = path.substr(start, dot == String::npos ? String::npos : dot - start);
    found = nullptr;
    for (const auto& field : *level)
      if (field.strName == name) {
        found = &field;
        break;
      }
    // A name that is missing at any level gives null; the last name gives its field.
    if (!found || dot == String::npos) return found;
    level = &found->Children;
    start = dot + 1;
  }
  return found;
}

String TPacketDecodeResult::strGetFailureText() const {
  // A successful decode has no failure text.
  if (bOk()) return String();
  return "block \"" + strFailedBlock + "\": " + strDecodeFailureName(tdFailure) + " (" + strReason + ")";
}
