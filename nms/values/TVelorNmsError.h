#pragma once
// One NMS error definition: the description of an error code, and the code as decimal text.
#include "base/TDynamicList.h"
#include "base/TValueString.h"

class TVelorNmsError {
public:
  TVelorNmsError() = default;
  TVelorNmsError(const String& str_description, const String& str_value)
      : _vstr_description(str_description), _vstr_value(str_value) {}

  String strGetDescription() const { return _vstr_description.strGetString(); }
  void vSetDescription(const String& str_description) { _vstr_description = str_description; }
  /// The error code as it stands in the file ("5"; "05" does not match the code 5).
  String strGetValue() const { return _vstr_value.strGetString(); }
  void vSetValue(const String& str_value) { _vstr_value = str_value; }

private:
  TValueString _vstr_description;
  TValueString _vstr_value;
};

using TVelorNmsErrorList = TDynamicList<TVelorNmsError>;
