// Definition files: every kind of block survives a save and a load; a file that is not a
// valid set is refused with the element and the reason, and the set in memory stays.
#include <gtest/gtest.h>

#include <filesystem>

#include "PacketTestDefinitions.h"
#include "base/VelorBase.h"
#include "protocol/TPacketDefinitionSet.h"
#include "support/TempFolder.h"

using namespace packet_test;

namespace {

/// A set with every block kind and every attribute away from its default.
TPacketDefinitionSet FullSet() {
  // Outer is put before Tail, the definition its runs decode as, and the finished set still saves.
  TPacketDefinitionSet set;
  TPacketBlock id = Number("Id", TdBlockType::U16, TdByteOrder::LITTLE);
  id.tdFormat = TdNumberFormat::NMS_ID;
  // A choice name with spaces and parentheses must come back unchanged from the file.
  TPacketBlock kind = Choice("Kind", 2, {{1, "one"}, {0x4D, "VALUE (answer)"}}, TdByteOrder::LITTLE);
  kind.tdFormat = TdNumberFormat::HEX;
  TPacketBlock nested = ByteRun("Inner", TdRunSize::PREFIXED, 4, TdBlockType::BYTES, TdByteOrder::LITTLE);
  nested.strDecodeAs = "Tail";
  // Every block kind appears, with widths, byte orders and CRC parameters off their defaults. The
  // CRC covers A through Body.
  TPacketDefinition outer = Definition(
      "Outer", {Number("A", TdBlockType::U8), Number("B", TdBlockType::U32), id, kind,
                Length("Len", "Data", 4, TdByteOrder::LITTLE), ByteRun("Name", TdRunSize::FIXED, 8, TdBlockType::TEXT),
                ByteRun("Data", TdRunSize::FIELD), nested, Selected("Body", "Kind", {{1, "Tail"}, {2, "Tail"}}),
                Crc("Crc", "A", "Body", {0x1D0F, false, true, 0xABCD}, TdByteOrder::LITTLE)});
  outer.strDescription = "Everything a definition can hold";
  set.vPut(outer);
  set.vPut(Definition("Tail", {ByteRun("Text", TdRunSize::PREFIXED, 1, TdBlockType::TEXT)}));
  return set;
}

// Places the given blocks inside one definition named D, which is why the reading errors begin
// with DEFINITION 1 (D).
String Wrap(const String& blocks) {
  return "<PACKET_DEFINITIONS>\n<DEFINITION>\n<NAME>D</NAME>\n" + blocks + "</DEFINITION>\n</PACKET_DEFINITIONS>\n";
}

}  // namespace

TEST(PacketDefinitionSet, SavesAndLoadsEveryBlockKind) {
  velor_test::TTempFolder folder;
  const TPacketDefinitionSet saved = FullSet();
  String error;
  // Saving and loading go through a real file in a temporary folder.
  ASSERT_TRUE(saved.bSaveToFile(folder / "defs.xml", error)) << error;
  TPacketDefinitionSet loaded;
  ASSERT_TRUE(loaded.bLoadFromFile(folder / "defs.xml", error)) << error;
  // Both the definitions and their text form must match, so nothing is lost or reordered.
  EXPECT_EQ(loaded.Definitions(), saved.Definitions());
  EXPECT_EQ(loaded.strGetText(), saved.strGetText());
}

