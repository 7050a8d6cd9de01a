#pragma once
// The editor of a value that knows its type: a list of the choices, a spin box held to the
// number's range, a text held to its length, bytes in hexadecimal. What the editor gives
// is checked once more by the model, which refuses what the type cannot hold.
#include <QStyledItemDelegate>

class TValueEditDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TValueEditDelegate(QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};
