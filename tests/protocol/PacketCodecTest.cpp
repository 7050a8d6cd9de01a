// Encoder and decoder of packet definitions: round trips over every block kind, the block
// and reason of each decode failure, the encoder's refusals and the validator's rules.
#include <gtest/gtest.h>

#include "PacketTestDefinitions.h"
#include "base/VelorBase.h"
#include "protocol/TPacketDecoder.h"
#include "protocol/TPacketEncoder.h"
#include "protocol/TPacketValidator.h"
#include "support/TestData.h"

using namespace packet_test;
using velor_test::Bytes;

namespace {

// Short builders of a number value and a byte value that keep the case tables readable.
TPacketValue N(Uint32 n) { return TPacketValue::Number(n); }
TPacketValue B(const String& s) { return TPacketValue::Bytes(s); }

/// The definitions that nested runs of the cases refer to.
TPacketDefinitionSet NestedSet() {
  TPacketDefinitionSet set;
  // Inner reads a two-byte number X and then everything left as Tail. Cases decode runs as Inner,
  // so the codec must be built with this set.
  set.vPut(Definition("Inner", {Number("X", TdBlockType::U16), ByteRun("Tail", TdRunSize::REST)}));
  return set;
}

// A round-trip case: the values encode to exactly these bytes and decode back to the same values.
struct RoundTrip {
  const char* what;
  TPacketDefinition definition;
  TPacketValues values;
  String bytes;
};

// Choice K is given by its name and written as 0x0102 little-endian, 02 01. The fixed text pads AB
// with three NULs to five bytes, and the two-byte little-endian prefix of xyz is 03 00.
std::vector<RoundTrip> RoundTrips() {
  // The same four values are later passed to CalcCrc16 to compute the expected CRC.
  const TPacketCrcParameters xmodem{0x0000, false, false, 0x0000};
  // Numbers default to high byte first: B 0x3456 gives 34 56, while little-endian C gives 56 34.
  // No value is given for Len, so the encoder fills it with the size of Data, 9, in one byte.
  // Nested values are named by path, and Kind 1 picks Inner for them.
  return {
      {"numbers in both byte orders",
       Definition("N", {Number("A", TdBlockType::U8), Number("B", TdBlockType::U16),
                        Number("C", TdBlockType::U16, TdByteOrder::LITTLE), Number("D", TdBlockType::U32),
                        Number("E", TdBlockType::U32, TdByteOrder::LITTLE)}),
       {{"A", N(0x12)}, {"B", N(0x3456)}, {"C", N(0x3456)}, {"D", N(0x01020304)}, {"E", N(0x01020304)}},
       Bytes({0x12, 0x34, 0x56, 0x56, 0x34, 1, 2, 3, 4, 4, 3, 2, 1})},
      {"choice given by its name, little-endian",
       Definition("C", {Choice("K", 2, {{1, "one"}, {0x0102, "two"}}, TdByteOrder::LITTLE)}),
       {{"K", B("two")}},
       Bytes({0x02, 0x01})},
      {"fixed text padded, prefixed text",
       Definition("T", {ByteRun("Fixed", TdRunSize::FIXED, 5, TdBlockType::TEXT),
                        ByteRun("Var", TdRunSize::PREFIXED, 2, TdBlockType::TEXT, TdByteOrder::LITTLE)}),
       {{"Fixed", B("AB")}, {"Var", B("xyz")}},
       String("AB\0\0\0", 5) + Bytes({3, 0}) + "xyz"},
      {"length field before its run, CRC over both in little-endian",
       Definition("L", {Length("Len", "Data"), Number("Tag", TdBlockType::U8), ByteRun("Data", TdRunSize::FIELD),
                        Crc("Crc", "Len", "Data", xmodem, TdByteOrder::LITTLE)}),
       {{"Tag", N(7)}, {"Data", B("123456789")}},
       // CRC of 09 07 "123456789" with init 0, no reflection.
       [] {
         // The CRC covers Len through Data: Len 9, Tag 7 and the nine digits, 11 bytes in all.
         const String covered = Bytes({9, 7}) + "123456789";
         const Uint16 crc = CalcCrc16(covered.data(), 11, 0, false, false, 0);
         // The CRC block is little-endian, so its low byte comes first.
         return covered + Bytes({crc & 0xFF, crc >> 8});
       }()},
      {"run to the end before a fixed CRC",
       Definition("R", {ByteRun("Body", TdRunSize::REST), Crc("Crc", "Body", "Body")}),
       {{"Body", B("abc")}},
       [] {
         // A CRC block given only its range is expected to match NmsCrc16, written high byte
         // first. Body, a run to the end, leaves the last two bytes to the CRC.
         const Uint16 crc = NmsCrc16("abc", 3);
         return String("abc") + Bytes({crc >> 8, crc & 0xFF});
       }()},
      {"content picked by an earlier field and encoded from the values under it",
       Definition("S", {Number("Kind", TdBlockType::U8), Selected("Body", "Kind", {{1, "Inner"}})}),
       {{"Kind", N(1)}, {"Body.X", N(0x0102)}, {"Body.Tail", B("zz")}},
       Bytes({1, 1, 2}) + "zz"},
  };
}

}  // namespace

