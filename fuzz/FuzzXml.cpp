// XML text: parsed with SetText, written back with GetText, searched with FindNode. The
// text a document writes must read back into a document that writes the same text, as long
// as the dialect, which escapes nothing, can write each of its names and values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "storage/TXMLFile.h"

namespace {

// True when the dialect writes the node's lines so that they read back as the same node:
// the escape-free dialect cannot do that for every name ("<" or ">" inside, an empty name,
// a trailing "/", a leading "!--").
bool bWritableNode(const String& name) {
  const String open = "<" + name + ">";
  return !name.empty() && tdGetXMLLineType(open) == xltNODE_OPEN && strGetXMLTagName(open) == name &&
         tdGetXMLLineType("</" + name + ">") == xltNODE_CLOSE;
}

bool bWritableAttribute(const String& name, const String& value) {
  const String line = "<" + name + ">" + value + "</" + name + ">";
  String readName, readValue;
  if (tdGetXMLLineType(line) != xltATTRIBUTE) return false;
  vGetXMLAttribute(line, readName, readValue);
  return readName == name && readValue == value;
}

// True when every node and attribute of the document can be written and read back
// (iterative: any depth is fine).
bool bWritableDocument(const TXMLFile& document) {
  std::vector<const TXMLNodes*> lists{&document.NodeList};
  while (!lists.empty()) {
    const TXMLNodes* list = lists.back();
    lists.pop_back();
    for (Uint32 i = 0; i < list->u32GetCount(); ++i) {
      const TXMLNode* node = list->pGetData(i);
      if (!bWritableNode(node->Name)) return false;
      for (Uint32 a = 0; a < node->AttributeList.u32GetCount(); ++a) {
        const TXMLAttribute* attribute = node->AttributeList.pGetData(a);
        if (!bWritableAttribute(attribute->Name, attribute->Value)) return false;
      }
      lists.push_back(&node->NodeList);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  const String text(reinterpret_cast<const char*>(data), size);

  TXMLFile document;
  document.SetText(text);
  velor_fuzz::vCheck(document.u32GetProgress() <= 100, "progress above 100");
  const String written = document.GetText();

  // Look up the first tag name of the text, and a name no line can give (it holds a line
  // break).
  String name;
  if (const std::size_t open = text.find('<'); open != String::npos) {
    const std::size_t close = text.find('>', open);
    if (close != String::npos) name = text.substr(open + 1, close - open - 1);
  }
  (void)document.FindNode(name, false);
  velor_fuzz::vCheck(document.FindNode("absent\nname", false) == nullptr, "absent node found");

  TXMLFile again;
  again.SetText(written);
  const String rewritten = again.GetText();
  if (bWritableDocument(document)) velor_fuzz::vCheck(rewritten == written, "written text does not read back the same");

  // Creating a node on a failed search adds exactly one top-level node.
  const Uint32 before = document.NodeList.u32GetCount();
  velor_fuzz::vCheck(document.FindNode("absent\nname", true) != nullptr, "FindNode(create) gave null");
  velor_fuzz::vCheck(document.NodeList.u32GetCount() == before + 1, "FindNode(create) did not add one node");
  return 0;
}
