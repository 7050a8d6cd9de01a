#pragma once
// An element with children: its name, its child nodes and its leaf elements (attributes),
// each in document order. A node owns its children and attributes; deleting it deletes the
// whole subtree (without recursion, so documents of any depth are freed safely).
#include "base/TDynamicList.h"
#include "base/VelorTypes.h"
#include "storage/TXMLAttribute.h"

class TXMLNode;

/// Owning list of nodes in document order. Names need not be unique and may be empty, so
/// no names are generated; lookups compare each node's current Name.
class TXMLNodes : public TDynamicList<TXMLNode> {
public:
  explicit TXMLNodes(const String& listName = "TXMLNode::NodeList") : TDynamicList<TXMLNode>(listName) {
    bUniqueNames = false;
  }
};

class TXMLNode {
public:
  TXMLNode() = default;
  explicit TXMLNode(const String& name) : Name(name) {}
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;
  ~TXMLNode();

  /// Appends a child named `name`; returns it (owned by NodeList).
  TXMLNode* AddNode(const String& name);
  /// First direct child named exactly `name`; when there is none, a new child when `create`
  /// is true, else null. Deeper levels are not searched.
  TXMLNode* FindNode(const String& name, bool create);

  /// Appends an attribute; returns it (owned by AttributeList).
  TXMLAttribute* AddAttribute(const String& name, const String& value);
  TXMLAttribute* AddAttribute(const String& name);
  /// First attribute named exactly `name`; when there is none, a new one with an empty value
  /// when `create` is true, else null.
  TXMLAttribute* FindAttribute(const String& name, bool create);

  /// Value of the first attribute named `name`, or `defaultValue` when there is none.
  String strGetAttributeValue(const String& name, const String& defaultValue) const;
  /// strGetAttributeValue(name, defaultValue) as a signed 32-bit decimal number (leading
  /// blanks and a sign allowed). When that text is not a number, `defaultValue` converted
  /// the same way; raises EConvertError ("'<text>' is not a valid integer value") when
  /// that is not a number either.
  int i32GetAttributeValue(const String& name, const String& defaultValue) const;
  int i32GetAttributeValue(const String& name, int defaultValue) const;
  Uint32 u32GetAttributeCount() const { return AttributeList.u32GetCount(); }

  String Name;
  /// A note written as a comment line right after the open line (nothing when empty). The
  /// parser skips comment lines, so it is for people reading the file and is not read back.
  /// Line breaks and control bytes are written as blanks and "--" as "- -", so the note
  /// always stays one comment line.
  String Comment;
  TXMLNodes NodeList{"TXMLNode::NodeList"};
  TXMLAttributes AttributeList{"TXMLNode::AttributeList"};

private:
  const TXMLAttribute* pFindAttributeConst(const String& name) const;
};
