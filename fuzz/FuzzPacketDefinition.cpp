// Packet definitions against arbitrary bytes. Byte 0 bit 0 clear: the rest is decoded with
// every shipped NMS definition. Set: the rest is a definitions file, a NUL byte, and the
// bytes to decode with each of its definitions. Whatever decodes without a failure must
// encode back to the same bytes from its own fields, every field must lie inside the bytes
// (and a nested field inside its run), and a file that loads must save and load as the same
// set.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "protocol/TPacketDecoder.h"
#include "protocol/TPacketEncoder.h"

namespace {

void vCheckInside(const std::vector<TDecodedField>& fields, std::size_t begin, std::size_t end) {
  for (const auto& field : fields) {
    velor_fuzz::vCheck(field.u32Offset >= begin && field.u32Length <= end - field.u32Offset,
                       "a field lies outside the bytes that hold it");
    if (field.tdType == TdBlockType::BYTES || field.tdType == TdBlockType::TEXT)
      velor_fuzz::vCheck(field.strBytes.size() <= field.u32Length, "a run holds more bytes than it takes");
    vCheckInside(field.Children, field.u32Offset, field.u32Offset + field.u32Length);
  }
}

/// The values that encode the decoded fields again: numbers and plain runs as they are,
/// nested runs by their own fields; lengths and CRCs are the encoder's to compute.
void vCollect(const std::vector<TDecodedField>& fields, const String& prefix, TPacketValues& values) {
  for (const auto& field : fields) {
    const String path = prefix.empty() ? field.strName : prefix + "." + field.strName;
    if (field.tdType == TdBlockType::LENGTH || field.tdType == TdBlockType::CRC16) continue;
    if (field.tdType == TdBlockType::BYTES || field.tdType == TdBlockType::TEXT) {
      if (field.Children.empty())
        values[path] = TPacketValue::Bytes(field.strBytes);
      else
        vCollect(field.Children, path, values);
    } else {
      values[path] = TPacketValue::Number(field.u32Value);
    }
  }
}

void vDecodeAndCheck(const TPacketDefinitionSet& set, const TPacketDefinition& definition, const String& bytes) {
  const TPacketDecodeResult result = TPacketDecoder(set).Decode(definition, bytes);
  vCheckInside(result.Fields, 0, bytes.size());
  velor_fuzz::vCheck(result.bOk() == result.strGetFailureText().empty(), "a failure without its text");
  for (const auto& field : result.Fields) (void)field.strGetValueText();
  if (!result.bOk()) return;
  TPacketValues values;
  vCollect(result.Fields, String(), values);
  String encoded, error;
  velor_fuzz::vCheck(TPacketEncoder(set).bEncode(definition, values, encoded, error),
                     "the fields of a good decode do not encode");
  velor_fuzz::vCheck(encoded == bytes, "the fields of a good decode encode to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  if (size == 0) return 0;
  const String input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    const TPacketDefinitionSet& shipped = TPacketDefinitionSet::Shipped();
    velor_fuzz::vCheck(!shipped.Definitions().empty(), "the shipped definitions do not load");
    for (const auto& definition : shipped.Definitions()) vDecodeAndCheck(shipped, definition, input);
    return 0;
  }
  const std::size_t nul = input.find('\0');
  const String text = input.substr(0, nul);
  const String bytes = nul == String::npos ? String() : input.substr(nul + 1);
  TPacketDefinitionSet set;
  String error;
  if (!set.bLoadFromText(text, error)) {
    velor_fuzz::vCheck(!error.empty() && set.Definitions().empty(), "a refused file without a reason, or kept");
    return 0;
  }
  TPacketDefinitionSet again;
  velor_fuzz::vCheck(again.bLoadFromText(set.strGetText(), error), "a loaded set does not load once saved");
  velor_fuzz::vCheck(again.Definitions() == set.Definitions(), "a loaded set changes when saved and loaded");
  std::size_t decoded = 0;
  for (const auto& definition : set.Definitions()) {
    if (++decoded > 16) break;  // enough to reach every kind of block; more only slows the run
    vDecodeAndCheck(set, definition, bytes);
  }
  return 0;
}
