#pragma once
// The values table as the user narrows it: by a text found in the id or the description,
// and by the id's group. A value that passes shows with all its elements; a group shows
// while one of its values passes. Sorting compares ids as numbers.
#include <QSortFilterProxyModel>

class TValueFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT
public:
  explicit TValueFilterProxy(QObject* parent = nullptr);

  void vSetText(const QString& text);
  /// -1: every group.
  void vSetGroup(int group);

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
  bool bValuePasses(const QModelIndex& value) const;

  QString _text;
  int _group = -1;
};
