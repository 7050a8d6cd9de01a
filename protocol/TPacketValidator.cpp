// The rules a definition must keep. Each rule exists because the encoder or the decoder
// could not give the definition one meaning without it.
#include "protocol/TPacketValidator.h"

#include <map>
#include <set>

#include "base/VelorBase.h"
#include "protocol/TPacketDefinitionSet.h"

namespace {

// The only widths allowed for number, length and choice fields and for length prefixes.
bool bValidWidth(Uint32 width) { return width == 1 || width == 2 || width == 4; }

// The largest unsigned value `width` bytes hold, capped at 0xFFFFFFFF for 4 and more.
Uint32 u32MaxForWidth(Uint32 width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Checks a name as the file and dotted paths need it. `allow_dot` lets choice and case names hold
// "."; on failure, `reason` gets the first fault found.
bool bCheckText(const String& text, bool allow_dot, String& reason) {
  if (text.empty()) {
    reason = "is empty";
    return false;
  }
  // Only space and tab count as blanks at the ends. Other control bytes are caught by the loop
  // below.
  if (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t') {
    reason = "begins or ends with a blank";
    return false;
  }
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL are refused. Bytes 0x80 and above pass, since the cast to unsigned
    // char keeps them large.
    if (byte < 0x20 || byte == 0x7F) {
      reason = "holds a control character";
      return false;
    }
    if (c == '<' || c == '>') {
      reason = String("holds \"") + c + "\"";
      return false;
    }
    if (c == '.' && !allow_dot) {
      reason = "holds \".\"";
      return false;
    }
  }
  return true;
}

// Collects every problem of one definition instead of stopping at the first, so one pass shows
// them all. Run moves the list out, so each checker is run once.
class TChecker {
public:
  explicit TChecker(const TPacketDefinition& definition) : _def(definition) {}

  std::vector<TPacketProblem> Run() {
    String reason;
    // Problems of the definition itself carry an empty block name, which strGetText leaves out.
    if (!bCheckText(_def.strName, false, reason)) vAdd("", "the definition name " + reason);
    if (_def.Blocks.empty()) vAdd("", "the definition has no blocks");
    if (_def.Blocks.size() > kPacketMaxBlocks)
      vAdd("", "the definition has more than " + IntToStr(kPacketMaxBlocks) + " blocks");
    std::set<String> seen;
    for (std::size_t i = 0; i < _def.Blocks.size(); ++i) {
      const TPacketBlock& block = _def.Blocks[i];
      // A block whose name is invalid is never entered in `seen`, so it gets no duplicate report,
      // but its type rules are still checked.
      if (!bCheckText(block.strName, false, reason))
        vAdd(block.strName, "the block name " + reason);
      else if (!seen.insert(block.strName).second)
        vAdd(block.strName, "another block has the same name");
      vCheckBlock(i, block);
    }
    vCheckLengthTargets();
    return std::move(_problems);
  }

private:
  void vAdd(const String& block, const String& reason) { _problems.push_back({_def.strName, block, reason}); }

  /// Index of the first block named `name` before `before`, or -1.
  int iEarlier(const String& name, std::size_t before) const {
    // iBlockIndex gives the first block of that name. A block found at `before` or later counts as
    // not found.
    const int index = _def.iBlockIndex(name);
    return index >= 0 && static_cast<std::size_t>(index) < before ? index : -1;
  }

  void vCheckChoices(const TPacketBlock& block, const std::vector<TPacketChoice>& list, Uint32 width,
                     const char* what) {
    // A width of 0 skips the range check; cases pass 0 since they are compared with a selector,
    // not written in a field of their own.
    if (list.size() > kPacketMaxChoices)
      vAdd(block.strName, String("more than ") + IntToStr(kPacketMaxChoices) + " " + what + "s");
    std::set<Uint32> values;
    for (const auto& choice : list) {
      String reason;
      if (!bCheckText(choice.strName, true, reason))
        vAdd(block.strName, String("the name of ") + what + " " + IntToStr(choice.u32Value) + " " + reason);
      // A repeated value is reported at each repeat after the first.
      if (!values.insert(choice.u32Value).second)
        vAdd(block.strName, String("two ") + what + "s have the value " + IntToStr(choice.u32Value));
      if (width != 0 && choice.u32Value > u32MaxForWidth(width))
        vAdd(block.strName, String(what) + " " + IntToStr(choice.u32Value) + " does not fit in " + IntToStr(width) +
                                (width == 1 ? " byte" : " bytes"));
    }
  }

