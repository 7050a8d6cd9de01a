// The decoder walks a definition's blocks over a window of the bytes. A run that is a packet
// of its own is decoded over its own window, so a nested packet can never read beyond the
// run that holds it, whatever its definition says.
#include "protocol/TPacketDecoder.h"

#include <map>
#include <set>
#include <utility>

#include "base/VelorBase.h"
#include "protocol/TPacketValidator.h"

namespace {

// Picks the singular for one: 1 gives "1 byte", 3 gives "3 bytes".
String strCount(std::size_t count) {
  return IntToStr(static_cast<long long>(count)) + (count == 1 ? " byte" : " bytes");
}

// Holds the state of one Decode call: the whole byte string, the result being filled, a field
// count shared by all nesting levels, and the definitions already checked. Every level reads from
// the same _bytes through its own begin and end.
class TDecodeRun {
public:
  TDecodeRun(const TPacketDefinitionSet& set, const String& bytes, TPacketDecodeResult& result)
      : _set(set), _bytes(bytes), _result(result) {}

  // Decodes def over _bytes from begin to end, appending to out. A block whose bytes are missing
  // ends this level, but a nested failure or a CRC mismatch lets the blocks after it go on.
  void vDecode(const TPacketDefinition& def, std::size_t begin, std::size_t end, const String& path, int depth,
               std::vector<TDecodedField>& out) {
    const String where = path.empty() ? def.strName : path;
    // Depth is tested before anything else, so a definition that names itself through DECODE_AS
    // ends after kPacketMaxNesting levels.
    if (depth > kPacketMaxNesting) {
      vFail(TdDecodeFailure::TOO_COMPLEX, where, "packets nest more than " + IntToStr(kPacketMaxNesting) + " deep");
      return;
    }
    if (!bValid(def, where)) return;
    // Where each block stood, for CRC ranges; numbers by name, for lengths and selections.
    std::vector<std::pair<std::size_t, std::size_t>> spans(def.Blocks.size(), {begin, begin});
    std::map<String, Uint32> numbers;
    std::map<String, Uint32> lengths;
    std::size_t pos = begin;
    for (std::size_t i = 0; i < def.Blocks.size(); ++i) {
      const TPacketBlock& block = def.Blocks[i];
      const String block_path = path.empty() ? block.strName : path + "." + block.strName;
      // The count is shared across nesting and taken before the block is read, so the 4097th field
      // of the whole decode fails.
      if (++_fields > kPacketMaxFields) {
        vFail(TdDecodeFailure::TOO_COMPLEX, block_path, "more than " + IntToStr(kPacketMaxFields) + " fields");
        return;
      }
      TDecodedField field;
      field.strName = block.strName;
      field.tdType = block.tdType;
      field.tdFormat = block.tdFormat;
      field.u32Offset = static_cast<Uint32>(pos);
      // pos never passes end: every number and run is checked against left before pos moves.
      const std::size_t left = end - pos;
      // A block cut off by the end is shown with the bytes that are there.
      auto cut_off = [&](TdDecodeFailure failure, const String& reason) {
        field.strBytes = _bytes.substr(pos, left);
        field.u32Length = static_cast<Uint32>(left);
        out.push_back(std::move(field));
        vFail(failure, block_path, reason);
      };
      if (block.bIsNumber()) {
        const Uint32 width = block.u32NumberWidth();
        if (left < width)
          return cut_off(TdDecodeFailure::TOO_SHORT, "needs " + strCount(width) + ", " + strCount(left) + " left");
        field.u32Value = u32ReadPacketNumber(_bytes, pos, width, block.tdOrder);
        field.strBytes = _bytes.substr(pos, width);
        field.u32Length = width;
        // Kept by name for SELECT_BY on later runs; a later block with the same name overwrites
        // the value.
        numbers[block.strName] = field.u32Value;
        if (block.tdType == TdBlockType::CHOICE) {
          const String* name = block.pChoiceName(field.u32Value);
          field.bUnknownChoice = name == nullptr;
          if (name) field.strChoice = *name;
        } else if (block.tdType == TdBlockType::LENGTH) {
          // Stored under the target run's name, so that run finds its count under its own name.
          lengths[block.strTarget] = field.u32Value;
        } else if (block.tdType == TdBlockType::CRC16) {
          // Checked while spans holds only earlier blocks; the CRC's own span is set after.
          vCheckCrc(def, block, spans, block_path, field);
        }
        pos += width;
      } else {
        std::size_t prefix = 0;
        std::size_t count = 0;
        switch (block.tdSize) {
          case TdRunSize::FIXED:
            count = block.u32Length;
            if (left < count)
              return cut_off(TdDecodeFailure::TOO_SHORT, "needs " + strCount(count) + ", " + strCount(left) + " left");
            break;
          case TdRunSize::PREFIXED:
            prefix = block.u32Length;
            if (left < prefix)
              return cut_off(TdDecodeFailure::TOO_SHORT,
                             "its length prefix needs " + strCount(prefix) + ", " + strCount(left) + " left");
            // The prefix is read in the block's byte order: a 2-byte BIG prefix 00 05 gives a
            // count of 5.
            count = u32ReadPacketNumber(_bytes, pos, static_cast<Uint32>(prefix), block.tdOrder);
            // left - prefix cannot wrap, since left >= prefix was checked just above.
            if (left - prefix < count)
              return cut_off(TdDecodeFailure::LENGTH_BEYOND_END,
                             "its prefix counts " + strCount(count) + ", " + strCount(left - prefix) + " left");
            break;
          case TdRunSize::FIELD:
            // The count the LENGTH block stored under this run's name; a run with no stored count
            // gets 0.
            count = lengths[block.strName];
            if (left < count)
              return cut_off(TdDecodeFailure::LENGTH_BEYOND_END,
                             "its length field counts " + strCount(count) + ", " + strCount(left) + " left");
            break;
          case TdRunSize::REST: {
            std::size_t tail = 0;
            // Following blocks of unfixed size add 0. With 10 bytes left and a 2-byte CRC16 and a
            // U8 after the run, tail is 3 and the run takes 7. With fewer bytes than tail, the run
            // is empty and a later block reports TOO_SHORT.
            for (std::size_t j = i + 1; j < def.Blocks.size(); ++j) tail += def.Blocks[j].FixedSize().value_or(0);
            count = left > tail ? left - tail : 0;
            break;
          }
        }
        // The content leaves the prefix out, but the length counts it, so offset plus length
        // reaches the next block.
        field.strBytes = _bytes.substr(pos + prefix, count);
        field.u32Length = static_cast<Uint32>(prefix + count);
        // The nested packet gets exactly the run's content as its window, so it cannot read into
        // the blocks after the run.
        vDecodeContent(def, block, numbers, pos + prefix, pos + prefix + count, block_path, depth, field);
        pos += prefix + count;
      }
      // The span starts at the prefix, so a CRC over a prefixed run covers its prefix too.
      spans[i] = {field.u32Offset, pos};
      out.push_back(std::move(field));
    }
    // Tested only after every block was read. The failure is named after this level's path, or the
    // definition's name at the top.
    if (pos < end) vFail(TdDecodeFailure::BYTES_LEFT_OVER, where, strCount(end - pos) + " after the last block");
  }

