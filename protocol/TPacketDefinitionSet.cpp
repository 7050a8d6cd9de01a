// Reading and writing definition files. The reader is strict: an element it does not know,
// a number that is not one or a definition that is not valid refuses the whole file, naming
// where, so that a typing mistake in a hand-edited file is found at once and not as a
// packet that decodes wrongly later.
#include "protocol/TPacketDefinitionSet.h"

#include <algorithm>
#include <exception>
#include <set>

#include "base/FileReplace.h"
#include "base/VelorBase.h"
#include "protocol/TPacketValidator.h"
#include "storage/TXMLFile.h"
#include "storage/TXMLNode.h"

namespace {

// The root holds DEFINITION nodes, and each of those holds BLOCK nodes whose attributes are the
// block's elements.
constexpr const char* kRoot = "PACKET_DEFINITIONS";
constexpr const char* kDefinition = "DEFINITION";
constexpr const char* kBlock = "BLOCK";
/// A definitions file is small (the shipped one is a few kilobytes); anything far beyond
/// that is not one, and is refused before it is read whole.
constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

/// Thrown inside the reader with the path of the element and the reason; turned into the
/// caller's error text at the top.
struct TLoadError {
  // The thrown text already carries the element path and the reason.
  String strText;
};

// Positions count from one: strWhere("BLOCK", 0, "Crc") gives "BLOCK 1 (Crc)"; an empty name adds
// no parentheses.
String strWhere(const String& kind, std::size_t index, const String& name) {
  String text = kind + " " + IntToStr(static_cast<long long>(index) + 1);
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

// The message names the path, e.g. DEFINITION 1 (Ping) > BLOCK 3 (Len) > WIDTH: "two" is not a
// number.
Uint32 u32Number(const String& where, const TXMLAttribute& attribute) {
  Uint32 value = 0;
  if (!bParsePacketNumber(attribute.Value, value))
    throw TLoadError{where + " > " + attribute.Name + ": \"" + attribute.Value + "\" is not a number"};
  return value;
}

bool bFlag(const String& where, const TXMLAttribute& attribute) {
  // Only these four spellings are accepted; "yes" or an empty value is refused.
  if (attribute.Value == "1" || attribute.Value == "true") return true;
  if (attribute.Value == "0" || attribute.Value == "false") return false;
  throw TLoadError{where + " > " + attribute.Name + ": \"" + attribute.Value + "\" is neither 1 nor 0"};
}

TPacketChoice Choice(const String& where, const TXMLAttribute& attribute) {
  // Split at the first '=', so a name may itself hold '=': "0x3A=GETVAL" gives 58 and GETVAL, and
  // "5=" gives an empty name.
  const auto equals = attribute.Value.find('=');
  Uint32 value = 0;
  if (equals == String::npos || !bParsePacketNumber(attribute.Value.substr(0, equals), value))
    throw TLoadError{where + " > " + attribute.Name + ": \"" + attribute.Value + "\" is not VALUE=NAME"};
  return {value, attribute.Value.substr(equals + 1)};
}

template <typename T>
T Word(const String& where, const TXMLAttribute& attribute, bool (*parse)(const String&, T&)) {
  // parse is one of the *FromName functions, so each enum is read by its own spelling.
  T value{};
  if (!parse(attribute.Value, value))
    throw TLoadError{where + " > " + attribute.Name + ": \"" + attribute.Value + "\" is not a known word"};
  return value;
}

/// Whether a block element has a meaning for `block`; the writer writes no other.
bool bApplies(const String& element, const TPacketBlock& block) {
  // Mirrors the choices of vWriteBlock, so every element the writer puts out is accepted when read
  // back.
  const TdBlockType type = block.tdType;
  const bool prefixed = block.bIsRun() && block.tdSize == TdRunSize::PREFIXED;
  if (element == "NAME" || element == "TYPE") return true;
  // ORDER counts only where more than one byte is read: a number wider than one byte, or a prefix
  // wider than one.
  if (element == "ORDER") return (block.bIsNumber() && block.u32NumberWidth() > 1) || (prefixed && block.u32Length > 1);
  if (element == "WIDTH") return type == TdBlockType::CHOICE || type == TdBlockType::LENGTH || prefixed;
  if (element == "LENGTH") return block.bIsRun() && block.tdSize == TdRunSize::FIXED;
  if (element == "SIZE") return block.bIsRun();
  if (element == "FORMAT") return block.bIsNumber() && type != TdBlockType::CRC16;
  if (element == "CHOICE") return type == TdBlockType::CHOICE;
  if (element == "TARGET") return type == TdBlockType::LENGTH;
  if (element.rfind("CRC_", 0) == 0) return type == TdBlockType::CRC16;
  // ReadBlock has already refused unknown names, so only DECODE_AS, SELECT_BY and CASE reach this
  // line.
  return type == TdBlockType::BYTES;  // DECODE_AS, SELECT_BY, CASE
}

TPacketBlock ReadBlock(const String& where, const TXMLNode& node) {
  // A block has attributes only; any child node refuses the file.
  if (node.NodeList.u32GetCount() != 0)
    throw TLoadError{where + " > " + node.NodeList.pGetData(0)->Name + ": a block holds no nodes"};
  TPacketBlock block;
  // The type first: WIDTH and LENGTH mean different things by type and size.
  const TXMLAttribute* type = nullptr;
  // TYPE is found before the other elements are read; a second TYPE is refused in the loop below.
  for (Uint32 i = 0; i < node.AttributeList.u32GetCount(); ++i)
    if (node.AttributeList.pGetData(i)->Name == "TYPE") type = node.AttributeList.pGetData(i);
  if (!type) throw TLoadError{where + ": TYPE is missing"};
  block.tdType = Word<TdBlockType>(where, *type, bBlockTypeFromName);
  bool have_length = false;
  Uint32 width = 0;
  std::set<String> seen;
  for (Uint32 i = 0; i < node.AttributeList.u32GetCount(); ++i) {
    const TXMLAttribute& a = *node.AttributeList.pGetData(i);
    // CHOICE and CASE may repeat; any other element given twice refuses the file.
    const bool repeatable = a.Name == "CHOICE" || a.Name == "CASE";
    if (!seen.insert(a.Name).second && !repeatable) throw TLoadError{where + " > " + a.Name + ": given twice"};
    if (a.Name == "NAME") {
      block.strName = a.Value;
    } else if (a.Name == "TYPE") {
      continue;  // read above
    } else if (a.Name == "ORDER") {
      block.tdOrder = Word<TdByteOrder>(where, a, bByteOrderFromName);
    } else if (a.Name == "WIDTH") {
      // WIDTH is held aside, since whether it lands in u32Length depends on the type and size read
      // in this same loop.
      width = u32Number(where, a);
    } else if (a.Name == "LENGTH") {
      block.u32Length = u32Number(where, a);
      have_length = true;
    } else if (a.Name == "SIZE") {
      block.tdSize = Word<TdRunSize>(where, a, bRunSizeFromName);
    } else if (a.Name == "FORMAT") {
      block.tdFormat = Word<TdNumberFormat>(where, a, bNumberFormatFromName);
    } else if (a.Name == "CHOICE") {
      // Checked before adding, so a block keeps at most kPacketMaxChoices choices.
      if (block.Choices.size() == kPacketMaxChoices) throw TLoadError{where + ": too many choices"};
      block.Choices.push_back(Choice(where, a));
    } else if (a.Name == "TARGET") {
      block.strTarget = a.Value;
    } else if (a.Name == "CRC_FIRST") {
      block.strCrcFirst = a.Value;
    } else if (a.Name == "CRC_LAST") {
      block.strCrcLast = a.Value;
    } else if (a.Name == "CRC_INIT" || a.Name == "CRC_XOROUT") {
      const Uint32 value = u32Number(where, a);
      // Checked before narrowing to 16 bits: 0xFFFF is kept, 0x10000 is refused.
      if (value > 0xFFFF) throw TLoadError{where + " > " + a.Name + ": " + a.Value + " is more than 16 bits"};
      (a.Name == "CRC_INIT" ? block.Crc.u16Init : block.Crc.u16XorOut) = static_cast<Uint16>(value);
    } else if (a.Name == "CRC_REFIN") {
      block.Crc.bRefIn = bFlag(where, a);
    } else if (a.Name == "CRC_REFOUT") {
      block.Crc.bRefOut = bFlag(where, a);
    } else if (a.Name == "DECODE_AS") {
      block.strDecodeAs = a.Value;
    } else if (a.Name == "SELECT_BY") {
      block.strSelectBy = a.Value;
    } else if (a.Name == "CASE") {
      if (block.Cases.size() == kPacketMaxChoices) throw TLoadError{where + ": too many cases"};
      block.Cases.push_back(Choice(where, a));
    } else {
      throw TLoadError{where + " > " + a.Name + ": unknown element"};
    }
  }
  // Numbers with a chosen width and prefixed runs take WIDTH; fixed runs take LENGTH.
  const bool uses_width = block.tdType == TdBlockType::CHOICE || block.tdType == TdBlockType::LENGTH ||
                          (block.bIsRun() && block.tdSize == TdRunSize::PREFIXED);
  if (uses_width) {
    // A missing WIDTH (or 0) becomes 1.
    block.u32Length = width == 0 ? 1 : width;
  } else if (block.bIsRun() && block.tdSize == TdRunSize::FIXED) {
    if (!have_length) throw TLoadError{where + ": LENGTH is missing (a fixed run needs it)"};
  } else {
    // Blocks that use neither get the default 1, so the block read back equals the one that was
    // written.
    block.u32Length = 1;
  }
  // An element that means nothing for the block is a mistake in the file (and would be
  // lost when the set is saved): refused, like an unknown one.
  for (const auto& element : seen)
    if (!bApplies(element, block))
      throw TLoadError{where + " > " + element + ": does not apply to a " + strBlockTypeName(block.tdType) +
                       (block.bIsRun() ? " run of size " + strRunSizeName(block.tdSize) : String(" block"))};
  // Reached only when every element applies to the block's type and size.
  return block;
}

TPacketDefinition ReadDefinition(const String& where, const TXMLNode& node) {
  TPacketDefinition definition;
  std::set<String> seen;
  for (Uint32 i = 0; i < node.AttributeList.u32GetCount(); ++i) {
    const TXMLAttribute& a = *node.AttributeList.pGetData(i);
    // A DEFINITION attribute given twice refuses the file, just as one given twice on a block
    // does.
    if (!seen.insert(a.Name).second) throw TLoadError{where + " > " + a.Name + ": given twice"};
    if (a.Name == "NAME")
      definition.strName = a.Value;
    else if (a.Name == "DESCRIPTION")
      definition.strDescription = a.Value;
    else
      throw TLoadError{where + " > " + a.Name + ": unknown element"};
  }
  for (Uint32 i = 0; i < node.NodeList.u32GetCount(); ++i) {
    const TXMLNode& child = *node.NodeList.pGetData(i);
    // The child's path is one-based and names it, e.g. DEFINITION 1 (Ping) > BLOCK 2 (Cmd).
    const String child_where = where + " > " + strWhere(child.Name, i, child.strGetAttributeValue("NAME", ""));
    if (child.Name != kBlock) throw TLoadError{child_where + ": unknown element"};
    // Checked before adding, so a definition holds at most kPacketMaxBlocks blocks.
    if (definition.Blocks.size() == kPacketMaxBlocks) throw TLoadError{child_where + ": too many blocks"};
    definition.Blocks.push_back(ReadBlock(child_where, child));
  }
  return definition;
}

String strChoiceText(const TPacketChoice& choice, bool hex) {
  // A hex choice is written with a 0x prefix and at least two digits, a decimal one plainly;
  // either form reads back through bParsePacketNumber.
  return (hex ? "0x" + IntToHex(choice.u32Value, 2) : IntToStr(choice.u32Value)) + "=" + choice.strName;
}

// Writes only elements that bApplies accepts and leaves out defaults that the reader restores: a
// DECIMAL format, ORDER for one-byte widths.
void vWriteBlock(const TPacketBlock& block, TXMLNode& node) {
  node.AddAttribute("NAME", block.strName);
  node.AddAttribute("TYPE", strBlockTypeName(block.tdType));
  if (block.bIsNumber() && block.u32NumberWidth() > 1) node.AddAttribute("ORDER", strByteOrderName(block.tdOrder));
  if (block.tdType == TdBlockType::CHOICE || block.tdType == TdBlockType::LENGTH)
    node.AddAttribute("WIDTH", IntToStr(block.u32Length));
  if (block.bIsNumber() && block.tdType != TdBlockType::CRC16 && block.tdFormat != TdNumberFormat::DECIMAL)
    node.AddAttribute("FORMAT", strNumberFormatName(block.tdFormat));
  for (const auto& choice : block.Choices)
    node.AddAttribute("CHOICE", strChoiceText(choice, block.tdFormat == TdNumberFormat::HEX));
  if (block.tdType == TdBlockType::LENGTH) node.AddAttribute("TARGET", block.strTarget);
  if (block.tdType == TdBlockType::CRC16) {
    node.AddAttribute("CRC_FIRST", block.strCrcFirst);
    node.AddAttribute("CRC_LAST", block.strCrcLast);
    // The CRC parameters are always written in full, defaults included.
    node.AddAttribute("CRC_INIT", "0x" + IntToHex(block.Crc.u16Init, 4));
    node.AddAttribute("CRC_REFIN", block.Crc.bRefIn ? "1" : "0");
    node.AddAttribute("CRC_REFOUT", block.Crc.bRefOut ? "1" : "0");
    node.AddAttribute("CRC_XOROUT", "0x" + IntToHex(block.Crc.u16XorOut, 4));
  }
  if (block.bIsRun()) {
    node.AddAttribute("SIZE", strRunSizeName(block.tdSize));
    if (block.tdSize == TdRunSize::FIXED) node.AddAttribute("LENGTH", IntToStr(block.u32Length));
    if (block.tdSize == TdRunSize::PREFIXED) {
      node.AddAttribute("WIDTH", IntToStr(block.u32Length));
      if (block.u32Length > 1) node.AddAttribute("ORDER", strByteOrderName(block.tdOrder));
    }
  }
  if (!block.strDecodeAs.empty()) node.AddAttribute("DECODE_AS", block.strDecodeAs);
  if (!block.strSelectBy.empty()) node.AddAttribute("SELECT_BY", block.strSelectBy);
  // Cases are always written in hex, whatever the block's format.
  for (const auto& c : block.Cases) node.AddAttribute("CASE", strChoiceText(c, true));
}

void vBuild(const std::vector<TPacketDefinition>& definitions, TXMLFile& document) {
  // All definitions go under the one root node, in set order.
  TXMLNode* root = document.AddNode(kRoot);
  for (const auto& definition : definitions) {
    TXMLNode* node = root->AddNode(kDefinition);
    node->AddAttribute("NAME", definition.strName);
    if (!definition.strDescription.empty()) node->AddAttribute("DESCRIPTION", definition.strDescription);
    for (const auto& block : definition.Blocks) vWriteBlock(block, *node->AddNode(kBlock));
  }
}

}  // namespace

// The first definition with the name, found by a scan in set order.
const TPacketDefinition* TPacketDefinitionSet::pFind(const String& name) const {
  for (const auto& definition : _definitions)
    if (definition.strName == name) return &definition;
  return nullptr;
}

// A definition with the same name is replaced in place and keeps its position; a new one is
// appended at the end.
void TPacketDefinitionSet::vPut(const TPacketDefinition& definition) {
  for (auto& existing : _definitions)
    if (existing.strName == definition.strName) {
      existing = definition;
      return;
    }
  _definitions.push_back(definition);
}

// Removes only the first definition with the name.
bool TPacketDefinitionSet::bRemove(const String& name) {
  const auto it = std::find_if(_definitions.begin(), _definitions.end(),
                               [&](const TPacketDefinition& d) { return d.strName == name; });
  if (it == _definitions.end()) return false;
  _definitions.erase(it);
  return true;
}

// Reads into a separate set and moves it into _definitions only after every element is read and
// CheckSet passes, so a refused text leaves the current definitions as they were.
bool TPacketDefinitionSet::bLoadFromText(const String& text, String& error) {
  error.clear();
  try {
    TXMLFile document;
    // A std::exception thrown while the text is parsed ends in error through the second handler.
    document.SetText(text);
    const TXMLNode* root = nullptr;
    for (Uint32 i = 0; i < document.NodeList.u32GetCount(); ++i) {
      const TXMLNode* node = document.NodeList.pGetData(i);
      // PACKET_DEFINITIONS must be the only top-level node; any other, or a second one, refuses
      // the text.
      if (node->Name != kRoot) throw TLoadError{node->Name + ": unknown element (the file holds " + kRoot + ")"};
      if (root) throw TLoadError{String(kRoot) + ": the file holds it twice"};
      root = node;
    }
    if (!root) throw TLoadError{String(kRoot) + " is missing"};
    // The root takes no attributes; the first one found is named in the error.
    if (root->u32GetAttributeCount() != 0)
      throw TLoadError{String(kRoot) + " > " + root->AttributeList.pGetData(0)->Name + ": unknown element"};
    TPacketDefinitionSet loaded;
    for (Uint32 i = 0; i < root->NodeList.u32GetCount(); ++i) {
      const TXMLNode& node = *root->NodeList.pGetData(i);
      const String where = strWhere(node.Name, i, node.strGetAttributeValue("NAME", ""));
      if (node.Name != kDefinition) throw TLoadError{where + ": unknown element"};
      // Checked before adding, so at most kPacketMaxDefinitions are read.
      if (loaded._definitions.size() == kPacketMaxDefinitions) throw TLoadError{where + ": too many definitions"};
      loaded._definitions.push_back(ReadDefinition(where, node));
    }
    // The definitions are checked as a set only after all are read; only the first problem is
    // reported.
    const auto problems = TPacketValidator::CheckSet(loaded);
    if (!problems.empty()) throw TLoadError{problems.front().strGetText()};
    _definitions = std::move(loaded._definitions);
    return true;
  } catch (const TLoadError& e) {
    error = e.strText;
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

bool TPacketDefinitionSet::bLoadFromFile(const String& fileName, String& error) {
  String bytes;
  try {
    // A false return is taken to mean the file is larger than the limit, so an oversized file is
    // refused before it is parsed.
    if (!bReadFileBytesUpTo(fileName, kMaxFileBytes, bytes)) {
      error = "\"" + fileName + "\" is larger than " + IntToStr(kMaxFileBytes) + " bytes: not a definitions file";
      return false;
    }
  } catch (const std::exception& e) {
    error = "Cannot read \"" + fileName + "\": " + e.what();
    return false;
  }
  // The loader's error is kept, with the file name put before it.
  if (bLoadFromText(bytes, error)) return true;
  error = "\"" + fileName + "\" is refused: " + error;
  return false;
}

String TPacketDefinitionSet::strGetText() const {
  TXMLFile document;
  // Unlike bSaveToFile, this builds the text without validating the set.
  vBuild(_definitions, document);
  return document.GetText();
}

bool TPacketDefinitionSet::bSaveToFile(const String& fileName, String& error) const {
  error.clear();
  // An invalid set is refused before anything is built or written.
  const auto problems = TPacketValidator::CheckSet(*this);
  if (!problems.empty()) {
    error = "The definitions are not saved: " + problems.front().strGetText();
    return false;
  }
  try {
    TXMLFile document;
    vBuild(_definitions, document);
    String reason;
    // The built document must read back before the file is touched, so a set that would not reload
    // is never saved.
    if (!document.bReadsBack(reason)) {
      error = "The definitions are not saved: " + reason;
      return false;
    }
    // The document is saved to the temporary path that vReplaceFile passes in.
    vReplaceFile(fileName, [&](const String& temp) { document.SaveToFile(temp); });
    return true;
  } catch (const std::exception& e) {
    error = "Cannot save \"" + fileName + "\": " + e.what();
  }
  return false;
}

const TPacketDefinitionSet& TPacketDefinitionSet::Shipped() {
  // The static is initialized once, on the first call, so a load error is shown at most once.
  static const TPacketDefinitionSet shipped = [] {
    TPacketDefinitionSet set;
    String error;
    // The text is part of the build and its tests load it, so this only fails in a build
    // whose definitions were broken on purpose; the set is then empty and says why once.
    if (!set.bLoadFromText(pShippedText(), error)) ShowErrorMessage("Shipped packet definitions: " + error);
    return set;
  }();
  return shipped;
}