TEST(PacketDefinitionSet, RefusesFilesNamingTheElementAndReason) {
  struct Case {
    const char* what;
    String text;
    const char* error;
  };
  // Errors found while reading give the element path, with a 1-based index and name. Errors from
  // validating a parsed set use the definition and block names instead.
  const Case cases[] = {
      {"not a definitions file", "<VALUES>\n</VALUES>\n",
       "VALUES: unknown element (the file holds PACKET_DEFINITIONS)"},
      {"empty file", "", "PACKET_DEFINITIONS is missing"},
      {"unknown element in a block", Wrap("<BLOCK>\n<NAME>A</NAME>\n<TYPE>u8</TYPE>\n<COLOUR>red</COLOUR>\n</BLOCK>\n"),
       "DEFINITION 1 (D) > BLOCK 1 (A) > COLOUR: unknown element"},
      {"unknown type", Wrap("<BLOCK>\n<NAME>A</NAME>\n<TYPE>u24</TYPE>\n</BLOCK>\n"),
       "DEFINITION 1 (D) > BLOCK 1 (A) > TYPE: \"u24\" is not a known word"},
      {"element that means nothing for the block",
       Wrap("<BLOCK>\n<NAME>A</NAME>\n<TYPE>u8</TYPE>\n<CRC_LAST>B</CRC_LAST>\n</BLOCK>\n"),
       "DEFINITION 1 (D) > BLOCK 1 (A) > CRC_LAST: does not apply to a u8 block"},
      {"element given twice", Wrap("<BLOCK>\n<NAME>A</NAME>\n<TYPE>u8</TYPE>\n<NAME>B</NAME>\n</BLOCK>\n"),
       "DEFINITION 1 (D) > BLOCK 1 (A) > NAME: given twice"},
      {"type missing", Wrap("<BLOCK>\n<NAME>A</NAME>\n</BLOCK>\n"), "DEFINITION 1 (D) > BLOCK 1 (A): TYPE is missing"},
      {"number that is not one", Wrap("<BLOCK>\n<NAME>A</NAME>\n<TYPE>choice</TYPE>\n<WIDTH>two</WIDTH>\n</BLOCK>\n"),
       "DEFINITION 1 (D) > BLOCK 1 (A) > WIDTH: \"two\" is not a number"},
      {"choice without a value", Wrap("<BLOCK>\n<NAME>A</NAME>\n<TYPE>choice</TYPE>\n<CHOICE>one</CHOICE>\n</BLOCK>\n"),
       "DEFINITION 1 (D) > BLOCK 1 (A) > CHOICE: \"one\" is not VALUE=NAME"},
      {"fixed run without its length", Wrap("<BLOCK>\n<NAME>R</NAME>\n<TYPE>bytes</TYPE>\n</BLOCK>\n"),
       "DEFINITION 1 (D) > BLOCK 1 (R): LENGTH is missing (a fixed run needs it)"},
      {"invalid definition", Wrap("<BLOCK>\n<NAME>L</NAME>\n<TYPE>length</TYPE>\n<TARGET>Nothing</TARGET>\n</BLOCK>\n"),
       "definition \"D\", block \"L\": the length field names no later run (\"Nothing\")"},
      {"content naming a missing definition",
       Wrap("<BLOCK>\n<NAME>R</NAME>\n<TYPE>bytes</TYPE>\n<SIZE>rest</SIZE>\n<DECODE_AS>Gone</DECODE_AS>\n</BLOCK>\n"),
       "definition \"D\", block \"R\": no definition is named \"Gone\""},
      {"definition containing itself",
       Wrap("<BLOCK>\n<NAME>R</NAME>\n<TYPE>bytes</TYPE>\n<SIZE>rest</SIZE>\n<DECODE_AS>D</DECODE_AS>\n</BLOCK>\n"),
       "definition \"D\": contains itself through \"D\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh full set before each case shows that a refused load leaves the old set whole, never
    // partly loaded.
    TPacketDefinitionSet set = FullSet();
    String error;
    EXPECT_FALSE(set.bLoadFromText(c.text, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(set.Definitions(), FullSet().Definitions());
  }
}

TEST(PacketDefinitionSet, FileErrorsNameTheFileAndKeepTheOldOne) {
  velor_test::TTempFolder folder;
  const String path = folder / "defs.xml";
  TPacketDefinitionSet set = FullSet();
  String error;
  // A missing file fails, and its name appears in the error.
  EXPECT_FALSE(set.bLoadFromFile(folder / "missing.xml", error));
  EXPECT_NE(error.find("missing.xml"), String::npos) << error;

  ASSERT_TRUE(set.bSaveToFile(path, error)) << error;
  // The saved bytes are kept to show that the refused saves below leave the file untouched.
  const String before = ReadFileBytes(path);
  // An invalid set, or one the file could not hold, is not written.
  TPacketDefinitionSet invalid = set;
  // A definition with no blocks is accepted in memory but refused at save, with the validator's
  // reason after a fixed prefix.
  invalid.vPut(Definition("Bad", {}));
  EXPECT_FALSE(invalid.bSaveToFile(path, error));
  EXPECT_EQ(error, "The definitions are not saved: definition \"Bad\": the definition has no blocks");
  TPacketDefinitionSet unreadable = set;
  // Replacing Tail with a copy whose description holds markup gives a set the file cannot hold.
  // Only the failure and the unchanged file are checked, not the error text.
  TPacketDefinition described = *set.pFind("Tail");
  described.strDescription = "a <b> c";
  unreadable.vPut(described);
  EXPECT_FALSE(unreadable.bSaveToFile(path, error));
  EXPECT_EQ(ReadFileBytes(path), before);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
            1);
}
