/*
 * Converts a definition's stored texts to codes and back. It turns the id text to and from its
 * number, maps type and choice names to codes, and turns escaped choice text into value bytes.
 */
#include "nms/values/TVelorNmsValue.h"

#include "base/TValueString.h"
#include "base/VelorBase.h"
#include "nms/values/NmsValueTypes.h"

// The default id text is the text form of id 0.
TVelorNmsValue::TVelorNmsValue() : TVelorNmsValue(NmsIdToString(0)) {}

TVelorNmsValue::TVelorNmsValue(const String& str_nms_id)
    : _p_static_choises(std::make_unique<TVelorNmsStaticChoises>()), _str_nms_id(str_nms_id) {}

TVelorNmsValue::~TVelorNmsValue() = default;

void TVelorNmsValue::vSetNmsId(Uint16 u16_nms_id) { _str_nms_id = NmsIdToString(u16_nms_id); }

Uint16 TVelorNmsValue::u16GetNmsId() const { return StringToNmsId(_str_nms_id); }

String TVelorNmsValue::strGetValueType() const { return strGetValueTypeName(_u32_value_type); }

void TVelorNmsValue::vSetValueType(Uint32 u32_value_type) {
  _u32_value_type = u32_value_type;
  // Updating the choice list as well keeps every choice's type equal to the value's type.
  _p_static_choises->vSetValueType(u32_value_type);
}

void TVelorNmsValue::vSetValueType(const String& str_name) { vSetValueType(u32GetValueTypeCode(str_name)); }

String TVelorNmsValue::strGetChoiseType() const { return strGetChoiseTypeName(_u32_choise_type); }

void TVelorNmsValue::vSetChoiseType(const String& str_name) { _u32_choise_type = u32GetChoiseTypeCode(str_name); }

void TVelorNmsValue::vAddStaticChoise(const String& str_value_text, const String& str_description) {
  // The new choice takes the list's type, which vSetValueType keeps equal to the value's own. The
  // list owns the choice from here on.
  _p_static_choises->vAdd(
      new TVelorNmsStaticChoise(_p_static_choises->u32GetValueType(), UnescapeString(str_value_text), str_description));
}
