#pragma once
// The values of a value file as a map, so that two files (or a file and what a device was
// read to hold) compare in one assertion whoever wrote them.
#include <map>

#include "base/VelorTypes.h"
#include "storage/TXMLFile.h"

namespace velor_test {

/// The NMS_VALUE elements of `file`: id -> VALUE, and " [e1,e2,...,]" after it for an array
/// with its elements (comments and the creation time left out).
inline std::map<String, String> FileValues(const String& file) {
  TXMLFile xml;
  xml.LoadFromFile(file);
  std::map<String, String> values;
  TXMLNode* list = xml.FindNode("NMS_VALUE_LIST", false);
  for (Uint32 i = 0; list && i < list->NodeList.u32GetCount(); ++i) {
    TXMLNode* node = list->NodeList.pGetData(i);
    String text = node->strGetAttributeValue("VALUE", "?");
    if (const TXMLNode* items = node->FindNode("ARRAY_ITEMS", false)) {
      text += " [";
      for (Uint32 k = 0; k < items->u32GetAttributeCount(); ++k) text += items->AttributeList.pGetData(k)->Value + ",";
      text += "]";
    }
    values[node->strGetAttributeValue("NMS_ID", "")] = text;
  }
  return values;
}

}  // namespace velor_test
