#pragma once
// A document of the line-oriented XML dialect: the top-level nodes, and the text lines used
// as the working buffer of reading and writing. Files are read and written as bytes; every
// written line ends with CR LF, lines read may end with CR, LF or CR LF. Nothing is escaped.
//
// A document is used by one thread at a time; only u32GetProgress() may be read from
// another thread while a parse runs.
#include <atomic>
#include <vector>

#include "base/VelorTypes.h"
#include "storage/TXMLNode.h"
#include "storage/XMLLine.h"

class TXMLFile {
public:
  TXMLFile() = default;
  TXMLFile(const TXMLFile&) = delete;
  TXMLFile& operator=(const TXMLFile&) = delete;

  /// Deletes all top-level nodes (and everything under them).
  void Clear();
  /// Clears, reads the file's lines and parses them. Raises EFileError when the file cannot
  /// be read; the nodes are cleared by then.
  void LoadFromFile(const String& fileName);
  /// Builds and indents the lines from the nodes and writes them, each followed by CR LF.
  /// Raises EFileError when the file cannot be written.
  void SaveToFile(const String& fileName);
  /// The lines SaveToFile would write, each followed by CR LF.
  String GetText();
  /// A non-empty `text` (cut at its first NUL byte) replaces the text lines; an empty one
  /// keeps the current lines. The lines are then trimmed and parsed into the nodes.
  void SetText(const String& text);

  /// Creates a node with an empty name under `parent` (the top level when null).
  TXMLNode* AddNode(TXMLNode* parent);
  /// Creates a top-level node named `name`.
  TXMLNode* AddNode(const String& name);
  /// Goes through the top-level nodes in order: returns the node when its name matches,
  /// else its first direct child of that name. Deeper levels are not searched. When nothing
  /// matches, a new top-level node when `create` is true, else null.
  TXMLNode* FindNode(const String& name, bool create);

  /// Percentage of the text lines parsed so far (0 when there are no lines, 100 after a
  /// parse). Safe to read from another thread.
  Uint32 u32GetProgress() const;

  TXMLNodes NodeList{"TXMLFile::NodeList"};

private:
  void vSetLines(const String& text);
  void vParse();
  void vBuild();

  // The working buffer: the lines last read (trimmed, without empty ones) or built.
  std::vector<String> _lines;
  std::atomic<Uint32> _u32_line_index{0};
  std::atomic<Uint32> _u32_line_count{0};
};