  void vCheckBlock(std::size_t index, const TPacketBlock& block) {
    const String& name = block.strName;
    switch (block.tdType) {
      case TdBlockType::U8:
      case TdBlockType::U16:
      case TdBlockType::U32:
        break;
      case TdBlockType::CHOICE:
        if (!bValidWidth(block.u32Length)) vAdd(name, "a choice field is 1, 2 or 4 bytes wide");
        if (block.Choices.empty()) vAdd(name, "the choice field has no choices");
        // With an invalid width the range check is skipped, so a wrong width gives one problem
        // rather than one per choice.
        vCheckChoices(block, block.Choices, bValidWidth(block.u32Length) ? block.u32Length : 0, "choice");
        break;
      case TdBlockType::LENGTH: {
        if (!bValidWidth(block.u32Length)) vAdd(name, "a length field is 1, 2 or 4 bytes wide");
        const int target = _def.iBlockIndex(block.strTarget);
        // An unknown target gives -1, so `target <= index` reports both an unknown name and a run
        // at or before the length field itself.
        if (block.strTarget.empty() || target <= static_cast<int>(index))
          vAdd(name, "the length field names no later run (\"" + block.strTarget + "\")");
        else if (!_def.Blocks[static_cast<std::size_t>(target)].bIsRun() ||
                 _def.Blocks[static_cast<std::size_t>(target)].tdSize != TdRunSize::FIELD)
          vAdd(name, "the length field names \"" + block.strTarget + "\", which is not a run sized by a field");
        break;
      }
      case TdBlockType::CRC16: {
        // Both ends must lie before the CRC, so a CRC never covers itself or a later block. A CRC
        // at index 5 over "Length" (1) to "Payload" (4) passes; "Payload" to "Length" starts after
        // it ends.
        const int first = iEarlier(block.strCrcFirst, index);
        const int last = iEarlier(block.strCrcLast, index);
        if (first < 0 || last < 0)
          vAdd(name, "the CRC range \"" + block.strCrcFirst + "\" to \"" + block.strCrcLast +
                         "\" is not made of blocks before the CRC");
        else if (first > last)
          vAdd(name, "the CRC range starts after it ends");
        break;
      }
      case TdBlockType::BYTES:
      case TdBlockType::TEXT:
        vCheckRun(index, block);
        break;
    }
    // Holding a packet of another definition is allowed only for BYTES, not TEXT and not the
    // number or computed blocks.
    if (block.tdType != TdBlockType::BYTES && (!block.strDecodeAs.empty() || !block.strSelectBy.empty()))
      vAdd(name, "only a byte run can hold a packet of another definition");
  }

  void vCheckRun(std::size_t index, const TPacketBlock& block) {
    const String& name = block.strName;
    switch (block.tdSize) {
      case TdRunSize::FIXED:
        // Zero-length fixed runs are refused, and so are those longer than kPacketMaxRunLength.
        if (block.u32Length == 0 || block.u32Length > kPacketMaxRunLength)
          vAdd(name, "a fixed run is 1 to " + IntToStr(kPacketMaxRunLength) + " bytes long");
        break;
      case TdRunSize::PREFIXED:
        // For a prefixed run, u32Length is the prefix width, not the content length.
        if (!bValidWidth(block.u32Length)) vAdd(name, "the length prefix is 1, 2 or 4 bytes wide");
        break;
      case TdRunSize::FIELD: {
        bool found = false;
        // Only length fields before the run count. A field after it is reported by vCheckBlock on
        // that field.
        for (std::size_t i = 0; i < index; ++i)
          found = found || (_def.Blocks[i].tdType == TdBlockType::LENGTH && _def.Blocks[i].strTarget == name);
        if (!found) vAdd(name, "no length field before the run gives its length");
        break;
      }
      case TdRunSize::REST:
        // A run to the end takes what the later fixed-size blocks leave. A REST run starting at
        // byte 3 of a 10-byte packet, followed only by a 2-byte CRC, spans bytes 3 to 7.
        for (std::size_t i = index + 1; i < _def.Blocks.size(); ++i)
          if (!_def.Blocks[i].FixedSize()) {
            vAdd(name, "a run to the end may only be followed by blocks of fixed size (\"" + _def.Blocks[i].strName +
                           "\" is not)");
            // Only the first block that is not of fixed size is named.
            break;
          }
        break;
    }
    if (!block.strDecodeAs.empty() && !block.strSelectBy.empty())
      vAdd(name, "a run's content is either one definition or selected by a field, not both");
    if (!block.strSelectBy.empty()) {
      // The selector must be an earlier number block, since the encoder reads its value from the
      // numbers already written when it reaches the run.
      const int selector = iEarlier(block.strSelectBy, index);
      if (selector < 0 || !_def.Blocks[static_cast<std::size_t>(selector)].bIsNumber())
        vAdd(name, "the content is selected by \"" + block.strSelectBy + "\", which is no number before the run");
      if (block.Cases.empty()) vAdd(name, "the content is selected by a field but no case names a definition");
      // Case values are checked for names and duplicates only, with no width limit.
      vCheckChoices(block, block.Cases, 0, "case");
    } else if (!block.Cases.empty()) {
      vAdd(name, "cases are given but no field selects among them");
    }
  }

