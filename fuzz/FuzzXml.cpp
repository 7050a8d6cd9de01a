// XML text: parsed with SetText, written back with GetText, searched with FindNode. The
// text a document writes must read back into a document that writes the same text, as long
// as its names and values are plain: the dialect escapes nothing, so a name or value that
// holds "<" or ">", an empty node name or one ending in "/" reads back as something else.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "storage/TXMLFile.h"

namespace {

bool bPlainName(const String& name) {
  return name.find_first_of("<>") == String::npos && (name.empty() || name.back() != '/');
}

// True when every name and value of the document is plain (iterative: any depth is fine).
bool bPlainDocument(const TXMLFile& document) {
  std::vector<const TXMLNodes*> lists{&document.NodeList};
  while (!lists.empty()) {
    const TXMLNodes* list = lists.back();
    lists.pop_back();
    for (Uint32 i = 0; i < list->u32GetCount(); ++i) {
      const TXMLNode* node = list->pGetData(i);
      if (node->Name.empty() || !bPlainName(node->Name)) return false;
      for (Uint32 a = 0; a < node->AttributeList.u32GetCount(); ++a) {
        const TXMLAttribute* attribute = node->AttributeList.pGetData(a);
        if (!bPlainName(attribute->Name) || attribute->Value.find_first_of("<>") != String::npos) return false;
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
  if (bPlainDocument(document)) velor_fuzz::vCheck(rewritten == written, "written text does not read back the same");

  // Creating a node on a failed search adds exactly one top-level node.
  const Uint32 before = document.NodeList.u32GetCount();
  velor_fuzz::vCheck(document.FindNode("absent\nname", true) != nullptr, "FindNode(create) gave null");
  velor_fuzz::vCheck(document.NodeList.u32GetCount() == before + 1, "FindNode(create) did not add one node");
  return 0;
}
