#pragma once
// One fixed choice of a STATIC value: the value bytes it stands for and its description.
#include "base/TValueString.h"
#include "base/VelorTypes.h"

class TVelorNmsStaticChoise {
public:
  TVelorNmsStaticChoise() = default;
  TVelorNmsStaticChoise(Uint32 u32_value_type, const TValueString& vstr_value, const String& str_description);

  Uint32 u32GetValueType() const { return _u32_value_type; }
  /// Kept equal to the owning value's type by TVelorNmsStaticChoises.
  void vSetValueType(Uint32 u32_value_type) { _u32_value_type = u32_value_type; }

  /// The description bytes as text.
  String strGetDescription() const { return _vstr_description.strGetString(); }
  void vSetDescription(const String& str_description) { _vstr_description = str_description; }

  TValueString vstrGetValue() const { return _vstr_value; }
  void vSetValue(const TValueString& vstr_value) { _vstr_value = vstr_value; }
  /// The value bytes in backslash-hex form (\01\FF), the form the definition file holds, so
  /// that a choice value survives a save and a load unchanged.
  String strGetValueText() const;

private:
  Uint32 _u32_value_type = 0;
  TValueString _vstr_description;
  TValueString _vstr_value;
};
