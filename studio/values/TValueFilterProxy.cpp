#include "studio/values/TValueFilterProxy.h"

#include "studio/values/TValueTableModel.h"

TValueFilterProxy::TValueFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(TValueTableModel::kSortRole);
  setRecursiveFilteringEnabled(true);
}

void TValueFilterProxy::vSetText(const QString& text) {
  if (text == _text) return;
  _text = text;
  invalidateFilter();
}

void TValueFilterProxy::vSetGroup(int group) {
  if (group == _group) return;
  _group = group;
  invalidateFilter();
}

bool TValueFilterProxy::bValuePasses(const QModelIndex& value) const {
  if (_group >= 0 && value.data(TValueTableModel::kGroupRole).toInt() != _group) return false;
  return _text.isEmpty() ||
         value.data(TValueTableModel::kFilterTextRole).toString().contains(_text, Qt::CaseInsensitive);
}

bool TValueFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  // A group passes through its values (the recursive filter looks at them).
  if (!sourceParent.isValid()) return false;
  // An element passes with its value: it carries the value's id and description.
  return bValuePasses(index);
}
