/*
 * Checks the writing and reading of NMS value files. AddValue pairs a definition with a value that
 * carries raw bytes. The first test writes five such values through vBuildValueFile, pins the
 * exact XML text, then reads it back through i32ReadValueFile with one definition removed. The
 * other tests feed hand-written XML to i32ReadValueFile and check its result code and its error
 * text. A refused file leaves the target list empty, while a file without a value list leaves the
 * list as it was.
 */
#include <gtest/gtest.h>

#include "base/VelorBase.h"
#include "nms/values/NmsValueFile.h"
#include "storage/TXMLFile.h"
#include "values/ValuesTestSupport.h"

namespace {

TNmsValue* AddValue(TNmsValueList& list, TVelorNmsValueList& definitions, const char* id, const char* type,
                    const String& bytes) {
  // The definition and the value are both handed to the lists as raw pointers. The value is keyed
  // by its own strGetNmsId, which is the id in the value's form rather than the text passed in.
  // The value is returned so the caller can add array elements.
  auto* definition = new TVelorNmsValue(id);
  definition->vSetValueType(String(type));
  definitions.strAdd(definition, id);
  auto* value = new TNmsValue(*definition);
  value->vSetValue(TValueString(bytes));
  list.strAdd(value, value->strGetNmsId());
  return value;
}

TEST(NmsValueFile, WrittenInListOrderWithNotesAndElementsAndReadBack) {
  TVelorNmsValueList definitions;
  TNmsValueList list;
  AddValue(list, definitions, "2.5", "UINT16", Bytes({0x01, 0x02}));
  // The bytes given here do not last: clearing and adding elements makes the written VALUE the
  // two-byte element count, 00 02 for the two elements below.
  TNmsValue* array = AddValue(list, definitions, "1.3200", "ARRAY", "");
  array->vClearArrayItems();
  array->vAddArrayItem(TValueString(Bytes({0xAB})));
  array->vAddArrayItem(TValueString(""));
  // An array cleared to no elements is still written with an empty ARRAY_ITEMS block, and that
  // block lets the reader mark the array as known to be empty.
  TNmsValue* empty = AddValue(list, definitions, "1.3201", "ARRAY", "");
  empty->vClearArrayItems();
  // No elements are added, so the note counts 0x00C8 = 200 elements from the value bytes and no
  // ARRAY_ITEMS block is written.
  AddValue(list, definitions, "1.3202", "IP_ROUTE_ARRAY", Bytes({0, 200}));  // elements unknown
  // The explicit length of 9 keeps the embedded NUL and the bytes after it in the string.
  TNmsValue* text_value = AddValue(list, definitions, "3.1", "STRING", String("a<b\0-->\r\n", 9));
  text_value->vSetDescription("Station -- name");

  TXMLFile xml;
  std::vector<int> percents;
  vBuildValueFile(xml, list, [&](int p) { percents.push_back(p); });
  // There is one progress report per value, 0, 20, 40, 60 and 80 for five values; no report of 100
  // arrives here.
  EXPECT_EQ(percents, (std::vector<int>{0, 20, 40, 60, 80}));
  const String text = xml.GetText();
  // Only the value count in front of the creation date is pinned; the text from the date up to the
  // value list is not compared.
  EXPECT_EQ(text.substr(0, text.find("\t<CREATION_DATE>")),
            "<FILE_INFO>\r\n\t<NMS_VALUE_COUNT>5</NMS_VALUE_COUNT>\r\n");
  // Each value's note is its description, a colon and the value as text, so an empty description
  // gives " : 258" for the bytes 01 02. VALUE writes each byte as a backslash and two hex digits,
  // printable bytes included.
  EXPECT_EQ(
      text.substr(text.find("<NMS_VALUE_LIST>")),
      CrLfLines({"<NMS_VALUE_LIST>", "\t<NMS_VALUE>", "\t\t<!-- : 258 -->", "\t\t<NMS_ID>2.5</NMS_ID>",
                 "\t\t<VALUE>\\01\\02</VALUE>", "\t</NMS_VALUE>", "\t<NMS_VALUE>", "\t\t<!-- : 2 elements -->",
                 "\t\t<NMS_ID>1.3200</NMS_ID>", "\t\t<VALUE>\\00\\02</VALUE>", "\t\t<ARRAY_ITEMS>",
                 "\t\t\t<ITEM>\\AB</ITEM>", "\t\t\t<ITEM></ITEM>", "\t\t</ARRAY_ITEMS>", "\t</NMS_VALUE>",
                 "\t<NMS_VALUE>", "\t\t<!-- : 0 elements -->", "\t\t<NMS_ID>1.3201</NMS_ID>",
                 "\t\t<VALUE>\\00\\00</VALUE>", "\t\t<ARRAY_ITEMS>", "\t\t</ARRAY_ITEMS>", "\t</NMS_VALUE>",
                 "\t<NMS_VALUE>", "\t\t<!-- : 200 elements -->", "\t\t<NMS_ID>1.3202</NMS_ID>",
                 "\t\t<VALUE>\\00\\C8</VALUE>", "\t</NMS_VALUE>",
                 // The note of a text with a line break and "--" in it stays one comment line.
                 "\t<NMS_VALUE>", "\t\t<!-- Station - - name: \"a<b\\00- ->\\0D\\0A\" -->", "\t\t<NMS_ID>3.1</NMS_ID>",
                 "\t\t<VALUE>\\61\\3C\\62\\00\\2D\\2D\\3E\\0D\\0A</VALUE>", "\t</NMS_VALUE>", "</NMS_VALUE_LIST>"}));

  // Read back (with a byte-order mark in front, as an editor may save it) with definitions
  // for all but 2.5.
  definitions.bDelete(0);
  TXMLFile reread;
  reread.SetText("\xEF\xBB\xBF" + text);
  TNmsValueList loaded;
  // The stale entry must be gone after the read, so reading replaces the list's contents rather
  // than adding to them.
  loaded.strAdd(new TNmsValue(), "stale");
  // The result counts the five values in the file, but only four are loaded, because 2.5 lost its
  // definition through bDelete(0) above and is dropped.
  EXPECT_EQ(i32ReadValueFile(reread, &definitions, loaded), 5);
  ASSERT_EQ(loaded.u32GetCount(), 4u);
  const TNmsValue* items = loaded.pFind("1.3200");
  ASSERT_NE(items, nullptr);
  EXPECT_TRUE(items->bArrayItemsKnown());
  ASSERT_EQ(items->u32GetArrayItemCount(), 2u);
  EXPECT_EQ(items->pGetArrayItem(0)->vstrGetData().strGetString(), Bytes({0xAB}));
  EXPECT_EQ(items->pGetArrayItem(1)->vstrGetData().strGetString(), "");
  EXPECT_TRUE(loaded.pFind("1.3201")->bArrayItemsKnown());   // known to be empty
  EXPECT_FALSE(loaded.pFind("1.3202")->bArrayItemsKnown());  // no elements in the file
  // Position 3 holds 3.1 because the loaded list follows the file order with 2.5 left out.
  const TNmsValue* bytes = loaded.pGetData(3);
  EXPECT_EQ(bytes->strGetNmsId(), "3.1");
  EXPECT_EQ(bytes->vstrGetValue().strGetString(), String("a<b\0-->\r\n", 9));
  // A value read from a file counts as the device's value: the device bytes equal the value, it is
  // valid, and it is not marked changed.
  EXPECT_EQ(bytes->vstrGetDeviceValue(), bytes->vstrGetValue());
  EXPECT_TRUE(bytes->bGetValid());
  EXPECT_FALSE(bytes->bGetChanged());
}

// Each case is a one-value file for id 2.1. A fixed-size type must get exactly its byte count, and
// STRING takes any length including none. An ARRAY needs a two-byte count, and that count must
// match the ITEM count whenever ARRAY_ITEMS is present.
TEST(NmsValueFile, ValueThatDoesNotFitItsTypeRefusesTheFile) {
  struct Case {
    const char* type;
    const char* value;
    const char* items;  // ARRAY_ITEMS leaves, or null for none
    const char* error;  // empty: loads
  } cases[] = {
      {"UINT16", "\\00\\05", nullptr, ""},
      {"UINT16", "\\00\\05\\01", nullptr, "2.1 (Channel): 3 bytes, UINT16 takes 2"},
      {"INT32", "\\01", nullptr, "2.1 (Channel): 1 byte, INT32 takes 4"},
      {"BOOLEAN", "", nullptr, "2.1 (Channel): 0 bytes, BOOLEAN takes 1"},
      {"STRING", "", nullptr, ""},
      {"ARRAY", "", nullptr, "2.1 (Channel): 0 bytes, ARRAY takes 2"},  // <VALUE></VALUE>
      {"ARRAY", "\\03", "<ITEM>\\01</ITEM>", "2.1 (Channel): 1 byte, ARRAY takes 2"},
      {"ARRAY", "\\00\\02", "<ITEM>\\01</ITEM>", "2.1 (Channel): 1 element, the count says 2"},
      {"ARRAY", "\\00\\01", "<ITEM>\\01</ITEM>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.type) + " " + c.value);
    TVelorNmsValueList definitions;
    auto* definition = new TVelorNmsValue("2.1");
    definition->vSetValueType(String(c.type));
    definition->vSetDescription("Channel");
    definitions.strAdd(definition, "2.1");
    String text = "<NMS_VALUE_LIST>\n<NMS_VALUE>\n<NMS_ID>2.1</NMS_ID>\n<VALUE>" + String(c.value) + "</VALUE>\n";
    if (c.items) text += "<ARRAY_ITEMS>\n" + String(c.items) + "\n</ARRAY_ITEMS>\n";
    text += "</NMS_VALUE>\n</NMS_VALUE_LIST>\n";
    TXMLFile xml;
    xml.SetText(text);
    TNmsValueList list;
    String error;
    // The empty argument stands where the first test passes a progress callback; the error text
    // names the id and the definition's description.
    const int result = i32ReadValueFile(xml, &definitions, list, {}, &error);
    EXPECT_EQ(error, c.error);
    // Any error refuses the whole file, so the result is kValueFileBadValue and nothing is loaded;
    // a good file returns 1 for its one value.
    EXPECT_EQ(result, *c.error ? kValueFileBadValue : 1);
    EXPECT_EQ(list.u32GetCount(), *c.error ? 0u : 1u);
  }
}

TEST(NmsValueFile, AnIdListedTwiceRefusesTheFile) {
  TVelorNmsValueList definitions;
  definitions.strAdd(new TVelorNmsValue("2.1"), "2.1");
  // 02.0001 is 2.1 written with leading zeros, so repeats are found by number. The entry 3.9
  // repeats the first entry, which has neither definition nor VALUE, so repeats count even then.
  for (const char* second : {"2.1", "02.0001", "3.9"}) {
    SCOPED_TRACE(second);
    TXMLFile xml;
    xml.SetText(
        "<NMS_VALUE_LIST>\n<NMS_VALUE>\n<NMS_ID>3.9</NMS_ID>\n</NMS_VALUE>\n"
        "<NMS_VALUE>\n<NMS_ID>2.1</NMS_ID>\n<VALUE>\\01</VALUE>\n</NMS_VALUE>\n"
        "<NMS_VALUE>\n<NMS_ID>" +
        String(second) + "</NMS_ID>\n<VALUE>\\02</VALUE>\n</NMS_VALUE>\n</NMS_VALUE_LIST>\n");
    TNmsValueList list;
    String error;
    EXPECT_EQ(i32ReadValueFile(xml, &definitions, list, {}, &error), kValueFileBadValue);
    // The error quotes the second occurrence as written, and the entries read before it are not
    // kept either.
    EXPECT_EQ(error, "NMS id " + String(second) + " is listed twice");
    EXPECT_EQ(list.u32GetCount(), 0u);
  }
}

TEST(NmsValueFile, WithoutValueListNothingIsTouched) {
  TXMLFile xml;
  xml.SetText(CrLfLines({"<FILE_INFO>", "<NMS_VALUE_COUNT>1</NMS_VALUE_COUNT>", "</FILE_INFO>"}));
  TNmsValueList list;
  list.strAdd(new TNmsValue(), "kept");
  // Without NMS_VALUE_LIST the result is -1 and the list keeps its entry, unlike a read that finds
  // values.
  EXPECT_EQ(i32ReadValueFile(xml, nullptr, list), -1);
  EXPECT_EQ(list.u32GetCount(), 1u);

  // A definition whose id is no number is skipped, not fatal.
  TVelorNmsValueList definitions;
  // The definition's id cannot be turned into a number, so its value is skipped. The file still
  // counts one value, and the list, emptied by the read, ends with none.
  definitions.strAdd(new TVelorNmsValue("1.x"), "1.x");
  xml.SetText(
      CrLfLines({"<NMS_VALUE_LIST>", "<NMS_VALUE>", "<NMS_ID>1.x</NMS_ID>", "</NMS_VALUE>", "</NMS_VALUE_LIST>"}));
  EXPECT_EQ(i32ReadValueFile(xml, &definitions, list), 1);
  EXPECT_EQ(list.u32GetCount(), 0u);
}

}  // namespace
