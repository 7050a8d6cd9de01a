// Encoding is two passes over the blocks: each block's bytes first, with LENGTH and CRC
// blocks left as room, then the lengths (their runs are known by then) and the CRCs in
// block order, so a CRC covers the lengths and earlier CRCs as they will be sent.
#include "protocol/TPacketEncoder.h"

#include <vector>

#include "base/VelorBase.h"
#include "protocol/TPacketDecoder.h"
#include "protocol/TPacketValidator.h"

namespace {

// Largest unsigned value a field of `width` bytes holds: 1 gives 255, 2 gives 65535, 3 gives
// 16777215. Widths of 4 and more are capped at 0xFFFFFFFF, which also keeps the shift below 32
// bits.
Uint32 u32MaxForWidth(Uint32 width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Count with its plural for error texts: 1 gives "1 byte", 3 gives "3 bytes".
String strBytesCount(std::size_t count) {
  return IntToStr(static_cast<long long>(count)) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

// Looks the definition up in the set the encoder was built with, so an unknown name fails before
// any bytes are touched.
bool TPacketEncoder::bEncode(const String& name, const TPacketValues& values, String& bytes, String& error) const {
  const TPacketDefinition* definition = _set.pFind(name);
  if (!definition) {
    error = "no definition is named \"" + name + "\"";
    return false;
  }
  return bEncode(*definition, values, bytes, error);
}

bool TPacketEncoder::bEncode(const TPacketDefinition& definition, const TPacketValues& values, String& bytes,
                             String& error) const {
  // Both outputs are cleared only here. The recursive bEncodeAt calls append into their own
  // strings, and a nested failure keeps its error text in place.
  bytes.clear();
  error.clear();
  return bEncodeAt(definition, values, String(), 0, bytes, error);
}

bool TPacketEncoder::bEncodeAt(const TPacketDefinition& def, const TPacketValues& values, const String& path, int depth,
                               String& out, String& error) const {
  // Depth counts runs encoded as packets of their own. The top level is 0, so kPacketMaxNesting
  // levels of nesting are accepted and one more fails.
  if (depth > kPacketMaxNesting) {
    error = "block \"" + path + "\": packets nest more than " + IntToStr(kPacketMaxNesting) + " deep";
    return false;
  }
  // Each definition is validated as it is reached, nested ones too, and only its first problem is
  // reported. The passes below rely on it being valid: length targets and CRC ranges exist, and
  // selectors come before their runs.
  const auto problems = TPacketValidator::Check(def);
  if (!problems.empty()) {
    error = problems.front().strGetText();
    return false;
  }
  // pieces[i] holds block i's bytes. content_lengths[i] holds a run's content size without any
  // prefix, which the LENGTH block targeting it reads in the second pass.
  std::vector<String> pieces(def.Blocks.size());
  std::vector<std::size_t> content_lengths(def.Blocks.size(), 0);
  // Values of the number blocks written so far, keyed by block name rather than path, so that a
  // later run can pick its content by a selector field.
  std::map<String, Uint32> numbers;
  auto fail = [&](const String& block_path, const String& reason) {
    error = "block \"" + block_path + "\": " + reason;
    return false;
  };
  for (std::size_t i = 0; i < def.Blocks.size(); ++i) {
    const TPacketBlock& block = def.Blocks[i];
    // Values are keyed by dotted path: block "NmsID" inside run "Payload" inside run "Packet" is
    // looked up as "Packet.Payload.NmsID".
    const String block_path = path.empty() ? block.strName : path + "." + block.strName;
    const auto given = values.find(block_path);
    const TPacketValue* value = given == values.end() ? nullptr : &given->second;
    // Computed fields get zero bytes of their final width now. The second pass only overwrites
    // them, so no block's offset ever shifts.
    if (block.tdType == TdBlockType::LENGTH || block.tdType == TdBlockType::CRC16) {
      pieces[i] = String(block.u32NumberWidth(), '\0');
      continue;
    }
    if (block.bIsNumber()) {
      if (!value) return fail(block_path, "no value");
      Uint32 number = value->u32Number;
      // A number block may be given the name of one of its choices instead of a number. For
      // example, Bytes("ACK") takes the u32Value of the choice named "ACK".
      if (!value->bNumber) {
        bool found = false;
        for (const auto& choice : block.Choices)
          if (choice.strName == value->strBytes) {
            number = choice.u32Value;
            found = true;
          }
        if (!found) return fail(block_path, "\"" + value->strBytes + "\" is neither a number nor one of its choices");
      }
      const Uint32 width = block.u32NumberWidth();
      // For example, 300 in a 1-byte block fails, since 300 > 255.
      if (number > u32MaxForWidth(width))
        return fail(block_path, IntToStr(number) + " does not fit in " + strBytesCount(width));
      numbers[block.strName] = number;
      pieces[i] = strWritePacketNumber(number, width, block.tdOrder);
      continue;
    }
    // A run: its bytes given whole, or a packet of its own made from the values under it.
    String content;
    // Bytes given whole for the run's path win. A nested packet is encoded only when no value is
    // given for the run itself.
    if (value) {
      if (value->bNumber) return fail(block_path, "a run takes bytes, not a number");
      content = value->strBytes;
    } else {
      String name = block.strDecodeAs;
      // A selected run uses the case whose value equals the earlier selector's number: selector 3
      // with a case {3, "SetVal"} encodes the run with "SetVal". With no match, the name stays
      // strDecodeAs, which is empty in a valid definition, so the run fails with "no value".
      if (!block.strSelectBy.empty()) {
        const auto selector = numbers.find(block.strSelectBy);
        for (const auto& c : block.Cases)
          if (selector != numbers.end() && c.u32Value == selector->second) name = c.strName;
      }
      const TPacketDefinition* nested = name.empty() ? nullptr : _set.pFind(name);
      if (!nested) return fail(block_path, name.empty() ? "no value" : "no definition is named \"" + name + "\"");
      // The nested packet is built into `content` under the run's own path, so its blocks draw
      // their values from the same map.
      if (!bEncodeAt(*nested, values, block_path, depth + 1, content, error)) return false;
    }
    switch (block.tdSize) {
      case TdRunSize::FIXED:
        // Only TEXT is padded. A short BYTES run of fixed size fails the size check below.
        if (block.tdType == TdBlockType::TEXT && content.size() < block.u32Length)
          content.resize(block.u32Length, '\0');  // a fixed text is padded with NUL bytes
        if (content.size() != block.u32Length)
          return fail(block_path,
                      "is " + strBytesCount(content.size()) + ", the block takes " + strBytesCount(block.u32Length));
        break;
      case TdRunSize::PREFIXED:
        // The prefix counts the content only. 300 bytes with a 1-byte prefix fail; with a 2-byte
        // prefix they get 0x012C before them, in the block's byte order.
        if (content.size() > u32MaxForWidth(block.u32Length))
          return fail(block_path,
                      strBytesCount(content.size()) + " do not fit a prefix of " + strBytesCount(block.u32Length));
        content = strWritePacketNumber(static_cast<Uint32>(content.size()), block.u32Length, block.tdOrder) + content;
        break;
      case TdRunSize::FIELD:
      case TdRunSize::REST:
        break;
    }
    // The prefix width is subtracted back out, so content_lengths always holds the bare content
    // size.
    content_lengths[i] = content.size() - (block.tdSize == TdRunSize::PREFIXED ? block.u32Length : 0);
    pieces[i] = std::move(content);
  }
  // Lengths, then CRCs in block order.
  for (std::size_t i = 0; i < def.Blocks.size(); ++i) {
    const TPacketBlock& block = def.Blocks[i];
    if (block.tdType != TdBlockType::LENGTH) continue;
    // A valid definition's length target is a later run sized by a field, so the index is never -1
    // here.
    const auto target = static_cast<std::size_t>(def.iBlockIndex(block.strTarget));
    const std::size_t length = content_lengths[target];
    if (length > u32MaxForWidth(block.u32Length))
      return fail(path.empty() ? block.strName : path + "." + block.strName,
                  "the run \"" + block.strTarget + "\" of " + strBytesCount(length) + " does not fit in " +
                      strBytesCount(block.u32Length));
    pieces[i] = strWritePacketNumber(static_cast<Uint32>(length), block.u32Length, block.tdOrder);
  }
  for (std::size_t i = 0; i < def.Blocks.size(); ++i) {
    const TPacketBlock& block = def.Blocks[i];
    if (block.tdType != TdBlockType::CRC16) continue;
    String covered;
    const auto first = static_cast<std::size_t>(def.iBlockIndex(block.strCrcFirst));
    const auto last = static_cast<std::size_t>(def.iBlockIndex(block.strCrcLast));
    // The range includes both ends and lies wholly before the CRC block. The result is written as
    // 2 bytes in the block's byte order.
    for (std::size_t j = first; j <= last; ++j) covered += pieces[j];
    pieces[i] = strWritePacketNumber(u16PacketCrc(covered, block.Crc), 2, block.tdOrder);
  }
  // Pieces are joined in block order and appended to `out`.
  for (const auto& piece : pieces) out += piece;
  return true;
}
