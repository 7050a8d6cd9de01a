#pragma once
// A device value: a copy of its definition, the current value bytes, the last known device
// value bytes, the items of an array value and three flags (changed, selected, valid).
#include <memory>
#include <vector>

#include "base/TDynamicList.h"
#include "base/TValueString.h"
#include "nms/values/TVelorNmsArrayItem.h"
#include "nms/values/TVelorNmsValue.h"

using TNmsArrayList = TDynamicList<TVelorNmsArrayItem>;

class TNmsValue : public TVelorNmsValue {
public:
  /// As TVelorNmsValue(): empty value bytes, no items, all flags false.
  TNmsValue();
  /// A value of `definition`: its flags, description, type, choice kind and a copy of every
  /// choice; the id text is normalised (01.03091 becomes 1.3091). Command name and
  /// parameters are not copied. Raises EConvertError when the definition's id text has a
  /// group or item that is not a number.
  explicit TNmsValue(const TVelorNmsValue& definition);
  ~TNmsValue() override;

  /// Sets the current value from text: a STATIC value takes the bytes of the choice at the
  /// position given by the text (a position without a choice keeps the value and shows
  /// "Invalid choise! Using previous value"); otherwise the value type decides: integers
  /// keep the low 1, 2 or 4 bytes big-endian (no range check), STRING takes the text's
  /// bytes, array types take the count as 2 bytes, every other type decodes escaped bytes.
  /// Text that is not an integer where one is needed raises EConvertError and leaves the
  /// value and the flags as they were. Otherwise the changed flag is recomputed.
  void vSetValueStr(const String& str_text);
  TValueString vstrGetValue() const { return _vstr_value; }
  /// Replaces the value bytes; the flags are not touched.
  void vSetValue(const TValueString& vstr_value) { _vstr_value = vstr_value; }

  TValueString vstrGetDeviceValue() const { return _vstr_device_value; }
  void vSetDeviceValue(const TValueString& vstr_value) { _vstr_device_value = vstr_value; }

  bool bGetChanged() const { return _b_changed; }
  void vSetChanged(bool b_changed) { _b_changed = b_changed; }
  bool bGetSelected() const { return _b_selected; }
  void vSetSelected(bool b_selected) { _b_selected = b_selected; }
  bool bGetValid() const { return _b_valid; }
  void vSetValid(bool b_valid) { _b_valid = b_valid; }
  /// Made by a read of the device's id list: whether the value was then read decides
  /// whether the list is a whole backup. A value loaded from a file or made by a host is not.
  bool bGetFromRead() const { return _b_from_read; }
  void vSetFromRead(bool b_from_read) { _b_from_read = b_from_read; }

  // Array elements. The items are the array's elements only when they are known: set by a
  // client (the three operations below), read from the device in full, or loaded from a
  // value file that carries them. Elements that were never read, or whose read failed, are
  // unknown, so that a write can never replace the device's elements with placeholders.

  /// Deletes all items; the value becomes the count 0; the elements are known (none).
  void vClearArrayItems();
  /// Replaces the items by `u16_count` items of two zero bytes; the value becomes the count;
  /// the elements are known.
  void vSetArrayItemCount(Uint16 u16_count);
  /// Appends an item holding a copy of `vstr_data`; the value becomes the new count; the
  /// elements are known when they were before (or the item is the first of an empty array).
  void vAddArrayItem(const TValueString& vstr_data);
  /// Replaces the items by `items` and marks them known; the value bytes are left alone (a
  /// reader sets them to the count it read).
  void vSetArrayItems(const std::vector<TValueString>& items);
  /// Deletes all items and leaves the value bytes alone: the elements are no longer known.
  void vForgetArrayItems() {
    _p_array_items->vClear();
    _b_items_known = false;
  }
  /// True when the items are the array's elements: they are known, and there are exactly
  /// as many as the count, which is exactly two bytes.
  bool bArrayItemsKnown() const {
    return _b_items_known && _vstr_value.u32GetLength() == 2 &&
           _p_array_items->u32GetCount() == _vstr_value.u32GetValue();
  }
  Uint32 u32GetArrayItemCount() const { return _p_array_items->u32GetCount(); }
  /// The bytes of every item, in order.
  std::vector<TValueString> GetArrayItems() const;
  /// The item at the 0-based index, or null.
  TVelorNmsArrayItem* pGetArrayItem(Uint32 u32_index) const { return _p_array_items->pGetData(u32_index); }

private:
  void vUpdateChanged() { _b_changed = _vstr_value != _vstr_device_value; }

  TValueString _vstr_value;
  TValueString _vstr_device_value;
  std::unique_ptr<TNmsArrayList> _p_array_items;
  bool _b_changed = false;
  bool _b_selected = false;
  bool _b_valid = false;
  bool _b_from_read = false;
  bool _b_items_known = false;
};

/// Device values, each named by its id text.
using TNmsValueList = TDynamicList<TNmsValue>;