// Each case is encoded, compared byte for byte, decoded, and every value is looked up again by its
// path.
TEST(PacketCodec, RoundTripsEveryBlockKind) {
  const TPacketDefinitionSet set = NestedSet();
  const TPacketEncoder encoder(set);
  const TPacketDecoder decoder(set);
  for (const auto& c : RoundTrips()) {
    SCOPED_TRACE(c.what);
    String bytes, error;
    // ASSERT returns from the whole test, so a failing case also skips the cases after it.
    ASSERT_TRUE(encoder.bEncode(c.definition, c.values, bytes, error)) << error;
    EXPECT_EQ(HexEscape(bytes), HexEscape(c.bytes));
    const TPacketDecodeResult result = decoder.Decode(c.definition, bytes);
    ASSERT_TRUE(result.bOk()) << result.strGetFailureText();
    // Numbers compare their value, a fixed text is cut at its first NUL, a choice compares its
    // name, and any other run compares its raw bytes.
    for (const auto& [path, value] : c.values) {
      const TDecodedField* field = result.pFind(path);
      ASSERT_NE(field, nullptr) << path;
      if (value.bNumber)
        EXPECT_EQ(field->u32Value, value.u32Number) << path;
      else if (field->tdType == TdBlockType::TEXT)  // a fixed text is padded with NUL bytes
        EXPECT_EQ(String(field->strBytes.c_str()), value.strBytes) << path;
      else if (field->tdType == TdBlockType::CHOICE)
        EXPECT_EQ(field->strChoice, value.strBytes) << path;
      else
        EXPECT_EQ(field->strBytes, value.strBytes) << path;
    }
    // Offsets and lengths tile the bytes: each top-level field starts where the last ended.
    Uint32 offset = 0;
    // Only top-level fields are walked. Nested ones such as Body.X are reached through pFind, so
    // they are not counted twice.
    for (const auto& field : result.Fields) {
      EXPECT_EQ(field.u32Offset, offset) << field.strName;
      offset += field.u32Length;
    }
    // The sum must equal the byte count, so no byte lies outside a field.
    EXPECT_EQ(offset, bytes.size());
  }
}

TEST(PacketCodec, CrcParametersReachTheCrc) {
  // The check values of "123456789" for CRC-16 variants with polynomial 0x1021.
  struct Case {
    TPacketCrcParameters parameters;
    Uint16 check;
  };
  // Only the parameters change between cases. The third differs from the first only in its last
  // value, 0xFFFF, and its check is the first one with every bit flipped: 0x6F91 XOR 0xFFFF =
  // 0x906E.
  const Case cases[] = {{{0xFFFF, true, true, 0x0000}, 0x6F91},
                        {{0x0000, false, false, 0x0000}, 0x31C3},
                        {{0xFFFF, true, true, 0xFFFF}, 0x906E},
                        {{0xFFFF, false, false, 0x0000}, 0x29B1},
                        {{0x0000, true, true, 0x0000}, 0x2189}};
  // No definition is nested here, so an empty set serves.
  const TPacketDefinitionSet set;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    const auto definition =
        Definition("Crc", {ByteRun("Data", TdRunSize::FIXED, 9), Crc("Crc", "Data", "Data", c.parameters)});
    String bytes, error;
    ASSERT_TRUE(TPacketEncoder(set).bEncode(definition, {{"Data", B("123456789")}}, bytes, error)) << error;
    // The nine fixed data bytes come first, so the CRC is bytes 9 and 10, high byte first by
    // default.
    EXPECT_EQ(HexEscape(bytes.substr(9)), HexEscape(Bytes({c.check >> 8, c.check & 0xFF})));
    // The decoder recomputes the CRC with the same parameters and must find it matching.
    EXPECT_TRUE(TPacketDecoder(set).Decode(definition, bytes).bOk());
  }
}

