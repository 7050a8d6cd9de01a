/*
 * Builds device values from their definitions, turns entered text into value bytes, and keeps an
 * array's items in step with its count. Each item operation except vSetArrayItems rewrites the
 * count through vSetValueStr, which also recomputes the changed flag against the device value.
 */
#include "nms/values/TNmsValue.h"

#include "base/VelorBase.h"
#include "nms/values/NmsValueTypes.h"

namespace {
std::unique_ptr<TNmsArrayList> pMakeArrayList() {
  auto p_list = std::make_unique<TNmsArrayList>("TNmsValue::ArrayItems");
  // An array holds up to 65535 items: generated unique names (four hex digits) would run
  // out and never be used, items are addressed by position.
  p_list->bUniqueNames = false;
  return p_list;
}
}  // namespace

TNmsValue::TNmsValue() : _p_array_items(pMakeArrayList()) {}

TNmsValue::TNmsValue(const TVelorNmsValue& definition) : _p_array_items(pMakeArrayList()) {
  vSetReadable(definition.bGetReadable());
  vSetWritable(definition.bGetWritable());
  vSetDescription(definition.strGetDescription());
  vSetValueType(definition.u32GetValueType());
  vSetChoiseType(definition.u32GetChoiseType());
  vSetNmsId(definition.u16GetNmsId());
  pGetStaticChoises()->vAssign(*definition.pGetStaticChoises());
}

TNmsValue::~TNmsValue() = default;

// There is no range check: "300" for a UINT8 keeps the low byte, 44, and "-1" for an INT8 gives
// FF.
void TNmsValue::vSetValueStr(const String& str_text) {
  if (u32GetChoiseType() == kNmsChoiseStatic) {
    // A negative position wraps to a huge index and finds no choice.
    const int i32_position = StrToInt(str_text);
    if (const TVelorNmsStaticChoise* p_choise = pGetStaticChoise(static_cast<Uint32>(i32_position)))
      _vstr_value = p_choise->vstrGetValue();
    else
      ShowErrorMessage("Invalid choise! Using previous value");
  } else {
    switch (u32GetValueType()) {
      case nvtUINT8:
      case nvtBOOLEAN:
      case nvtINT8:
        _vstr_value = TValueString(static_cast<Uint8>(StrToInt(str_text)));
        break;
      case nvtUINT16:
      case nvtINT16:
      case nvtARRAY:
      case nvtPRROUTE_ARRAY:
      case nvtIP_ROUTE_ARRAY:
      case nvtIP_ADDR_ARRAY:
        _vstr_value = TValueString(static_cast<Uint16>(StrToInt(str_text)));
        break;
      case nvtUINT32:
      case nvtINT32:
        _vstr_value = TValueString(Uint32ToV32(static_cast<Uint32>(StrToInt(str_text))));
        break;
      case nvtSTRING:
        _vstr_value = TValueString(str_text);
        break;
      default:
        _vstr_value = TValueString(UnescapeString(str_text));
        break;
    }
  }
  // The flag compares with the device value, so entering "5" where the device holds 05 leaves the
  // value unchanged.
  vUpdateChanged();
}

void TNmsValue::vClearArrayItems() {
  _p_array_items->vClear();
  _b_items_known = true;
  // The count goes through vSetValueStr, so for an array type it becomes two zero bytes and
  // bArrayItemsKnown holds.
  vSetValueStr(IntToStr(_p_array_items->u32GetCount()));
}

void TNmsValue::vSetArrayItemCount(Uint16 u16_count) {
  _p_array_items->vClear();
  // Each new item is two zero bytes; the 32-bit index cannot overflow while reaching 65535.
  for (Uint32 i = 0; i < u16_count; ++i) _p_array_items->strAdd(new TVelorNmsArrayItem());
  _b_items_known = true;
  vSetValueStr(IntToStr(u16_count));
}

void TNmsValue::vSetArrayItems(const std::vector<TValueString>& items) {
  _p_array_items->vClear();
  // The count is not written here, so the items count as known only when the caller's count bytes
  // match their number.
  for (const TValueString& item : items) _p_array_items->strAdd(new TVelorNmsArrayItem(item));
  _b_items_known = true;
}

void TNmsValue::vAddArrayItem(const TValueString& vstr_data) {
  // Only the first item of an empty list marks the elements known; appending to unknown items
  // keeps them unknown.
  if (_p_array_items->u32GetCount() == 0) _b_items_known = true;
  _p_array_items->strAdd(new TVelorNmsArrayItem(vstr_data));
  vSetValueStr(IntToStr(_p_array_items->u32GetCount()));
}

std::vector<TValueString> TNmsValue::GetArrayItems() const {
  std::vector<TValueString> items;
  items.reserve(_p_array_items->u32GetCount());
  for (Uint32 k = 0; k < _p_array_items->u32GetCount(); ++k)
    items.push_back(_p_array_items->pGetData(k)->vstrGetData());
  return items;
}
