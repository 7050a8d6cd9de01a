#pragma once
// One element of an array value. The value model does not interpret its bytes.
#include "base/TValueString.h"

class TVelorNmsArrayItem {
public:
  /// A new element is two zero bytes.
  TVelorNmsArrayItem();
  explicit TVelorNmsArrayItem(const TValueString& vstr_data) : _vstr_data(vstr_data) {}

  TValueString vstrGetData() const { return _vstr_data; }
  void vSetData(const TValueString& vstr_data) { _vstr_data = vstr_data; }

private:
  TValueString _vstr_data;
};
