#pragma once
// The static choices of one value, addressed by their 0-based position (list names are not
// used). The list's value type is pushed down to every choice it holds.
#include "base/TDynamicList.h"
#include "base/VelorTypes.h"
#include "nms/values/TVelorNmsStaticChoise.h"

using TVelorNmsStaticChoisesList = TDynamicList<TVelorNmsStaticChoise>;

class TVelorNmsStaticChoises {
public:
  TVelorNmsStaticChoises();
  TVelorNmsStaticChoises(const TVelorNmsStaticChoises&) = delete;
  TVelorNmsStaticChoises& operator=(const TVelorNmsStaticChoises&) = delete;

  /// The choice at that position; null when `u32_index` is not below the count.
  TVelorNmsStaticChoise* pGetStaticChoise(Uint32 u32_index) const { return _list.pGetData(u32_index); }
  Uint32 u32GetCount() const { return _list.u32GetCount(); }
  void vClear() { _list.vClear(); }
  /// Appends `p_choise` (taking ownership); its type becomes the list's type.
  void vAdd(TVelorNmsStaticChoise* p_choise);
  /// Replaces the choices by copies of those of `source`, in order, and takes its type.
  void vAssign(const TVelorNmsStaticChoises& source);

  Uint32 u32GetValueType() const { return _u32_value_type; }
  /// Sets the list's type and that of every choice in it.
  void vSetValueType(Uint32 u32_value_type);

private:
  TVelorNmsStaticChoisesList _list;
  Uint32 _u32_value_type = 0;
};
