/*
 * Builds the editor for a value cell from the kind the model reports under kEntryKindRole, fills
 * it from the model's edit text, and hands the result back to the model as text. setEditorData and
 * setModelData tell the editors apart by their class, so each kind createEditor makes needs a
 * matching branch in both. The model then parses that text by type and may still refuse it.
 */
#include "studio/values/TValueEditDelegate.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <limits>

#include "nms/values/NmsValueEntry.h"
#include "studio/values/TValueTableModel.h"

namespace {

using M = TValueTableModel;

// The model stores the kind as an int under kEntryKindRole; this casts it back to the enum the
// switch below handles.
TdValueEntryKind tdKindOf(const QModelIndex& index) {
  return static_cast<TdValueEntryKind>(index.data(M::kEntryKindRole).toInt());
}

}  // namespace

TValueEditDelegate::TValueEditDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* TValueEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  switch (tdKindOf(index)) {
    case TdValueEntryKind::ekCHOICE: {
      auto* box = new QComboBox(parent);
      // setEditorData selects an item by matching text, so these names must match the model's edit
      // text exactly.
      box->addItems(index.data(M::kChoicesRole).toStringList());
      box->setAccessibleName(tr("Choice"));
      return box;
    }
    case TdValueEntryKind::ekNUMBER: {
      const qlonglong minimum = index.data(M::kMinimumRole).toLongLong();
      const qlonglong maximum = index.data(M::kMaximumRole).toLongLong();
      // A 32-bit unsigned number does not fit a QSpinBox; a double holds it exactly.
      if (minimum >= std::numeric_limits<int>::min() && maximum <= std::numeric_limits<int>::max()) {
        // When both bounds fit an int, for example -100 to 100, a plain integer spin box holds the
        // range.
        auto* spin = new QSpinBox(parent);
        spin->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
        spin->setAccessibleName(tr("Number"));
        return spin;
      }
      // A range such as 0 to 4294967295 goes here; with no decimals, setModelData turns the double
      // back into a whole number.
      auto* spin = new QDoubleSpinBox(parent);
      spin->setDecimals(0);
      spin->setRange(static_cast<double>(minimum), static_cast<double>(maximum));
      spin->setAccessibleName(tr("Number"));
      return spin;
    }
    case TdValueEntryKind::ekTEXT: {
      auto* edit = new QLineEdit(parent);
      // The model answers kMaxLengthRole with the type's maximum length, so typing stops at that
      // count.
      edit->setMaxLength(index.data(M::kMaxLengthRole).toInt());
      edit->setAccessibleName(tr("Text"));
      return edit;
    }
    case TdValueEntryKind::ekBYTES: {
      auto* edit = new QLineEdit(parent);
      // Only hex digits and spaces pass, and an empty entry passes too; how the digits are grouped
      // is left to the model's parse.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f ]*"), edit));
      edit->setPlaceholderText(tr("bytes in hex, such as 0A FF"));
      edit->setAccessibleName(tr("Bytes in hexadecimal"));
      return edit;
    }
    case TdValueEntryKind::ekNONE:
      break;
  }
  // Value rows of kind ekNONE are not editable in the model's flags, and element rows report
  // ekBYTES, so this default editor is reached only for other kinds.
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void TValueEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = index.data(Qt::EditRole).toString();
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    // findText gives -1 when the text is not one of the choices, which leaves the box with no
    // selection.
    box->setCurrentIndex(box->findText(text));
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    // Text that is not a whole number gives 0.
    spin->setValue(text.toInt());
  } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
    // Text that is not a number gives 0 here as well.
    spin->setValue(text.toDouble());
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(text);
  } else {
    QStyledItemDelegate::setEditorData(editor, index);
  }
}

void TValueEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  QString text;
  if (auto* box = qobject_cast<QComboBox*>(editor))
    text = box->currentText();
  else if (auto* spin = qobject_cast<QSpinBox*>(editor))
    text = QString::number(spin->value());
  else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor))
    text = QString::number(static_cast<qlonglong>(spin->value()));
  else if (auto* edit = qobject_cast<QLineEdit*>(editor))
    text = edit->text();
  else
    return QStyledItemDelegate::setModelData(editor, model, index);
  // The result of setData is not checked here; a refused text appears as the row's refused state
  // and reason.
  model->setData(index, text, Qt::EditRole);
}
