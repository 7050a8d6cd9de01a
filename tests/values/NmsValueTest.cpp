/*
 * Checks the value type and choice type tables, and how TNmsValue turns typed text into bytes. It
 * also covers how TNmsValue keeps its changed flag against the device value, resolves static
 * choices by position, and mirrors an array's element count in its value. The last tests cover
 * TVelorNmsValue defaults, its numeric id form, and what a TNmsValue copies from the definition it
 * is built from.
 */
#include <gtest/gtest.h>

#include "base/VelorBase.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TNmsValue.h"
#include "nms/values/TVelorNmsValue.h"
#include "values/ValuesTestSupport.h"

namespace {

// Every code's name fits in 23 characters and maps back to the same code. Lookups are exact, so a
// lower-case name or a trailing space gives code 0, as an empty name does.
TEST(ValueTypeNames, TableRoundTripsAndLookupsAreExact) {
  for (Uint32 code = 0; code < kNmsValueTypeCount; ++code) {
    const String name = strGetValueTypeName(code);
    EXPECT_LE(name.size(), 23u);
    EXPECT_EQ(u32GetValueTypeCode(name), code) << name;
  }
  EXPECT_EQ(strGetValueTypeName(10), "STRING");
  EXPECT_EQ(strGetValueTypeName(31), "IP_ADDR_ARRAY");
  EXPECT_EQ(strGetValueTypeName(32), "NONE");
  EXPECT_EQ(u32GetValueTypeCode("uint8"), 0u);
  EXPECT_EQ(u32GetValueTypeCode("UINT8 "), 0u);
  EXPECT_EQ(u32GetValueTypeCode(""), 0u);

  // Only the exact text STATIC is code 1 and every other text is 0; every code but 1 is named
  // DYNAMIC.
  EXPECT_EQ(u32GetChoiseTypeCode("STATIC"), 1u);
  EXPECT_EQ(u32GetChoiseTypeCode("DYNAMIC"), 0u);
  EXPECT_EQ(u32GetChoiseTypeCode("static"), 0u);
  EXPECT_EQ(u32GetChoiseTypeCode(""), 0u);
  EXPECT_EQ(strGetChoiseTypeName(1), "STATIC");
  EXPECT_EQ(strGetChoiseTypeName(0), "DYNAMIC");
  EXPECT_EQ(strGetChoiseTypeName(7), "DYNAMIC");

  // Exactly codes 28 to 31 are array types; 31 is IP_ADDR_ARRAY and 32, just past them, is NONE.
  for (Uint32 code : {0u, 27u, 32u, 0xFFFFFFFFu}) EXPECT_FALSE(bIsArrayType(code)) << code;
  for (Uint32 code : {28u, 29u, 30u, 31u}) EXPECT_TRUE(bIsArrayType(code)) << code;
}

struct Conversion {
  const char* type;
  String text;
  String bytes;
};

TEST(NmsValueText, ConvertsByValueType) {
  // Whole-number types store big-endian two's complement cut to their width: 256 as UINT8 keeps
  // only 0x00, 300 keeps 300 - 256 = 44 = 0x2C, and -2 as INT32 is FF FF FF FE. STRING keeps the
  // text as it is. Other types decode backslash-hex pairs in either case and leave a malformed
  // escape as literal text. Array types store a count in two bytes, so 65537 becomes 00 01.
  const Conversion cases[] = {
      {"UINT16", "258", Bytes({0x01, 0x02})},
      {"INT32", "-2", Bytes({0xFF, 0xFF, 0xFF, 0xFE})},
      {"UINT8", "256", Bytes({0x00})},
      {"UINT8", "300", Bytes({0x2C})},
      {"INT8", "-1", Bytes({0xFF})},
      {"BOOLEAN", "1", Bytes({0x01})},
      {"INT16", "-2", Bytes({0xFF, 0xFE})},
      {"UINT32", "16909060", Bytes({0x01, 0x02, 0x03, 0x04})},
      {"STRING", "", ""},
      {"STRING", "a\\01", "a\\01"},
      {"UINT64", "\\01\\aB", Bytes({0x01, 0xAB})},
      {"NONE", "\\4", "\\4"},
      {"WORD", "\\G1", "\\G1"},
      {"DATETIME", "x\\00y", String("x\0y", 3)},
      {"ARRAY", "3", Bytes({0x00, 0x03})},
      {"IP_ADDR_ARRAY", "65537", Bytes({0x00, 0x01})},
      {"uint16", "258", "258"},  // unknown name: NONE, escaped bytes
  };
  for (const auto& c : cases) {
    TNmsValue value;
    value.vSetValueType(String(c.type));
    value.vSetValueStr(c.text);
    EXPECT_EQ(value.vstrGetValue().strGetString(), c.bytes) << c.type << " " << c.text;
  }
}

// For whole-number types and ARRAY, text that is no integer throws EConvertError with this
// message. The stored value and the changed flag stay as they were, even though the flag was set
// by hand while the value matched the device.
TEST(NmsValueText, BadIntegerKeepsValueAndFlags) {
  for (const char* type : {"UINT8", "UINT16", "INT32", "ARRAY"}) {
    TNmsValue value;
    value.vSetValueType(String(type));
    value.vSetValueStr("7");
    value.vSetDeviceValue(value.vstrGetValue());
    value.vSetChanged(true);
    try {
      value.vSetValueStr("12a");
      FAIL() << type;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
    EXPECT_EQ(value.vstrGetValue(), value.vstrGetDeviceValue()) << type;
    EXPECT_TRUE(value.bGetChanged()) << type;
  }
}

// The changed flag is recomputed on each set by comparing the bytes with the device value. 5
// matches 00 05 and 6 does not; 5 as UINT8 is the single byte 05, which differs in length.
TEST(NmsValueText, ChangedFlagFollowsDeviceValue) {
  TNmsValue value;
  value.vSetValueType(String("UINT16"));
  value.vSetDeviceValue(TValueString(Bytes({0x00, 0x05})));
  value.vSetValueStr("5");
  EXPECT_FALSE(value.bGetChanged());
  value.vSetValueStr("6");
  EXPECT_TRUE(value.bGetChanged());
  value.vSetValueType(String("UINT8"));
  value.vSetValueStr("5");  // same number, different length
  EXPECT_TRUE(value.bGetChanged());
}

// With static choices the text is a position in the choice list, so 0 picks the first choice's
// bytes, given here in lower-case hex.
TEST(NmsValueText, StaticChoiceByPosition) {
  MessageSink sink;
  TVelorNmsValue definition("1.10");
  definition.vSetValueType(String("UINT8"));
  definition.vSetChoiseType(String("STATIC"));
  definition.vAddStaticChoise("\\0a", "Off");
  definition.vAddStaticChoise("\\0B", "On");
  TNmsValue value(definition);
  value.vSetDeviceValue(TValueString(Bytes({0x0B})));

  value.vSetValueStr("0");
  EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0x0A}));
  EXPECT_TRUE(value.bGetChanged());
  EXPECT_TRUE(sink.Messages().empty());

  // The device value now equals the first choice, so keeping that value after a bad position
  // leaves the flag clear.
  value.vSetDeviceValue(TValueString(Bytes({0x0A})));
  // A position outside the list, above or below, keeps the previous value and posts one message
  // each instead of throwing.
  for (const char* text : {"2", "-1"}) {
    value.vSetValueStr(text);
    EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0x0A})) << text;
    EXPECT_FALSE(value.bGetChanged()) << text;
  }
  EXPECT_EQ(sink.Messages(),
            (std::vector<String>{"Invalid choise! Using previous value", "Invalid choise! Using previous value"}));

  // A choice's description is not accepted as text: it is no integer, so it throws and the value
  // stays.
  EXPECT_THROW(value.vSetValueStr("On"), EConvertError);
  EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0x0A}));

  value.vSetValueStr("1");
  EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0x0B}));
  EXPECT_TRUE(value.bGetChanged());
}