  /// One length field per run: two would give it two lengths.
  void vCheckLengthTargets() {
    // Counted by target name. The problem is reported once, at the second length field naming the
    // run; a third adds nothing.
    std::map<String, int> count;
    for (const auto& block : _def.Blocks)
      if (block.tdType == TdBlockType::LENGTH && ++count[block.strTarget] == 2)
        vAdd(block.strName, "another length field already gives the length of \"" + block.strTarget + "\"");
  }

  const TPacketDefinition& _def;
  std::vector<TPacketProblem> _problems;
};

/// The definitions a block's content may be decoded with.
std::vector<String> ReferencedNames(const TPacketBlock& block) {
  // The decode-as name first, then each case's definition name in order; repeats are kept.
  std::vector<String> names;
  if (!block.strDecodeAs.empty()) names.push_back(block.strDecodeAs);
  for (const auto& c : block.Cases) names.push_back(c.strName);
  return names;
}

}  // namespace

// For example: definition "NmsFrame", block "Length": reason. The block part is dropped when
// strBlock is empty.
String TPacketProblem::strGetText() const {
  String text = "definition \"" + strDefinition + "\"";
  if (!strBlock.empty()) text += ", block \"" + strBlock + "\"";
  return text + ": " + strReason;
}

bool TPacketValidator::bIsValidName(const String& name, String& reason) { return bCheckText(name, false, reason); }

std::vector<TPacketProblem> TPacketValidator::Check(const TPacketDefinition& definition) {
  return TChecker(definition).Run();
}

std::vector<TPacketProblem> TPacketValidator::CheckSet(const TPacketDefinitionSet& set) {
  std::vector<TPacketProblem> problems;
  std::set<String> names;
  // Each definition's own problems come first, in set order. A duplicate-name problem is added at
  // each later definition that repeats a name.
  for (const auto& definition : set.Definitions()) {
    auto own = Check(definition);
    problems.insert(problems.end(), own.begin(), own.end());
    if (!names.insert(definition.strName).second)
      problems.push_back({definition.strName, "", "another definition has the same name"});
  }
  // Covers every definition, duplicates included. A reference is found if any definition of that
  // name exists.
  for (const auto& definition : set.Definitions())
    for (const auto& block : definition.Blocks)
      for (const auto& name : ReferencedNames(block))
        if (!set.pFind(name))
          problems.push_back({definition.strName, block.strName, "no definition is named \"" + name + "\""});
  // A definition that contains itself, directly or through others, would nest without end.
  // Depth-first search over the references, colouring definitions as they are entered.
  std::map<String, int> state;  // 1 on the path, 2 done
  // Names not yet seen read as 0 through operator[]. The search keeps its own stack in `path`, so
  // long chains do not grow the C++ call stack.
  for (const auto& start : set.Definitions()) {
    if (state[start.strName] != 0) continue;
    std::vector<std::pair<const TPacketDefinition*, std::vector<String>>> path;
    auto enter = [&](const TPacketDefinition* def) {
      state[def->strName] = 1;
      std::vector<String> refs;
      for (const auto& block : def->Blocks)
        for (const auto& name : ReferencedNames(block)) refs.push_back(name);
      path.emplace_back(def, std::move(refs));
    };
    enter(&start);
    // Each path entry keeps the references still to follow. An entry with none left is marked done
    // (2) and popped.
    while (!path.empty()) {
      auto& [def, refs] = path.back();
      if (refs.empty()) {
        state[def->strName] = 2;
        path.pop_back();
        continue;
      }
      // Copied before pop_back removes it and before enter, which may grow `path` and move the
      // entries that def and refs are bound to.
      const String next = refs.back();
      refs.pop_back();
      const TPacketDefinition* target = set.pFind(next);
      // Unknown names are skipped here; the loop above has reported them.
      if (!target) continue;
      // A reference to a definition still on the path closes a loop. With A naming B and B naming
      // A, the search enters A, then B, then finds A at state 1 and reports it on B. A definition
      // naming itself is reported on itself; definitions at state 2 are skipped.
      if (state[next] == 1) {
        problems.push_back({def->strName, "", "contains itself through \"" + next + "\""});
      } else if (state[next] == 0) {
        enter(target);
      }
    }
  }
  return problems;
}
