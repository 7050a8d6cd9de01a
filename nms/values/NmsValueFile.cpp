#include "nms/values/NmsValueFile.h"

#include "base/VelorBase.h"
#include "storage/TXMLFile.h"
#include "storage/TXMLNode.h"

void vBuildValueFile(TXMLFile& xml, const TNmsValueList& list, const TNmsValueFileProgress& progress) {
  xml.Clear();
  const Uint32 u32_count = list.u32GetCount();
  TXMLNode* p_info = xml.AddNode("FILE_INFO");
  p_info->AddAttribute("NMS_VALUE_COUNT", IntToStr(u32_count));
  p_info->AddAttribute("CREATION_DATE", GetLongTimeText());
  TXMLNode* p_values = xml.AddNode("NMS_VALUE_LIST");
  for (Uint32 i = 0; i < u32_count; ++i) {
    const TNmsValue* p_value = list.pGetData(i);
    TXMLNode* p_node = p_values->AddNode("NMS_VALUE");
    p_node->AddAttribute("NMS_ID", p_value->strGetNmsId());
    p_node->AddAttribute("VALUE", EscapeString(p_value->vstrGetValue().strGetString(), 4, ""));
    if (progress) progress(static_cast<int>(static_cast<unsigned long long>(i) * 100 / u32_count));
  }
}

int i32ReadValueFile(TXMLFile& xml, const TVelorNmsValueList* definitions, TNmsValueList& list,
                     const TNmsValueFileProgress& progress) {
  TXMLNode* p_values = xml.FindNode("NMS_VALUE_LIST", false);
  if (!p_values) return -1;
  if (progress) progress(0);
  list.vClear();
  const Uint32 u32_count = p_values->NodeList.u32GetCount();
  for (Uint32 i = 0; i < u32_count; ++i) {
    const TXMLNode* p_node = p_values->NodeList.pGetData(i);
    const TVelorNmsValue* p_definition = definitions ? definitions->pFind(p_node->strGetAttributeValue("NMS_ID", "")) : nullptr;
    if (p_definition) {
      try {
        auto p_value = std::make_unique<TNmsValue>(*p_definition);
        const TValueString vstr_bytes(UnescapeString(p_node->strGetAttributeValue("VALUE", "")));
        p_value->vSetValue(vstr_bytes);
        p_value->vSetDeviceValue(vstr_bytes);
        p_value->vSetValid(true);
        const String str_name = p_value->strGetNmsId();
        list.strAdd(p_value.release(), str_name);
      } catch (const EConvertError&) {
        // A definition whose id text is no number cannot become a device value; the
        // element is skipped like one without a definition.
      }
    }
    if (progress) progress(static_cast<int>(static_cast<unsigned long long>(i) * 100 / u32_count));
  }
  return static_cast<int>(u32_count);
}
