/*
 * Keeps the choices of one value in an owning list and pushes the list's value type to each choice
 * when it is added, assigned or retyped.
 */
#include "nms/values/TVelorNmsStaticChoises.h"

TVelorNmsStaticChoises::TVelorNmsStaticChoises() : _list("TVelorNmsStaticChoises") {
  // Choices are found by position; generated names would only cost time.
  _list.bUniqueNames = false;
}

void TVelorNmsStaticChoises::vAdd(TVelorNmsStaticChoise* p_choise) {
  if (!p_choise) return;
  p_choise->vSetValueType(_u32_value_type);
  _list.strAdd(p_choise);
}

void TVelorNmsStaticChoises::vAssign(const TVelorNmsStaticChoises& source) {
  // Without this check, assigning a list to itself would clear the choices before copying them.
  if (&source == this) return;
  _list.vClear();
  for (Uint32 i = 0; i < source.u32GetCount(); ++i)
    _list.strAdd(new TVelorNmsStaticChoise(*source.pGetStaticChoise(i)));
  // Set after copying, so every copy ends with the source's type.
  vSetValueType(source._u32_value_type);
}

void TVelorNmsStaticChoises::vSetValueType(Uint32 u32_value_type) {
  _u32_value_type = u32_value_type;
  for (Uint32 i = 0; i < _list.u32GetCount(); ++i) _list.pGetData(i)->vSetValueType(u32_value_type);
}