// Setting a count makes that many elements of two zero bytes and writes the count as the value.
// Adding an element raises the count, and a position past the end gives nullptr. Clearing writes
// 00 00 and recomputes the changed flag against the device value.
TEST(NmsValueArray, ItemCountMirrorsValue) {
  TNmsValue value;
  value.vSetValueType(String("ARRAY"));
  value.vSetArrayItemCount(3);
  ASSERT_EQ(value.u32GetArrayItemCount(), 3u);
  for (Uint32 i = 0; i < 3; ++i) EXPECT_EQ(value.pGetArrayItem(i)->vstrGetData().strGetString(), Bytes({0, 0}));
  EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0x00, 0x03}));

  value.vAddArrayItem(TValueString(Bytes({0x0A, 0x0B, 0x0C})));
  EXPECT_EQ(value.u32GetArrayItemCount(), 4u);
  EXPECT_EQ(value.pGetArrayItem(3)->vstrGetData().strGetString(), Bytes({0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0x00, 0x04}));
  EXPECT_EQ(value.pGetArrayItem(4), nullptr);

  value.vSetDeviceValue(TValueString(Bytes({0x00, 0x00})));
  value.vClearArrayItems();
  EXPECT_EQ(value.u32GetArrayItemCount(), 0u);
  EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0x00, 0x00}));
  EXPECT_FALSE(value.bGetChanged());
}

