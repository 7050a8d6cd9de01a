/*
 * Builds a static choice from its value bytes and description, and renders the value bytes as text
 * in the form the definition file holds.
 */
#include "nms/values/TVelorNmsStaticChoise.h"

#include "base/VelorBase.h"

TVelorNmsStaticChoise::TVelorNmsStaticChoise(Uint32 u32_value_type, const TValueString& vstr_value,
                                             const String& str_description)
    : _u32_value_type(u32_value_type), _vstr_description(str_description), _vstr_value(vstr_value) {}

String TVelorNmsStaticChoise::strGetValueText() const { return EscapeString(_vstr_value.strGetString(), 4, ""); }