  void vFail(TdDecodeFailure failure, const String& where, const String& reason) {
    // The first failure stays; later ones, such as a CRC mismatch after a failed nested packet,
    // are dropped.
    if (!_result.bOk()) return;
    _result.tdFailure = failure;
    _result.strFailedBlock = where;
    _result.strReason = reason;
  }

private:
  // Each definition is checked once per decode, by address, so one used by many nested runs is
  // validated only once. Only the first problem's text is reported.
  bool bValid(const TPacketDefinition& def, const String& where) {
    if (_valid.count(&def)) return true;
    const auto problems = TPacketValidator::Check(def);
    if (!problems.empty()) {
      vFail(TdDecodeFailure::INVALID_DEFINITION, where, problems.front().strGetText());
      return false;
    }
    _valid.insert(&def);
    return true;
  }

  void vCheckCrc(const TPacketDefinition& def, const TPacketBlock& block,
                 const std::vector<std::pair<std::size_t, std::size_t>>& spans, const String& path,
                 TDecodedField& field) {
    // The validator has made sure both ends name blocks before this one.
    const auto first = static_cast<std::size_t>(def.iBlockIndex(block.strCrcFirst));
    const auto last = static_cast<std::size_t>(def.iBlockIndex(block.strCrcLast));
    // The range runs from where the first block starts to where the last one ends; when the end is
    // not past the start, the CRC is taken over no bytes.
    const std::size_t from = spans[first].first;
    const std::size_t to = spans[last].second;
    field.u16CrcComputed = u16PacketCrc(_bytes.substr(from, to > from ? to - from : 0), block.Crc);
    // The 16-bit computed value is compared with the value as read from the line.
    field.bCrcOk = field.u16CrcComputed == field.u32Value;
    if (!field.bCrcOk)
      vFail(TdDecodeFailure::CRC_MISMATCH, path,
            "0x" + IntToHex(field.u32Value, 4) + " on the line, 0x" + IntToHex(field.u16CrcComputed, 4) + " computed");
  }

  void vDecodeContent(const TPacketDefinition&, const TPacketBlock& block, const std::map<String, Uint32>& numbers,
                      std::size_t begin, std::size_t end, const String& path, int depth, TDecodedField& field) {
    // DECODE_AS gives a fixed name, and a matching SELECT_BY case replaces it.
    String name = block.strDecodeAs;
    if (!block.strSelectBy.empty()) {
      const auto selector = numbers.find(block.strSelectBy);
      // A selector that was not decoded as a number at this level leaves the run as plain bytes.
      if (selector == numbers.end()) return;
      for (const auto& c : block.Cases)
        if (c.u32Value == selector->second) name = c.strName;
    }
    if (name.empty()) return;  // no case for this value: the run stays plain bytes
    const TPacketDefinition* nested = _set.pFind(name);
    if (!nested) {
      vFail(TdDecodeFailure::NO_DEFINITION, path, "no definition is named \"" + name + "\"");
      return;
    }
    field.strDefinition = name;
    // The children keep the run's path as their prefix and go one level deeper.
    vDecode(*nested, begin, end, path, depth + 1, field.Children);
  }

  const TPacketDefinitionSet& _set;
  const String& _bytes;
  TPacketDecodeResult& _result;
  // Counts the fields made at all nesting levels of this decode.
  std::size_t _fields = 0;
  std::set<const TPacketDefinition*> _valid;
};

}  // namespace

// An empty path makes the top-level blocks plain names, and a failure at the top is named after
// the definition.
TPacketDecodeResult TPacketDecoder::Decode(const TPacketDefinition& definition, const String& bytes) const {
  TPacketDecodeResult result;
  TDecodeRun run(_set, bytes, result);
  run.vDecode(definition, 0, bytes.size(), String(), 0, result.Fields);
  return result;
}

TPacketDecodeResult TPacketDecoder::Decode(const String& name, const String& bytes) const {
  // A failure for an unknown name is filled in directly, since no run takes place.
  if (const TPacketDefinition* definition = _set.pFind(name)) return Decode(*definition, bytes);
  TPacketDecodeResult result;
  result.tdFailure = TdDecodeFailure::NO_DEFINITION;
  result.strFailedBlock = name;
  result.strReason = "no definition is named \"" + name + "\"";
  return result;
}
