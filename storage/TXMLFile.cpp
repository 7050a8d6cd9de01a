#include "storage/TXMLFile.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/VelorBase.h"

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

bool bBlank(char c) { return c == ' ' || c == '\t'; }

/// Walks the trimmed, non-empty lines of `text` (from `begin`), calling `visit(first, length)`
/// for each; stops early when `visit` returns false.
template <class Visit>
void vForEachLine(const String& text, std::size_t begin, Visit visit) {
  const std::size_t n = text.size();
  std::size_t start = begin;
  while (start < n) {
    std::size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    std::size_t first = start;
    std::size_t last = end;
    while (first < last && bBlank(text[first])) ++first;
    while (last > first && bBlank(text[last - 1])) --last;
    if (last > first && !visit(first, last - first)) return;
    if (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

String strCommentText(const String& note) {
  String text;
  text.reserve(note.size());
  for (char c : note) {
    const char b = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    if (b == '-' && !text.empty() && text.back() == '-') text += ' ';
    text += b;
  }
  if (!text.empty() && text.back() == '-') text += ' ';
  return text;
}

bool bFindBadChar(const String& text, String& what) {
  for (char c : text) {
    switch (c) {
      case '\r':
        what = "a carriage return";
        return true;
      case '\n':
        what = "a line break";
        return true;
      case '\0':
        what = "a NUL byte";
        return true;
      case '<':
        what = "\"<\"";
        return true;
      case '>':
        what = "\">\"";
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

void TXMLFile::Clear() { NodeList.vClear(); }

void TXMLFile::LoadFromFile(const String& fileName) {
  Clear();
  // A huge file is refused, not loaded: a regular one by its size before anything is read,
  // any other kind (a pipe, /dev/stdin) once more than the limit has come.
  const String limit_text = "File \"" + fileName + "\" is larger than " + IntToStr(kXmlMaxTextBytes >> 20) + " MiB";
  std::error_code ec;
  const auto size = std::filesystem::file_size(fileName, ec);
  if (!ec && size > kXmlMaxTextBytes) throw EXMLLimitError(limit_text);
  if (!bReadFileBytesUpTo(fileName, kXmlMaxTextBytes, _text)) throw EXMLLimitError(limit_text);
  vParse();
}

void TXMLFile::SaveToFile(const String& fileName) { WriteFileBytes(fileName, GetText()); }

String TXMLFile::GetText() {
  _text = strBuild();
  return _text;
}

void TXMLFile::SetText(const String& text) {
  if (!text.empty()) {
    const std::size_t nul = text.find('\0');
    _text = nul == String::npos ? text : text.substr(0, nul);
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

// Parses the working text in one pass over its bytes: each trimmed, non-empty line is
// classified where it stands, and only names and values are copied out. An open line starts
// a node that takes in the following lines up to its close line (or the end of the text);
// nesting is kept on an explicit stack so that any depth is safe. A first pass counts the
// lines, for the progress and so that a text of too many lines is refused before a node is
// made.
void TXMLFile::vParse() {
  Clear();
  _u32_line_index.store(0);
  _u32_line_count.store(0);
  if (_text.size() > kXmlMaxTextBytes)
    throw EXMLLimitError("Document is larger than " + IntToStr(kXmlMaxTextBytes >> 20) + " MiB");
  const std::size_t begin = _text.starts_with(kUtf8Bom) ? 3 : 0;
  Uint32 count = 0;
  vForEachLine(_text, begin, [&](std::size_t, std::size_t) { return ++count <= kXmlMaxLines; });
  if (count > kXmlMaxLines) throw EXMLLimitError("Document has more than " + IntToStr(kXmlMaxLines) + " lines");
  _u32_line_count.store(count);

  std::vector<TXMLNode*> open;
  Uint32 nodes = 0;
  Uint32 index = 0;
  String line;
  String name;
  String value;
  const auto add_node = [&](TXMLNode* parent) {
    if (++nodes > kXmlMaxNodes) {
      open.clear();
      Clear();
      throw EXMLLimitError("Document has more than " + IntToStr(kXmlMaxNodes) + " elements with children");
    }
    open.push_back(parent ? parent->AddNode(strGetXMLTagName(line)) : AddNode(strGetXMLTagName(line)));
  };
  vForEachLine(_text, begin, [&](std::size_t first, std::size_t length) {
    line.assign(_text, first, length);
    const TdXMLLineType type = tdGetXMLLineType(line);
    if (open.empty()) {
      // At the top level only open lines count; leaves, close lines and text are dropped.
      if (type == xltNODE_OPEN) add_node(nullptr);
    } else {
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
          add_node(open.back());
          break;
        default:
          break;
      }
    }
    _u32_line_index.store(++index, std::memory_order_relaxed);
    return true;
  });
  _u32_line_index.store(count);
}

// Emits every node as its open line, its comment, its attribute lines, its children and its
// close line (a node with an empty name gives only its attributes and children), indenting
// each line by one tab per open level, as a reader of the file would count them.
String TXMLFile::strBuild() const {
  String text;
  Uint32 depth = 0;
  const auto emit = [&](const String& line) {
    const TdXMLLineType type = tdGetXMLLineType(line);
    if (type == xltNODE_CLOSE && depth > 0) --depth;
    if (!line.empty()) text.append(depth, '\t');
    text += line;
    text += "\r\n";
    if (type == xltNODE_OPEN) ++depth;
  };
  struct Frame {
    const TXMLNode* node;
    Uint32 next_child;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const TXMLNode* node) {
    if (!node->Name.empty()) emit("<" + node->Name + ">");
    if (!node->Comment.empty()) emit("<!-- " + strCommentText(node->Comment) + " -->");
    const Uint32 attributes = node->AttributeList.u32GetCount();
    for (Uint32 i = 0; i < attributes; ++i) {
      const TXMLAttribute* a = node->AttributeList.pGetData(i);
      if (a) emit("<" + a->Name + ">" + a->Value + "</" + a->Name + ">");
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
      if (!frame.node->Name.empty()) emit("</" + frame.node->Name + ">");
      stack.pop_back();
    }
  }
  return text;
}

bool TXMLFile::bReadsBack(String& reason) const {
  struct Item {
    const TXMLNode* node;
    String path;
  };
  std::vector<Item> pending;
  for (Uint32 i = NodeList.u32GetCount(); i-- > 0;)
    if (const TXMLNode* node = NodeList.pGetData(i)) pending.push_back({node, node->Name});
  String what;
  while (!pending.empty()) {
    const Item item = std::move(pending.back());
    pending.pop_back();
    const String& name = item.node->Name;
    if (bFindBadChar(name, what)) {
      reason = "the element name " + item.path + " holds " + what;
      return false;
    }
    if (name.starts_with("/") || name.starts_with("?") || name.starts_with("!--")) {
      reason = "the element name " + item.path + " would not read back as an element";
      return false;
    }
    for (Uint32 i = 0; i < item.node->AttributeList.u32GetCount(); ++i) {
      const TXMLAttribute* a = item.node->AttributeList.pGetData(i);
      if (!a) continue;
      if (bFindBadChar(a->Name, what)) {
        reason = "an element name in " + item.path + " holds " + what;
        return false;
      }
      if (bFindBadChar(a->Value, what)) {
        reason = item.path + "/" + a->Name + " holds " + what;
        return false;
      }
    }
    // Children are named with their position among their parent's children (1-based), so
    // that one of many elements of the same name can be found.
    for (Uint32 i = item.node->NodeList.u32GetCount(); i-- > 0;)
      if (const TXMLNode* child = item.node->NodeList.pGetData(i))
        pending.push_back({child, item.path + "/" + child->Name + "[" + IntToStr(i + 1) + "]"});
  }
  return true;
}
