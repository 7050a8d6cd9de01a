#include "storage/TXMLFile.h"

#include <utility>
#include <vector>

void TXMLFile::Clear() { NodeList.vClear(); }

void TXMLFile::LoadFromFile(const String& fileName) {
  Clear();
  _lines.LoadFromFile(fileName);
  vParse();
}

void TXMLFile::SaveToFile(const String& fileName) {
  vBuild();
  _lines.SaveToFile(fileName);
}

String TXMLFile::GetText() {
  vBuild();
  return _lines.GetText();
}

void TXMLFile::SetText(const String& text) {
  if (!text.empty()) {
    const std::size_t nul = text.find('\0');
    _lines.SetText(nul == String::npos ? text : text.substr(0, nul));
  }
  vParse();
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
  {
    TStringList trimmed;
    for (const String& line : _lines.Lines()) {
      String t = strTrimXMLLine(line);
      if (!t.empty()) trimmed.Add(std::move(t));
    }
    _lines = std::move(trimmed);
  }
  _u32_line_index.store(0);
  _u32_line_count.store(static_cast<Uint32>(_lines.Count()));

  const std::vector<String>& lines = _lines.Lines();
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
  TStringList built;
  struct Frame {
    const TXMLNode* node;
    Uint32 next_child;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const TXMLNode* node) {
    if (!node->Name.empty()) built.Add("<" + node->Name + ">");
    const Uint32 attributes = node->AttributeList.u32GetCount();
    for (Uint32 i = 0; i < attributes; ++i) {
      const TXMLAttribute* a = node->AttributeList.pGetData(i);
      if (a) built.Add("<" + a->Name + ">" + a->Value + "</" + a->Name + ">");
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
      if (!frame.node->Name.empty()) built.Add("</" + frame.node->Name + ">");
      stack.pop_back();
    }
  }

  // Indentation follows the type of each written line, not the tree, exactly as a reader
  // of the file would see it.
  TStringList indented;
  Uint32 depth = 0;
  for (const String& line : built.Lines()) {
    const TdXMLLineType type = tdGetXMLLineType(line);
    if (type == xltNODE_CLOSE && depth > 0) --depth;
    if (line.empty())
      indented.Add(line);
    else
      indented.Add(String(depth, '\t') + line);
    if (type == xltNODE_OPEN) ++depth;
  }
  _lines = std::move(indented);
}
