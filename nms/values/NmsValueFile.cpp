/*
 * Writes a value list into an XML document and reads such a document back into device values built
 * from their definitions. vBuildValueFile gives each value one element with its id, its current
 * bytes in escaped form, a readable comment and, for an array whose elements are known, their
 * items. i32ReadValueFile makes two passes: the first refuses a file that lists one id twice
 * before anything is built, and the second builds each value from its definition, checks its size
 * and element count, and appends it. Both report progress per element through the optional
 * callback.
 */
#include "nms/values/NmsValueFile.h"

#include <set>
#include <vector>

#include "base/VelorBase.h"
#include "nms/values/NmsValueText.h"
#include "nms/values/NmsValueTypes.h"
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
    p_node->Comment = p_value->strGetDescription() + ": " + strGetValueText(*p_value, p_value->vstrGetValue());
    p_node->AddAttribute("NMS_ID", p_value->strGetNmsId());
    // VALUE holds the current value bytes, not the last device value.
    p_node->AddAttribute("VALUE", HexEscape(p_value->vstrGetValue().strGetString()));
    // Elements are written only when bArrayItemsKnown holds (known, and as many as the two-byte
    // count), so a file never carries placeholder items as if they were the device's elements.
    if (bIsArrayType(p_value->u32GetValueType()) && p_value->bArrayItemsKnown()) {
      TXMLNode* p_items = p_node->AddNode(kValueFileArrayItems);
      for (Uint32 k = 0; k < p_value->u32GetArrayItemCount(); ++k)
        p_items->AddAttribute(kValueFileItem, HexEscape(p_value->pGetArrayItem(k)->vstrGetData().strGetString()));
    }
    // The product is widened to 64 bits so that i*100 cannot overflow; four values report 0, 25,
    // 50 and 75, never 100 here, and an empty list reports nothing, so there is no division by
    // zero.
    if (progress) progress(static_cast<int>(static_cast<unsigned long long>(i) * 100 / u32_count));
  }
}

int i32ReadValueFile(TXMLFile& xml, const TVelorNmsValueList* definitions, TNmsValueList& list,
                     const TNmsValueFileProgress& progress, String* p_error) {
  TXMLNode* p_values = xml.FindNode("NMS_VALUE_LIST", false);
  if (!p_values) return kValueFileNoList;
  if (progress) progress(0);
  // The list is emptied only once the value list element is found, so kValueFileNoList leaves it
  // alone, while a duplicate id refused below leaves it empty.
  list.vClear();
  const Uint32 u32_count = p_values->NodeList.u32GetCount();
  // An id listed twice would be written twice, in an order the file does not make plain:
  // the whole file is refused, with the id named.
  std::set<String> ids;
  for (Uint32 i = 0; i < u32_count; ++i) {
    const String str_id = p_values->NodeList.pGetData(i)->strGetAttributeValue("NMS_ID", "");
    // Ids are compared by strNmsIdKey, so two spellings of one id collide; elements without NMS_ID
    // are left out of this check.
    if (!str_id.empty() && !ids.insert(strNmsIdKey(str_id)).second) {
      if (p_error) *p_error = "NMS id " + str_id + " is listed twice";
      return kValueFileBadValue;
    }
  }
  for (Uint32 i = 0; i < u32_count; ++i) {
    const TXMLNode* p_node = p_values->NodeList.pGetData(i);
    const TVelorNmsValue* p_definition =
        definitions ? definitions->pFind(p_node->strGetAttributeValue("NMS_ID", "")) : nullptr;
    if (p_definition) {
      std::unique_ptr<TNmsValue> p_value;
      try {
        p_value = std::make_unique<TNmsValue>(*p_definition);
      } catch (const EConvertError&) {
        // A definition whose id text is no number cannot become a device value; the
        // element is skipped like one without a definition.
      }
      if (p_value) {
        const TValueString vstr_bytes(UnescapeString(p_node->strGetAttributeValue("VALUE", "")));
        // A value of the wrong size would be written as it stands: refused before anything
        // is written, with the value named.
        String str_reason = strCheckValueSize(*p_value, vstr_bytes);
        const TXMLNode* p_items = const_cast<TXMLNode*>(p_node)->FindNode(kValueFileArrayItems, false);
        std::vector<TValueString> items;
        if (str_reason.empty() && p_items && bIsArrayType(p_value->u32GetValueType())) {
          for (Uint32 k = 0; k < p_items->AttributeList.u32GetCount(); ++k)
            items.emplace_back(UnescapeString(p_items->AttributeList.pGetData(k)->Value));
          // The count has already passed the size check as exactly two bytes; a count of 3 with
          // two ITEM leaves gives "2 elements, the count says 3".
          if (items.size() != vstr_bytes.u32GetValue())
            str_reason = IntToStr(static_cast<long long>(items.size())) +
                         (items.size() == 1 ? " element" : " elements") + ", the count says " +
                         IntToStr(static_cast<long long>(vstr_bytes.u32GetValue()));
        }
        if (!str_reason.empty()) {
          // This discards values appended for earlier elements, so a refused file leaves the list
          // empty rather than partly filled.
          list.vClear();
          if (p_error) *p_error = p_value->strGetNmsId() + " (" + p_value->strGetDescription() + "): " + str_reason;
          return kValueFileBadValue;
        }
        // Value and device value are set to the same bytes and vSetValue leaves the flags alone,
        // so the changed flag stays false.
        p_value->vSetValue(vstr_bytes);
        p_value->vSetDeviceValue(vstr_bytes);
        // Without ARRAY_ITEMS the elements stay unknown, and a write cannot replace the device's
        // elements.
        if (p_items && bIsArrayType(p_value->u32GetValueType())) p_value->vSetArrayItems(items);
        p_value->vSetValid(true);
        const String str_name = p_value->strGetNmsId();
        list.strAdd(p_value.release(), str_name);
      }
    }
    if (progress) progress(static_cast<int>(static_cast<unsigned long long>(i) * 100 / u32_count));
  }
  // This counts every element, skipped ones included, so it can exceed the number of values
  // appended.
  return static_cast<int>(u32_count);
}