// Each case checks the failure kind, the block it names, a non-empty reason and how many fields
// were decoded up to the failure.
TEST(PacketCodec, DecodeFailuresNameTheBlockAndReason) {
  struct Case {
    const char* what;
    TPacketDefinition definition;
    String bytes;
    TdDecodeFailure failure;
    const char* block;
    std::size_t fields;  // fields decoded (a cut-off one counts)
  };
  // Len sizes Body, the CRC covers Len and Body, and After follows the CRC, so decoding past a CRC
  // failure can be seen.
  const auto frame = Definition("F", {Length("Len", "Body"), ByteRun("Body", TdRunSize::FIELD),
                                      Crc("Crc", "Len", "Body"), Number("After", TdBlockType::U8)});
  const auto nested = Definition(
      "P", {Number("Kind", TdBlockType::U8), ByteRun("Body", TdRunSize::FIXED, 1), Number("After", TdBlockType::U8)});
  TPacketDefinition nested_inner = nested;
  // Body, a one-byte run, is decoded as Inner, whose two-byte X cannot fit. The failure is named
  // Body.X, while After is still read, giving three fields.
  nested_inner.Blocks[1].strDecodeAs = "Inner";
  // In the frame cases, Len 200 with two bytes left points beyond the end. Len 1, body A and a CRC
  // of 00 00 mismatch, yet After 9 is still read, giving four fields. A one-byte input cannot hold
  // a two-byte prefix.
  const Case cases[] = {
      {"number cut by the end", Definition("D", {Number("A", TdBlockType::U8), Number("B", TdBlockType::U32)}),
       Bytes({1, 2, 3}), TdDecodeFailure::TOO_SHORT, "B", 2},
      {"fixed run cut by the end", Definition("D", {ByteRun("R", TdRunSize::FIXED, 4)}), "abc",
       TdDecodeFailure::TOO_SHORT, "R", 1},
      {"prefix cut by the end", Definition("D", {ByteRun("R", TdRunSize::PREFIXED, 2)}), Bytes({0}),
       TdDecodeFailure::TOO_SHORT, "R", 1},
      {"prefix beyond the end", Definition("D", {ByteRun("R", TdRunSize::PREFIXED, 1)}), Bytes({5, 1, 2}),
       TdDecodeFailure::LENGTH_BEYOND_END, "R", 1},
      {"length field beyond the end", frame, Bytes({200, 1, 2}), TdDecodeFailure::LENGTH_BEYOND_END, "Body", 2},
      {"CRC mismatch: the blocks after it are still decoded", frame, Bytes({1, 0x41, 0, 0, 9}),
       TdDecodeFailure::CRC_MISMATCH, "Crc", 4},
      {"bytes after the last block", Definition("D", {Number("A", TdBlockType::U8)}), Bytes({1, 2}),
       TdDecodeFailure::BYTES_LEFT_OVER, "D", 1},
      {"a failing nested packet is named by its path, the outer blocks go on", nested_inner, Bytes({1, 2, 3}),
       TdDecodeFailure::TOO_SHORT, "Body.X", 3},
  };
  const TPacketDefinitionSet set = NestedSet();
  const TPacketDecoder decoder(set);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPacketDecodeResult result = decoder.Decode(c.definition, c.bytes);
    EXPECT_EQ(result.tdFailure, c.failure) << result.strGetFailureText();
    EXPECT_EQ(result.strFailedBlock, c.block);
    EXPECT_FALSE(result.strReason.empty());
    EXPECT_EQ(result.Fields.size(), c.fields);
  }
}

