#pragma once
// A document of the line-oriented XML dialect: the top-level nodes, and the text used as the
// working buffer of reading and writing. Files are read and written as bytes; every written
// line ends with CR LF, lines read may end with CR, LF or CR LF. Nothing is escaped. A leading
// UTF-8 byte-order mark is skipped when a text is parsed (editors add one).
//
// Limits. A document is parsed from one text in one pass, without a copy per line, and what it
// may hold is capped far above any real file (a definition file of 1500 definitions is about
// 1 MB, 60 000 lines and 7 500 elements): a text beyond kXmlMaxTextBytes, kXmlMaxLines or
// kXmlMaxNodes is refused with EXMLLimitError and leaves the document empty. So no file, and
// no container that inflates to one, can make a parse take memory without bound.
//
// A document is used by one thread at a time; only u32GetProgress() may be read from
// another thread while a parse runs.
#include <atomic>

#include "base/VelorTypes.h"
#include "storage/TXMLNode.h"
#include "storage/XMLLine.h"

/// Largest text a document is parsed from (bytes), and the most lines and elements it may have.
inline constexpr std::size_t kXmlMaxTextBytes = std::size_t{16} << 20;
inline constexpr Uint32 kXmlMaxLines = 1'000'000;
inline constexpr Uint32 kXmlMaxNodes = 100'000;

/// A text or file beyond the limits of a document; what() says which limit.
class EXMLLimitError : public Exception {
public:
  using Exception::Exception;
};

class TXMLFile {
public:
  TXMLFile() = default;
  TXMLFile(const TXMLFile&) = delete;
  TXMLFile& operator=(const TXMLFile&) = delete;

  /// Deletes all top-level nodes (and everything under them).
  void Clear();
  /// Clears, reads the file and parses it. Raises EFileError when the file cannot be read
  /// and EXMLLimitError when it is larger than kXmlMaxTextBytes (nothing is read then) or
  /// exceeds a parse limit; the nodes are cleared by then.
  void LoadFromFile(const String& fileName);
  /// Builds and indents the lines from the nodes and writes them, each followed by CR LF.
  /// Raises EFileError when the file cannot be written.
  void SaveToFile(const String& fileName);
  /// The lines SaveToFile would write, each followed by CR LF.
  String GetText();
  /// A non-empty `text` (cut at its first NUL byte) replaces the working text; an empty one
  /// keeps the current one (the last text read or built). The text is then parsed into the
  /// nodes: lines trimmed of blanks and tabs, empty ones left out. Raises EXMLLimitError
  /// (the nodes cleared) when a limit is exceeded.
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

  /// Whether the document, once written, reads back as the same nodes and attributes: no
  /// name or value holds a line break, a NUL byte, "<" or ">", and no node name would make
  /// its line read as a close tag, a comment or a declaration. False with `reason` naming
  /// the first offending element (its path) and the character.
  bool bReadsBack(String& reason) const;

  TXMLNodes NodeList{"TXMLFile::NodeList"};

private:
  void vParse();
  String strBuild() const;

  // The working buffer: the text last read or built.
  String _text;
  std::atomic<Uint32> _u32_line_index{0};
  std::atomic<Uint32> _u32_line_count{0};
};
