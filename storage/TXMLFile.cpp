#include "storage/TXMLFile.h"

#include <utility>
#include <vector>

#include "base/VelorBase.h"

void TXMLFile::Clear() { NodeList.vClear(); }

void TXMLFile::LoadFromFile(const String& fileName) {
  Clear();
  vSetLines(ReadFileBytes(fileName));
  vParse();
}

void TXMLFile::SaveToFile(const String& fileName) { WriteFileBytes(fileName, GetText()); }

String TXMLFile::GetText() {
  vBuild();
  std::size_t size = 0;
  for (const String& line : _lines) size += line.size() + 2;
  String text;
  text.reserve(size);
  for (const String& line : _lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TXMLFile::SetText(const String& text) {
  if (!text.empty()) {
    const std::size_t nul = text.find('\0');
    vSetLines(nul == String::npos ? text : text.substr(0, nul));
  }
  vParse();
}

// Splits at CR, LF or CR LF, trimming blanks and tabs from both ends of every line and
// leaving out the lines that become empty, in one pass over the text.
void TXMLFile::vSetLines(const String& text) {
  _lines.clear();
  const std::size_t n = text.size();
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    std::size_t first = start;
    std::size_t last = end;
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    if (last > first) _lines.emplace_back(text, first, last - first);
    if (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

TXMLNode* TXMLFile::AddNode(TXMLNode* parent) {
  if (parent) return parent->AddNode(String());
  auto* node = new TXMLNode();
  NodeList.strAdd(node, String());
  return node;
}

TXMLNode* TXMLFile::AddNode(const String& name) {
  auto* node = new TXMLNode(name);
  NodeList.strAdd(node, name);
  return node;
}

TXMLNode* TXMLFile::FindNode(const String& name, bool create) {
  const Uint32 count = NodeList.u32GetCount();
  for (Uint32 i = 0; i < count; ++i) {
    TXMLNode* node = NodeList.pGetData(i);
    if (!node) continue;
    if (node->Name == name) return node;
    if (TXMLNode* child = node->FindNode(name, false)) return child;
  }
  return create ? AddNode(name) : nullptr;
}

Uint32 TXMLFile::u32GetProgress() const {
  const Uint32 count = _u32_line_count.load();
  if (count == 0) return 0;
  const Uint32 index = _u32_line_index.load();
  const std::uint64_t percent = static_cast<std::uint64_t>(index) * 100u / count;
  return percent > 100 ? 100 : static_cast<Uint32>(percent);
}

// Trims every line, drops the empty ones, and parses the rest in one pass. An open line
// starts a node that takes in the following lines up to its close line (or the end of the
// text); nesting is kept on an explicit stack so that any depth is safe.
void TXMLFile::vParse() {
  Clear();
  // Lines kept from a build still carry their indentation; lines read are trimmed already.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < _lines.size(); ++i) {
    String& line = _lines[i];
    if (!line.empty() && (blank(line.front()) || blank(line.back()))) line = strTrimXMLLine(line);
    if (line.empty()) continue;
    if (kept != i) _lines[kept] = std::move(line);
    ++kept;
  }
  _lines.resize(kept);
  _u32_line_index.store(0);
  _u32_line_count.store(static_cast<Uint32>(_lines.size()));

  const std::vector<String>& lines = _lines;
  const Uint32 count = static_cast<Uint32>(lines.size());
  std::vector<TXMLNode*> open;
  String name;
  String value;
  for (Uint32 index = 0; index < count; _u32_line_index.store(++index, std::memory_order_relaxed)) {
    const String& line = lines[index];
    const TdXMLLineType type = tdGetXMLLineType(line);
    if (open.empty()) {
      // At the top level only open lines count; leaves, close lines and text are dropped.
      if (type == xltNODE_OPEN) open.push_back(AddNode(strGetXMLTagName(line)));
      continue;
    }
    switch (type) {
      case xltATTRIBUTE:
        vGetXMLAttribute(line, name, value);
        open.back()->AddAttribute(name, value);
        break;
      case xltNODE_CLOSE:
        // The close tag's name is not compared: it ends the innermost open node.
        open.pop_back();
        break;
      case xltNODE_OPEN:
        open.push_back(open.back()->AddNode(strGetXMLTagName(line)));
        break;
      default:
        break;
    }
  }
  _u32_line_index.store(count);
}

// Emits every node as its open line, its attribute lines, its children and its close line
// (a node with an empty name gives only its attributes and children), then indents the
// lines by one tab per open level.
void TXMLFile::vBuild() {
  std::vector<String> built;
  struct Frame {
    const TXMLNode* node;
    Uint32 next_child;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const TXMLNode* node) {
    if (!node->Name.empty()) built.push_back("<" + node->Name + ">");
    const Uint32 attributes = node->AttributeList.u32GetCount();
    for (Uint32 i = 0; i < attributes; ++i) {
      const TXMLAttribute* a = node->AttributeList.pGetData(i);
      if (a) built.push_back("<" + a->Name + ">" + a->Value + "</" + a->Name + ">");
    }
    stack.push_back({node, 0});
  };
  const Uint32 top = NodeList.u32GetCount();
  for (Uint32 i = 0; i < top; ++i) {
    if (const TXMLNode* node = NodeList.pGetData(i)) enter(node);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next_child < frame.node->NodeList.u32GetCount()) {
        const TXMLNode* child = frame.node->NodeList.pGetData(frame.next_child++);
        if (child) enter(child);
        continue;
      }
      if (!frame.node->Name.empty()) built.push_back("</" + frame.node->Name + ">");
      stack.pop_back();
    }
  }

  // Indentation follows the type of each written line, not the tree, exactly as a reader
  // of the file would see it.
  Uint32 depth = 0;
  for (String& line : built) {
    const TdXMLLineType type = tdGetXMLLineType(line);
    if (type == xltNODE_CLOSE && depth > 0) --depth;
    if (!line.empty() && depth > 0) line.insert(0, depth, '\t');
    if (type == xltNODE_OPEN) ++depth;
  }
  _lines = std::move(built);
}