// K = 9 has no name and Body has no case for 9, yet decoding succeeds. Body's byte stays raw with
// no children.
TEST(PacketCodec, UnknownChoiceAndUnselectedContentAreShownNotFailed) {
  const auto definition = Definition("D", {Choice("K", 1, {{1, "one"}}), Selected("Body", "K", {{1, "Inner"}})});
  const TPacketDefinitionSet set = NestedSet();
  const TPacketDecodeResult result = TPacketDecoder(set).Decode(definition, Bytes({9, 0xAA}));
  ASSERT_TRUE(result.bOk()) << result.strGetFailureText();
  EXPECT_TRUE(result.Fields[0].bUnknownChoice);
  EXPECT_EQ(result.Fields[0].strGetValueText(), "unknown (0x09)");
  EXPECT_TRUE(result.Fields[1].Children.empty());
  EXPECT_EQ(result.Fields[1].strBytes, Bytes({0xAA}));
}

TEST(PacketCodec, DecodingIsBoundedForDefinitionsThatContainThemselves) {
  // A set built in memory is not checked for cycles; the decoder must still end.
  TPacketDefinitionSet set;
  TPacketBlock self = ByteRun("Again", TdRunSize::REST);
  // Loop reads one byte and then decodes the rest as Loop again, so each level takes only one of
  // the 100 bytes.
  self.strDecodeAs = "Loop";
  set.vPut(Definition("Loop", {Number("A", TdBlockType::U8), self}));
  const TPacketDecodeResult result = TPacketDecoder(set).Decode("Loop", String(100, 'x'));
  // The decoder gives up with TOO_COMPLEX instead of nesting once per byte to the end.
  EXPECT_EQ(result.tdFailure, TdDecodeFailure::TOO_COMPLEX);

  // An invalid definition decodes nothing and says why; a missing one is named.
  const auto invalid = Definition("Bad", {Length("Len", "Nothing")});
  // Len names no block, so the decode fails as an invalid definition.
  EXPECT_EQ(TPacketDecoder(set).Decode(invalid, "x").tdFailure, TdDecodeFailure::INVALID_DEFINITION);
  EXPECT_EQ(TPacketDecoder(set).Decode("Missing", "x").tdFailure, TdDecodeFailure::NO_DEFINITION);
}

TEST(PacketCodec, EncoderRefusesValuesThatDoNotFit) {
  struct Case {
    const char* what;
    TPacketDefinition definition;
    TPacketValues values;
    const char* error;
  };
  // 0x10000 is 65536, one more than two bytes hold. A one-byte prefix or length field holds at
  // most 255, so 256 bytes are refused, and for a FIELD run the error names the length block L. K
  // = 1 selects Inner, whose X has no value.
  const Case cases[] = {
      {"missing number", Definition("D", {Number("A", TdBlockType::U8)}), {}, "block \"A\": no value"},
      {"number too wide",
       Definition("D", {Number("A", TdBlockType::U16)}),
       {{"A", N(0x10000)}},
       "block \"A\": 65536 does not fit in 2 bytes"},
      {"unknown choice name",
       Definition("D", {Choice("K", 1, {{1, "one"}})}),
       {{"K", B("two")}},
       "block \"K\": \"two\" is neither a number nor one of its choices"},
      {"fixed run of another length",
       Definition("D", {ByteRun("R", TdRunSize::FIXED, 2)}),
       {{"R", B("abc")}},
       "block \"R\": is 3 bytes, the block takes 2 bytes"},
      {"run too long for its prefix",
       Definition("D", {ByteRun("R", TdRunSize::PREFIXED, 1)}),
       {{"R", B(String(256, 'a'))}},
       "block \"R\": 256 bytes do not fit a prefix of 1 byte"},
      {"run too long for its length field",
       Definition("D", {Length("L", "R"), ByteRun("R", TdRunSize::FIELD)}),
       {{"R", B(String(256, 'a'))}},
       "block \"L\": the run \"R\" of 256 bytes does not fit in 1 byte"},
      {"number for a run",
       Definition("D", {ByteRun("R", TdRunSize::REST)}),
       {{"R", N(1)}},
       "block \"R\": a run takes bytes, not a number"},
      {"nested value missing",
       Definition("D", {Number("K", TdBlockType::U8), Selected("Body", "K", {{1, "Inner"}})}),
       {{"K", N(1)}},
       "block \"Body.X\": no value"},
  };
  const TPacketDefinitionSet set = NestedSet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    String bytes, error;
    EXPECT_FALSE(TPacketEncoder(set).bEncode(c.definition, c.values, bytes, error));
    EXPECT_EQ(error, c.error);
  }
}

