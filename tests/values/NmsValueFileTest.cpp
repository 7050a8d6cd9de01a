#include <gtest/gtest.h>

#include "base/VelorBase.h"
#include "nms/values/NmsValueFile.h"
#include "storage/TXMLFile.h"
#include "values/ValuesTestSupport.h"

namespace {

TNmsValue* AddValue(TNmsValueList& list, TVelorNmsValueList& definitions, const char* id, const char* type,
                    const String& bytes) {
  auto* definition = new TVelorNmsValue(id);
  definition->vSetValueType(String(type));
  definitions.strAdd(definition, id);
  auto* value = new TNmsValue(*definition);
  value->vSetValue(TValueString(bytes));
  list.strAdd(value, value->strGetNmsId());
  return value;
}

TEST(NmsValueFile, WrittenInListOrderAndReadBack) {
  TVelorNmsValueList definitions;
  TNmsValueList list;
  AddValue(list, definitions, "2.5", "UINT16", Bytes({0x01, 0x02}));
  TNmsValue* array = AddValue(list, definitions, "1.3200", "ARRAY", "");
  array->vSetArrayItemCount(3);
  AddValue(list, definitions, "3.1", "STRING", String("a<b\0", 4));

  TXMLFile xml;
  std::vector<int> percents;
  vBuildValueFile(xml, list, [&](int p) { percents.push_back(p); });
  EXPECT_EQ(percents, (std::vector<int>{0, 33, 66}));
  const String text = xml.GetText();
  EXPECT_EQ(text.substr(0, text.find("\t<CREATION_DATE>")), "<FILE_INFO>\r\n\t<NMS_VALUE_COUNT>3</NMS_VALUE_COUNT>\r\n");
  EXPECT_EQ(text.substr(text.find("<NMS_VALUE_LIST>")),
            CrLfLines({"<NMS_VALUE_LIST>", "\t<NMS_VALUE>", "\t\t<NMS_ID>2.5</NMS_ID>", "\t\t<VALUE>\\01\\02</VALUE>",
                       "\t</NMS_VALUE>", "\t<NMS_VALUE>", "\t\t<NMS_ID>1.3200</NMS_ID>",
                       "\t\t<VALUE>\\00\\03</VALUE>", "\t</NMS_VALUE>", "\t<NMS_VALUE>", "\t\t<NMS_ID>3.1</NMS_ID>",
                       "\t\t<VALUE>\\61\\3C\\62\\00</VALUE>", "\t</NMS_VALUE>", "</NMS_VALUE_LIST>"}));

  // Read back with definitions for two of the three ids.
  definitions.bDelete(0);
  TXMLFile reread;
  reread.SetText(text);
  TNmsValueList loaded;
  loaded.strAdd(new TNmsValue(), "stale");
  EXPECT_EQ(i32ReadValueFile(reread, &definitions, loaded), 3);
  ASSERT_EQ(loaded.u32GetCount(), 2u);
  const TNmsValue* count = loaded.pFind("1.3200");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->vstrGetValue().strGetString(), Bytes({0x00, 0x03}));
  EXPECT_EQ(count->u32GetArrayItemCount(), 0u);
  const TNmsValue* bytes = loaded.pGetData(1);
  EXPECT_EQ(bytes->strGetNmsId(), "3.1");
  EXPECT_EQ(bytes->vstrGetValue().strGetString(), String("a<b\0", 4));
  EXPECT_EQ(bytes->vstrGetDeviceValue(), bytes->vstrGetValue());
  EXPECT_TRUE(bytes->bGetValid());
  EXPECT_FALSE(bytes->bGetChanged());
}

TEST(NmsValueFile, WithoutValueListNothingIsTouched) {
  TXMLFile xml;
  xml.SetText(CrLfLines({"<FILE_INFO>", "<NMS_VALUE_COUNT>1</NMS_VALUE_COUNT>", "</FILE_INFO>"}));
  TNmsValueList list;
  list.strAdd(new TNmsValue(), "kept");
  EXPECT_EQ(i32ReadValueFile(xml, nullptr, list), -1);
  EXPECT_EQ(list.u32GetCount(), 1u);

  // A definition whose id is no number is skipped, not fatal.
  TVelorNmsValueList definitions;
  definitions.strAdd(new TVelorNmsValue("1.x"), "1.x");
  xml.SetText(CrLfLines({"<NMS_VALUE_LIST>", "<NMS_VALUE>", "<NMS_ID>1.x</NMS_ID>", "</NMS_VALUE>", "</NMS_VALUE_LIST>"}));
  EXPECT_EQ(i32ReadValueFile(xml, &definitions, list), 1);
  EXPECT_EQ(list.u32GetCount(), 0u);
}

}  // namespace