TEST(NmsValueArray, LargestArrayIsBuiltWithoutNaming) {
  // Items are addressed by position; 65535 of them must not exhaust generated names.
  TNmsValue value;
  value.vSetValueType(String("PRROUTE_ARRAY"));
  // 65535 is the largest count that two bytes hold, written as FF FF.
  value.vSetArrayItemCount(65535);
  EXPECT_EQ(value.u32GetArrayItemCount(), 65535u);
  EXPECT_EQ(value.vstrGetValue().strGetString(), Bytes({0xFF, 0xFF}));
}

TEST(NmsValueDefinition, DefaultsAndIds) {
  TVelorNmsValue plain;
  EXPECT_EQ(plain.strGetNmsId(), "0.0");
  EXPECT_EQ(plain.strGetValueType(), "NONE");
  EXPECT_EQ(plain.strGetChoiseType(), "DYNAMIC");
  EXPECT_EQ(plain.strGetReadable(), "0");
  EXPECT_EQ(plain.strGetWritable(), "0");
  EXPECT_TRUE(plain.strGetDescription().empty());

  // The definition keeps its id text as given, but the number packs the part before the dot into
  // the top four bits and the part after into the low twelve. For example, 1 and 3091 = 0xC13 give
  // 0x1C13, and 0xF001 reads back as 15.1.
  TVelorNmsValue definition("01.03091");
  EXPECT_EQ(definition.strGetNmsId(), "01.03091");
  EXPECT_EQ(definition.u16GetNmsId(), 0x1C13);
  definition.vSetNmsId(static_cast<Uint16>(0xF001));
  EXPECT_EQ(definition.strGetNmsId(), "15.1");
  // An id that is no number survives as text; only asking for its number throws.
  EXPECT_EQ(TVelorNmsValue("1.x").strGetNmsId(), "1.x");
  EXPECT_THROW(TVelorNmsValue("1.x").u16GetNmsId(), EConvertError);
}

TEST(NmsValueDefinition, DeviceValueCopiesDefinition) {
  TVelorNmsValue definition("01.03091");
  definition.vSetDescription("Send all values");
  definition.vSetValueType(String("UINT16"));
  definition.vSetChoiseType(String("STATIC"));
  definition.vSetReadable(true);
  definition.vSetCommandName("cmd");
  definition.vSetCommandParameters("p");
  definition.vAddStaticChoise("\\01\\ff", "A");
  definition.vAddStaticChoise("x", "B");

  // The value takes the id in number form with leading zeros gone, the description, both types and
  // the readable flag. It takes neither command name nor parameters, and it starts empty with
  // every flag false.
  TNmsValue value(definition);
  EXPECT_EQ(value.strGetNmsId(), "1.3091");
  EXPECT_EQ(value.strGetDescription(), "Send all values");
  EXPECT_EQ(value.strGetValueType(), "UINT16");
  EXPECT_EQ(value.strGetChoiseType(), "STATIC");
  EXPECT_TRUE(value.bGetReadable());
  EXPECT_FALSE(value.bGetWritable());
  EXPECT_TRUE(value.strGetCommandName().empty());
  EXPECT_TRUE(value.strGetCommandParameters().empty());
  EXPECT_TRUE(value.vstrGetValue().bIsEmpty());
  EXPECT_FALSE(value.bGetChanged() || value.bGetSelected() || value.bGetValid());

  ASSERT_EQ(value.pGetStaticChoises()->u32GetCount(), 2u);
  // A choice's value text is rendered back in upper-case escapes, and the plain text x stays the
  // raw byte x.
  EXPECT_EQ(value.pGetStaticChoise(0)->strGetValueText(), "\\01\\FF");
  EXPECT_EQ(value.pGetStaticChoise(0)->strGetDescription(), "A");
  EXPECT_EQ(value.pGetStaticChoise(1)->vstrGetValue().strGetString(), "x");
  // The copies are the value's own.
  definition.pGetStaticChoises()->vClear();
  EXPECT_EQ(value.pGetStaticChoises()->u32GetCount(), 2u);
}

TEST(NmsValueDefinition, ChoiceTypesFollowTheValueType) {
  TVelorNmsValue definition;
  definition.vSetValueType(String("UINT8"));
  definition.vAddStaticChoise("\\01", "one");
  // The choice list and each choice already in it take the definition's value type and change with
  // it: 1 under UINT8, 7 under INT16.
  EXPECT_EQ(definition.pGetStaticChoise(0)->u32GetValueType(), 1u);
  definition.vSetValueType(String("INT16"));
  EXPECT_EQ(definition.pGetStaticChoise(0)->u32GetValueType(), 7u);
  EXPECT_EQ(definition.pGetStaticChoises()->u32GetValueType(), 7u);
  EXPECT_EQ(definition.pGetStaticChoise(1), nullptr);
}

}  // namespace
