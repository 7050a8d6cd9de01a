/*
 * Implements node children and attributes, their lookups by exact name, and the teardown of a
 * subtree. Lookups scan in document order and return the first match, appending a new entry only
 * when asked to create one. The destructor frees descendants from an explicit stack: each node's
 * children are moved out before it is deleted, so its own destructor finds an empty list and does
 * not recurse.
 */
#include "storage/TXMLNode.h"

#include "base/VelorBase.h"

#include <vector>

namespace {

// Moves the children of `node` out of its list without destroying them, so that the caller
// can free a deep tree one node at a time instead of by recursion.
void vTakeChildren(TXMLNode& node, std::vector<TXMLNode*>& pending) {
  const Uint32 count = node.NodeList.u32GetCount();
  if (count == 0) return;
  for (Uint32 i = 0; i < count; ++i) pending.push_back(node.NodeList.pGetData(i));
  // Ownership is switched off only for the clear, so the pointers just collected survive it, and
  // switched back on so that children added later are owned by the list again.
  node.NodeList.bOwnsData = false;
  node.NodeList.vClear();
  node.NodeList.bOwnsData = true;
}

}  // namespace

TXMLNode::~TXMLNode() {
  std::vector<TXMLNode*> pending;
  vTakeChildren(*this, pending);
  while (!pending.empty()) {
    TXMLNode* node = pending.back();
    pending.pop_back();
    vTakeChildren(*node, pending);
    delete node;
  }
}

TXMLNode* TXMLNode::AddNode(const String& name) {
  auto* node = new TXMLNode(name);
  NodeList.strAdd(node, name);
  return node;
}

TXMLNode* TXMLNode::FindNode(const String& name, bool create) {
  const Uint32 count = NodeList.u32GetCount();
  for (Uint32 i = 0; i < count; ++i) {
    TXMLNode* node = NodeList.pGetData(i);
    if (node && node->Name == name) return node;
  }
  return create ? AddNode(name) : nullptr;
}

TXMLAttribute* TXMLNode::AddAttribute(const String& name, const String& value) {
  auto* attribute = new TXMLAttribute(name, value);
  AttributeList.strAdd(attribute, name);
  return attribute;
}

TXMLAttribute* TXMLNode::AddAttribute(const String& name) { return AddAttribute(name, String()); }

const TXMLAttribute* TXMLNode::pFindAttributeConst(const String& name) const {
  const Uint32 count = AttributeList.u32GetCount();
  for (Uint32 i = 0; i < count; ++i) {
    const TXMLAttribute* attribute = AttributeList.pGetData(i);
    if (attribute && attribute->Name == name) return attribute;
  }
  return nullptr;
}

TXMLAttribute* TXMLNode::FindAttribute(const String& name, bool create) {
  // Reuses the const lookup; the result points into this node's own list, which this non-const
  // method may change.
  if (const TXMLAttribute* attribute = pFindAttributeConst(name)) return const_cast<TXMLAttribute*>(attribute);
  return create ? AddAttribute(name) : nullptr;
}

String TXMLNode::strGetAttributeValue(const String& name, const String& defaultValue) const {
  const TXMLAttribute* attribute = pFindAttributeConst(name);
  return attribute ? attribute->Value : defaultValue;
}

int TXMLNode::i32GetAttributeValue(const String& name, const String& defaultValue) const {
  int value = 0;
  // When the attribute's text is not a number, the default is converted instead: a value "abc"
  // with default "7" gives 7.
  if (TryDecimalToInt(strGetAttributeValue(name, defaultValue), value)) return value;
  if (TryDecimalToInt(defaultValue, value)) return value;
  throw EConvertError("'" + defaultValue + "' is not a valid integer value");
}

int TXMLNode::i32GetAttributeValue(const String& name, int defaultValue) const {
  return i32GetAttributeValue(name, IntToStr(defaultValue));
}
