/*
 * Tests the line-based XML dialect of XMLLine and TXMLFile. Each line is classified on its own: a
 * line with one start and one end tag becomes an attribute of the open node, other tags open or
 * close nodes, and comments and plain text are skipped. SetText parses text into NodeList, GetText
 * writes nodes back as tab-indented lines ending in CR LF, and LoadFromFile and SaveToFile move
 * that text to and from files as bytes. Dump renders a tree compactly so a whole parse compares as
 * one string. Further tests cover lookups, integer conversion, progress read from another thread,
 * size limits and bReadsBack.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <thread>

#include "TempDir.h"
#include "base/VelorBase.h"
#include "storage/TXMLFile.h"
#include "storage/XMLLine.h"

namespace {

using namespace std::string_literals;

// Compact picture of a tree: name{attr=value;...child...}, nodes in order.
String Dump(const TXMLNode* node) {
  // Attributes are written before child nodes, so a node's attributes appear first whatever order
  // their lines came in.
  String s = node->Name + "{";
  for (Uint32 i = 0; i < node->AttributeList.u32GetCount(); ++i) {
    const TXMLAttribute* a = node->AttributeList.pGetData(i);
    s += a->Name + "=" + a->Value + ";";
  }
  for (Uint32 i = 0; i < node->NodeList.u32GetCount(); ++i) s += Dump(node->NodeList.pGetData(i));
  return s + "}";
}

String Dump(const TXMLFile& file) {
  String s;
  for (Uint32 i = 0; i < file.NodeList.u32GetCount(); ++i) s += Dump(file.NodeList.pGetData(i));
  return s;
}

TEST(XMLLine, ClassificationAndPieces) {
  // A self-closing line counts as an opening line, a start-plus-end line is a leaf even with an
  // empty value, and a comment split over lines is not recognised: each piece is plain text, like
  // the declaration.
  struct Case {
    const char* line;
    TdXMLLineType type;
  } cases[] = {
      {"<A>", xltNODE_OPEN},      {"<A/>", xltNODE_OPEN},
      {"<A b=1>", xltNODE_OPEN},  {"</A>", xltNODE_CLOSE},
      {"<B>1</B>", xltATTRIBUTE}, {"<B></B>", xltATTRIBUTE},
      {"<!-- x -->", xltCOMMENT}, {"<?xml version=\"1.0\"?>", xltTEXT},
      {"<!-- open", xltTEXT},     {"-->", xltTEXT},
      {"text", xltTEXT},          {"<K>a<b</K>", xltNODE_OPEN},  // a third "<" makes it no leaf
  };
  for (const auto& c : cases) EXPECT_EQ(tdGetXMLLineType(c.line), c.type) << c.line;

  EXPECT_EQ(strGetXMLLineTypeText(xltNODE_OPEN), "NODE OPEN");
  EXPECT_EQ(strGetXMLLineTypeText(xltNODE_CLOSE), "NODE_CLOSE");
  EXPECT_EQ(strGetXMLLineTypeText(xltATTRIBUTE), "ATTRIBUTE");
  EXPECT_EQ(strGetXMLLineTypeText(xltCOMMENT), "COMMENT");
  EXPECT_EQ(strGetXMLLineTypeText(xltTEXT), "TEXT");
  EXPECT_EQ(strGetXMLLineTypeText(xltUNKNOWN), "UNKNOWN");

  EXPECT_EQ(strGetXMLTagName("<NAME>"), "NAME");
  EXPECT_EQ(strGetXMLTagName("</NAME>"), "NAME");
  EXPECT_EQ(strGetXMLTagName("<NAME/>"), "NAME");
  // A closing tag without a name gives an empty name.
  EXPECT_EQ(strGetXMLTagName("</>"), "");
  String name, value;
  // The end tag's name is not compared with the start tag's; the name comes from the start tag.
  vGetXMLAttribute("<KEY>value</OTHER>", name, value);
  EXPECT_EQ(name, "KEY");
  EXPECT_EQ(value, "value");
}

TEST(XMLFile, ParsesTheLineDialect) {
  struct Case {
    const char* what;
    String text;
    // Expected tree in Dump's form; since attributes print before children, in "A{D=4;C{}}" the
    // leaf D comes first although C's line was earlier.
    String tree;
  } cases[] = {
      {"declaration and comments ignored, leaves become attributes",
       "<?xml version=\"1.0\"?>\r\n<!-- head -->\r\n<A>\r\n<!-- inner -->\r\n<B>1</B>\r\n</A>\r\n", "A{B=1;}"},
      {"a top-level leaf is dropped", "<B>1</B>\n<A>\n</A>\n<C>2</C>", "A{}"},
      {"a missing close line: </A> closes C, A runs to the end", "<A>\n<C>\n</A>\n<D>4</D>", "A{D=4;C{}}"},
      {"a self-closing line opens a node", "<A/>\n<B>1</B>\n</X>\n<C>2</C>", "A{B=1;}"},
      {"outer blanks trimmed, blanks inside tags kept", " \t<A x=1>\t\n  <K> a </K>  \n</A>", "A x=1{K= a ;}"},
      {"empty value and empty names", "<>\n<K></K>\n<></>\n</>", "{K=;=;}"},
      {"CR, LF and CR LF line ends", "<A>\r<B>1</B>\n<C>2</C>\r\n</A>", "A{B=1;C=2;}"},
      {"a NUL byte ends the text", "<A>\n<B>1</B>\n\0<C>2</C>\n"s, "A{B=1;}"},
      {"siblings and nesting", "<R>\n<A>\n<x>1</x>\n</A>\n<A>\n<x>2</x>\n</A>\n</R>\n<S>\n</S>",
       "R{A{x=1;}A{x=2;}}S{}"},
  };
  for (const auto& c : cases) {
    TXMLFile file;
    file.SetText(c.text);
    EXPECT_EQ(Dump(file), c.tree) << c.what;
  }
}

TEST(XMLFile, SetTextReplacesTheNodes) {
  TXMLFile file;
  file.AddNode("OLD");
  file.SetText("<NEW>\n</NEW>");
  EXPECT_EQ(Dump(file), "NEW{}");
  // An empty text parses the current lines again (here those of the last build).
  file.GetText();
  file.Clear();
  file.SetText("");
  EXPECT_EQ(Dump(file), "NEW{}");
}

TEST(XMLFile, BuildsIndentedLinesWithCrLf) {
  TXMLFile file;
  // AddNode returns the new node, so an attribute can be added in the same expression.
  file.AddNode("FILE_INFO")->AddAttribute("NMS_VALUE_COUNT", "3");
  EXPECT_EQ(file.GetText(), "<FILE_INFO>\r\n\t<NMS_VALUE_COUNT>3</NMS_VALUE_COUNT>\r\n</FILE_INFO>\r\n");

  TXMLFile nested;
  TXMLNode* a = nested.AddNode("A");
  a->AddAttribute("x", "1");
  a->AddNode("B")->AddAttribute("y", "2");
  // The expected text shows this node writes no tags of its own: its z and C lines appear inside A
  // after B's block and parse back as members of A.
  TXMLNode* unnamed = nested.AddNode(a);  // adds only its content, at A's level
  unnamed->AddAttribute("z", "3");
  unnamed->AddNode("C");
  // A top-level attribute is written as a leaf line with an empty value, but reparsing drops it
  // because top-level leaves are ignored.
  nested.AddNode(nullptr)->AddAttribute("top");
  const String expected =
      "<A>\r\n\t<x>1</x>\r\n\t<B>\r\n\t\t<y>2</y>\r\n\t</B>\r\n\t<z>3</z>\r\n\t<C>\r\n\t</C>\r\n</A>\r\n"
      "<top></top>\r\n";
  EXPECT_EQ(nested.GetText(), expected);

  TXMLFile again;
  again.SetText(expected);
  EXPECT_EQ(Dump(again), "A{x=1;z=3;B{y=2;}C{}}");
}

TEST(XMLFile, ValueWithAngleBracketIsWrittenAsItStands) {
  TXMLFile file;
  TXMLNode* a = file.AddNode("A");
  a->AddAttribute("K", "a<b");
  a->AddAttribute("L", "1");
  const String text = file.GetText();
  // The value is written without escaping.
  EXPECT_NE(text.find("\t<K>a<b</K>\r\n"), String::npos);
  TXMLFile back;
  back.SetText(text);
  // On reading, that line holds three "<" and is classified as a node opening, so K does not come
  // back as an attribute.
  EXPECT_NE(Dump(back), Dump(file));
  EXPECT_EQ(back.NodeList.pGetData(0)->FindAttribute("K", false), nullptr);
}

TEST(XMLFile, FindNodeSearchesTopLevelAndDirectChildrenOnly) {
  TXMLFile file;
  // X holds a Y that contains DEEP and a second Y; a top-level Y and Z follow.
  file.SetText("<X>\n<Y>\n<DEEP>\n</DEEP>\n</Y>\n<Y>\n</Y>\n</X>\n<Y>\n</Y>\n<Z>\n</Z>");
  TXMLNode* x = file.NodeList.pGetData(0);
  // X does not match, so its first child Y comes before the later top-level Y.
  EXPECT_EQ(file.FindNode("Y", false), x->NodeList.pGetData(0));
  EXPECT_EQ(file.FindNode("Z", false), file.NodeList.pGetData(2));
  // DEEP is a grandchild of X, deeper than the search reaches.
  EXPECT_EQ(file.FindNode("DEEP", false), nullptr);
  EXPECT_EQ(file.FindNode("y", false), nullptr);  // case matters
  // With create set, a missing name is appended as a new top-level node, the fourth here.
  TXMLNode* created = file.FindNode("DEEP", true);
  ASSERT_EQ(file.NodeList.u32GetCount(), 4u);
  EXPECT_EQ(file.NodeList.pGetData(3), created);
  EXPECT_EQ(created->Name, "DEEP");
}

TEST(XMLNode, DuplicatesAreKeptAndLookupsReturnTheFirst) {
  // Adding the same name twice keeps both entries.
  TXMLNode node("N");
  TXMLNode* first = node.AddNode("C");
  node.AddNode("C");
  TXMLAttribute* a1 = node.AddAttribute("K", "1");
  node.AddAttribute("K", "2");
  EXPECT_EQ(node.NodeList.u32GetCount(), 2u);
  EXPECT_EQ(node.u32GetAttributeCount(), 2u);
  EXPECT_EQ(node.FindNode("C", false), first);
  EXPECT_EQ(node.FindAttribute("K", false), a1);
  EXPECT_EQ(node.strGetAttributeValue("K", "d"), "1");
  // Attribute names match case-sensitively; without a match the default string is returned.
  EXPECT_EQ(node.strGetAttributeValue("k", "d"), "d");

  // Names changed after adding are what lookups see.
  first->Name = "RENAMED";
  EXPECT_EQ(node.FindNode("RENAMED", false), first);
  // With the first renamed, the second C is now the first match.
  EXPECT_EQ(node.FindNode("C", false), node.NodeList.pGetData(1));

  EXPECT_EQ(node.FindNode("NEW", false), nullptr);
  TXMLNode* created = node.FindNode("NEW", true);
  EXPECT_EQ(node.NodeList.pGetData(2), created);
  // A created attribute starts with an empty value and is appended, raising the count to three.
  TXMLAttribute* attribute = node.FindAttribute("NEWATTR", true);
  EXPECT_EQ(attribute->Value, "");
  EXPECT_EQ(node.u32GetAttributeCount(), 3u);
}

TEST(XMLNode, IntegerAttributeFallsBackToTheDefault) {
  TXMLNode node;
  node.AddAttribute("ABC", "abc");
  // A leading blank and a minus sign are accepted; hex notation and 2147483648, beyond the 32-bit
  // range, fall back to the default, while the smallest 32-bit value is accepted.
  node.AddAttribute("NEG", " -12");
  node.AddAttribute("HEX", "0x10");
  node.AddAttribute("BIG", "2147483648");
  node.AddAttribute("MIN", "-2147483648");
  node.AddAttribute("SEVEN", "7");
  struct Case {
    const char* name;
    const char* fallback;
    int expected;
  } cases[] = {
      {"X", "5", 5},       {"ABC", "5", 5}, {"NEG", "5", -12},
      {"HEX", "5", 5},     {"BIG", "5", 5}, {"MIN", "5", -2147483647 - 1},
      {"SEVEN", "abc", 7},
  };
  // The fallback text is converted only when needed: SEVEN gives 7 although "abc" is no number.
  for (const auto& c : cases) EXPECT_EQ(node.i32GetAttributeValue(c.name, c.fallback), c.expected) << c.name;
  // An overload takes the default directly as an integer.
  EXPECT_EQ(node.i32GetAttributeValue("X", 9), 9);
  // When the fallback is needed and is itself not a number, the conversion throws instead, an
  // empty fallback included.
  EXPECT_THROW(node.i32GetAttributeValue("ABC", "xyz"), EConvertError);
  EXPECT_THROW(node.i32GetAttributeValue("X", ""), EConvertError);
}

TEST(XMLFile, ProgressRunsFromZeroToHundred) {
  TXMLFile file;
  EXPECT_EQ(file.u32GetProgress(), 0u);
  file.SetText(" \r\n\t\r\n");  // only blank lines: nothing is left to parse
  EXPECT_EQ(file.u32GetProgress(), 0u);
  file.SetText("<A>\n</A>");
  EXPECT_EQ(file.u32GetProgress(), 100u);

  // Read from another thread while a long parse of a fresh document runs: it only rises,
  // and never above 100.
  String text = "<R>\r\n";
  for (int i = 0; i < 50000; ++i) text += "<K>" + IntToStr(i) + "</K>\r\n";
  text += "</R>\r\n";
  TXMLFile big;
  std::atomic<bool> done{false};
  bool ok = true;
  // The reader polls until the main thread sets done after the parse; ok is read by the main
  // thread only after join.
  std::thread reader([&] {
    Uint32 last = 0;
    while (!done.load()) {
      const Uint32 p = big.u32GetProgress();
      if (p > 100 || p < last) ok = false;
      last = p;
    }
  });
  big.SetText(text);
  done = true;
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(big.u32GetProgress(), 100u);
  // All 50000 leaf lines became attributes of the single R node.
  EXPECT_EQ(big.NodeList.pGetData(0)->u32GetAttributeCount(), 50000u);
}

TEST(XMLFile, DeepNestingIsParsedAndFreedWithoutRecursion) {
  String text;
  // One opening line per level and none closing, so each A nests inside the one before, down to a
  // depth equal to the node limit.
  const int depth = static_cast<int>(kXmlMaxNodes);
  text.reserve(depth * 5);
  for (int i = 0; i < depth; ++i) text += "<A>\n";
  auto file = std::make_unique<TXMLFile>();
  file->SetText(text);
  const TXMLNode* node = file->NodeList.pGetData(0);
  int levels = 0;
  // The walk follows first children until pGetData(0) gives null on the node without children.
  for (; node; node = node->NodeList.pGetData(0)) ++levels;
  EXPECT_EQ(levels, depth);
  file.reset();  // must not overflow the stack
}

TEST(XMLFile, LimitsRefuseTheTextAndLeaveNoNodes) {
  const auto repeat = [](const char* line, std::size_t times) {
    String text;
    text.reserve(times * std::strlen(line));
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  struct Case {
    const char* name;
    String text;
    const char* error;  // empty: parses
  } cases[] = {
      {"nodes at the limit", repeat("<A>\n</A>\n", kXmlMaxNodes), ""},
      {"one node more", repeat("<A>\n</A>\n", kXmlMaxNodes + 1),
       "Document has more than 100000 elements with children"},
      {"lines at the limit", "<R>\n" + repeat("<K>1</K>\n", kXmlMaxLines - 1), ""},
      {"one line more", "<R>\n" + repeat("<K>1</K>\n", kXmlMaxLines), "Document has more than 1000000 lines"},
      {"text too large", "<R>\n" + String(kXmlMaxTextBytes, ' '), "Document is larger than 16 MiB"},
  };
  // For the line cases, the R line plus kXmlMaxLines - 1 leaves makes exactly kXmlMaxLines lines;
  // for the size case, kXmlMaxTextBytes spaces plus the four bytes of "<R>\n" are over the byte
  // limit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXMLFile file;
    // The old node shows whether a refusal also clears what was there: the count checked below
    // must be 0.
    file.AddNode("OLD");
    // An empty error string marks a case that must parse.
    if (*c.error) {
      try {
        file.SetText(c.text);
        ADD_FAILURE() << "not refused";
      } catch (const EXMLLimitError& e) {
        EXPECT_EQ(String(e.what()), c.error);
      }
      EXPECT_EQ(file.NodeList.u32GetCount(), 0u);
    } else {
      EXPECT_NO_THROW(file.SetText(c.text));
      EXPECT_GT(file.NodeList.u32GetCount(), 0u);
    }
  }

  // A file too large is refused before it is read; a stream without a size (here one that
  // never ends) once more than the limit has come.
  TempDir dir;
  // One byte over the limit on disk.
  WriteFileBytes(dir.File("big.xml"), String(kXmlMaxTextBytes + 1, ' '));
  for (const String& name : {dir.File("big.xml"), String("/dev/zero")}) {
    SCOPED_TRACE(name);
    TXMLFile file;
    try {
      file.LoadFromFile(name);
      ADD_FAILURE() << "not refused";
    } catch (const EXMLLimitError& e) {
      EXPECT_EQ(String(e.what()), "File \"" + name + "\" is larger than 16 MiB");
    }
  }
}

TEST(XMLFile, ByteOrderMarkIsSkippedAndNotesAreCommentLines) {
  TXMLFile file;
  // The three leading bytes are a byte order mark, skipped before parsing.
  file.SetText("\xEF\xBB\xBF<A>\r\n<B>1</B>\r\n</A>\r\n");
  EXPECT_EQ(Dump(file), "A{B=1;}");
  file.NodeList.pGetData(0)->Comment = "two\r\nlines -- and -->";
  const String text = file.GetText();
  // The note is written as a comment line before the node's attributes; CR and LF each become a
  // space and "--" is split to "- -", so the note cannot end the comment early.
  EXPECT_EQ(text, "<A>\r\n\t<!-- two  lines - - and - -> -->\r\n\t<B>1</B>\r\n</A>\r\n");
  TXMLFile back;
  back.SetText(text);
  EXPECT_EQ(Dump(back), "A{B=1;}");
  EXPECT_EQ(back.NodeList.pGetData(0)->Comment, "");  // notes are not read back
}

TEST(XMLFile, ReadsBackNamesTheFirstTextThatWouldNot) {
  struct Case {
    const char* node;
    const char* name;
    String value;
    const char* reason;  // empty: reads back
  } cases[] = {
      {"A", "K", " a b ", ""},
      {"A", "K", "a<b", "A/B[1]/A[1]/K holds \"<\""},
      {"A", "K", "a>b", "A/B[1]/A[1]/K holds \">\""},
      {"A", "K", "a\nb", "A/B[1]/A[1]/K holds a line break"},
      {"A", "K", "a\rb", "A/B[1]/A[1]/K holds a carriage return"},
      {"A", "K", String("a\0b", 3), "A/B[1]/A[1]/K holds a NUL byte"},
      {"A", "K<", "v", "an element name in A/B[1]/A[1] holds \"<\""},
      {"/A", "K", "v", "the element name A/B[1]//A[1] would not read back as an element"},
  };
  // Each case puts one bad name or value three levels deep; the reason names the first offender by
  // a path with a bracketed position after each name below the top, and a node named "/A" is
  // reported as a name that would read back as a closing line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TXMLFile file;
    TXMLNode* a = file.AddNode("A");
    a->AddNode("B")->AddNode(c.node)->AddAttribute(c.name, c.value);
    String reason;
    // The result and the reason are checked together: true must come with an empty reason.
    EXPECT_EQ(file.bReadsBack(reason), !*c.reason);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(XMLFile, FilesAreBytesWithCrLf) {
  TempDir dir;
  const String path = dir.File("doc.xml");
  TXMLFile file;
  TXMLNode* a = file.AddNode("A");
  // The value holds a byte above 127 and a control byte; both are written and read unchanged, with
  // no encoding step.
  a->AddAttribute("V", String("\xE4\x01", 2));
  file.SaveToFile(path);
  EXPECT_EQ(ReadFileBytes(path), "<A>\r\n\t<V>\xE4\x01</V>\r\n</A>\r\n"s);

  TXMLFile loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Dump(loaded), Dump(file));

  loaded.AddNode("EXTRA");
  // A failed load throws and still clears the existing nodes, EXTRA included.
  EXPECT_THROW(loaded.LoadFromFile(dir.File("missing.xml")), EFileError);
  EXPECT_EQ(loaded.NodeList.u32GetCount(), 0u);
  // Saving into a missing folder throws the same file error.
  EXPECT_THROW(file.SaveToFile(dir.File("no/such/dir.xml")), EFileError);
}

}  // namespace