// The valid definition has A, Len, Data and Crc at indexes 0 to 3. Each case edits a copy and
// checks only the first problem reported.
TEST(PacketValidator, SaysWhatIsWrong) {
  const auto valid = Definition("V", {Number("A", TdBlockType::U8), Length("Len", "Data"),
                                      ByteRun("Data", TdRunSize::FIELD), Crc("Crc", "A", "Data")});
  ASSERT_TRUE(TPacketValidator::Check(valid).empty());
  struct Case {
    const char* what;
    // A plain function pointer works because none of the lambdas captures.
    void (*change)(TPacketDefinition&);
    const char* block;
    const char* reason;
  };
  // Renaming block 3 duplicates A, and erasing index 1 removes Len so Data has no length field. A
  // range ending at Crc includes the CRC itself. A run to the end at the front is followed by
  // fixed A and Len, but Data is variable, so Data is named.
  const Case cases[] = {
      {"empty definition name", [](TPacketDefinition& d) { d.strName.clear(); }, "", "the definition name is empty"},
      {"no blocks", [](TPacketDefinition& d) { d.Blocks.clear(); }, "", "the definition has no blocks"},
      {"empty block name", [](TPacketDefinition& d) { d.Blocks[0].strName.clear(); }, "", "the block name is empty"},
      {"name the file cannot hold", [](TPacketDefinition& d) { d.Blocks[0].strName = "a<b"; }, "a<b",
       "the block name holds \"<\""},
      {"duplicate block name", [](TPacketDefinition& d) { d.Blocks[3].strName = "A"; }, "A",
       "another block has the same name"},
      {"length field naming an earlier block", [](TPacketDefinition& d) { d.Blocks[1].strTarget = "A"; }, "Len",
       "the length field names no later run (\"A\")"},
      {"run sized by a field without one", [](TPacketDefinition& d) { d.Blocks.erase(d.Blocks.begin() + 1); }, "Data",
       "no length field before the run gives its length"},
      {"CRC range not before the CRC", [](TPacketDefinition& d) { d.Blocks[3].strCrcLast = "Crc"; }, "Crc",
       "the CRC range \"A\" to \"Crc\" is not made of blocks before the CRC"},
      {"CRC range backwards",
       [](TPacketDefinition& d) { d.Blocks[3].strCrcFirst = "Data", d.Blocks[3].strCrcLast = "A"; }, "Crc",
       "the CRC range starts after it ends"},
      {"choice without choices", [](TPacketDefinition& d) { d.Blocks[0] = Choice("A", 1, {}); }, "A",
       "the choice field has no choices"},
      {"choice value wider than the field",
       [](TPacketDefinition& d) {
         // 256 exceeds 255, the largest value a one-byte choice holds.
         d.Blocks[0] = Choice("A", 1, {{256, "x"}});
       },
       "A", "choice 256 does not fit in 1 byte"},
      {"run to the end before a variable block",
       [](TPacketDefinition& d) { d.Blocks.insert(d.Blocks.begin(), ByteRun("Rest", TdRunSize::REST)); }, "Rest",
       "a run to the end may only be followed by blocks of fixed size (\"Data\" is not)"},
      {"content selected by a later field",
       [](TPacketDefinition& d) {
         TPacketBlock body = ByteRun("Body", TdRunSize::FIXED, 1);
         body.strSelectBy = "A";
         body.Cases = {{1, "X"}};
         // Inserted first, Body comes before A, the number meant to select its content.
         d.Blocks.insert(d.Blocks.begin(), body);
       },
       "Body", "the content is selected by \"A\", which is no number before the run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPacketDefinition definition = valid;
    c.change(definition);
    const auto problems = TPacketValidator::Check(definition);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().strBlock, c.block);
    EXPECT_EQ(problems.front().strReason, c.reason);
  }
}
