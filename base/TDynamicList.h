#pragma once
// The owning list of the library: heap objects in insertion order, 0-based index, each
// under a text name. Names need not be unique; lookups return the first match.
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/VelorBase.h"

template <class T>
struct TDynamicListItemClass {
  String strName;
  T* pData = nullptr;
};

template <class T>
class TDynamicList {
public:
  using Item = TDynamicListItemClass<T>;

  TDynamicList() = default;
  explicit TDynamicList(const String& name) : _name(name) {}
  TDynamicList(const TDynamicList&) = delete;
  TDynamicList& operator=(const TDynamicList&) = delete;
  ~TDynamicList() {
    bEventsEnabled = false;
    vClear();
  }

  /// Appends `data` (taking ownership) under `name`; with bUniqueNames an empty name is
  /// replaced by a fresh four-character hexadecimal one. Returns the stored name.
  String strAdd(T* data, String name = String()) {
    if (bUniqueNames && name.empty()) {
      do {
        name = RandomHexString(4);
      } while (_name_counts.count(name) != 0);
    }
    auto* item = new Item{name, data};
    _items.push_back(item);
    ++_name_counts[name];
    vNotify();
    return name;
  }

  Uint32 u32GetCount() const { return static_cast<Uint32>(_items.size()); }
  Item* pGetItem(Uint32 index) const { return index < _items.size() ? _items[index] : nullptr; }
  T* pGetData(Uint32 index) const { return index < _items.size() ? _items[index]->pData : nullptr; }

  /// Data of the first element named exactly `name`; null when none.
  T* pFind(const String& name) const {
    if (_name_counts.find(name) == _name_counts.end()) return nullptr;
    for (auto* item : _items)
      if (item->strName == name) return item->pData;
    return nullptr;
  }
  bool bExists(const String& name) const { return pFind(name) != nullptr; }

  bool bDelete(Uint32 index) {
    if (index >= _items.size()) return false;
    vRemove(index);
    vNotify();
    return true;
  }

  void vDeleteRange(Uint32 index, Uint32 count) {
    if (index > _items.size()) return;
    Uint32 available = static_cast<Uint32>(_items.size()) - index;
    if (count > available) count = available;
    for (Uint32 i = 0; i < count; ++i) bDelete(index);
  }

  void vClear() {
    if (_items.empty()) return;
    while (!_items.empty()) vRemove(static_cast<Uint32>(_items.size() - 1));
    vNotify();
  }

  const String& strGetListName() const { return _name; }

  bool bEventsEnabled = true;
  bool bOwnsData = true;
  bool bOwnsItems = true;
  bool bUniqueNames = true;
  std::function<void(TDynamicList*)> OnChange;

private:
  void vRemove(Uint32 index) {
    Item* item = _items[index];
    _items.erase(_items.begin() + index);
    auto it = _name_counts.find(item->strName);
    if (it != _name_counts.end() && --it->second == 0) _name_counts.erase(it);
    if (bOwnsData) delete item->pData;
    if (bOwnsItems) delete item;
  }
  void vNotify() {
    if (OnChange && bEventsEnabled) OnChange(this);
  }

  String _name;
  std::vector<Item*> _items;
  std::unordered_map<String, Uint32> _name_counts;
};
