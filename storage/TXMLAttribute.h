#pragma once
// One leaf element of a document (<NAME>value</NAME>), held as a name/value pair of its
// parent node. Callers set and read both members directly.
#include "base/TDynamicList.h"
#include "base/VelorTypes.h"

class TXMLAttribute {
public:
  TXMLAttribute() = default;
  TXMLAttribute(const String& name, const String& value) : Name(name), Value(value) {}

  String Name;
  String Value;
};

/// Owning list of attributes in document order. Names need not be unique and may be empty,
/// so no names are generated (an empty name stays empty).
class TXMLAttributes : public TDynamicList<TXMLAttribute> {
public:
  explicit TXMLAttributes(const String& listName = "TXMLNode::AttributeList") : TDynamicList<TXMLAttribute>(listName) {
    bUniqueNames = false;
  }
};
