#pragma once
// "Packet definition": the form that creates or changes one packet definition. The blocks
// stand in a table (added, removed and moved with the buttons beside it); the selected block
// is edited in the fields below the table, which offer only what its type uses. A sample in
// hex is decoded into a tree at every change, so the effect of an edit shows at once. While
// the definition is invalid the reasons are listed and Save is disabled.
//
// The dialog edits a copy: the caller reads GetDefinition() after the dialog is accepted.
// Runs that hold packets of other definitions find them in the set given to the dialog
// (which must outlive it).
#include <QDialog>
#include <QString>
#include <QStringList>

#include "protocol/TPacketDefinition.h"
#include "protocol/TPacketDefinitionSet.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class TStatusLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
struct TDecodedField;

class TPacketDefinitionDialog : public QDialog {
  Q_OBJECT

public:
  /// `others`: the definitions nested runs may name (the definition edited is looked up
  /// among them too, under its own name, only as it is being edited). Null: none.
  explicit TPacketDefinitionDialog(QWidget* parent = nullptr, const TPacketDefinitionSet* others = nullptr);

  void vSetDefinition(const TPacketDefinition& definition);
  const TPacketDefinition& GetDefinition() const { return _definition; }
  /// The sample decoded under the form, as hex digits (blanks and backslashes allowed).
  void vSetSample(const QString& hex);

  /// What is wrong with the definition, one reason a line; empty when it can be saved.
  QString strGetProblemText() const;
  /// The decode of the sample as shown: the failure line, or empty when it decoded.
  QString strGetDecodeText() const;
  /// Selects the block at `row` in the table and in the fields.
  void vSelectBlock(int row);

public slots:
  void accept() override;

private:
  void vAddBlock();
  void vRemoveBlock();
  void vMoveBlock(int step);
  void vFillTable();
  void vFillRow(int row);
  /// Shows the selected block in the fields (or clears and disables them).
  void vShowBlock();
  /// Takes the fields into the selected block.
  void vTakeBlock();
  void vEnableFields();
  /// Validates and decodes again, and updates everything that shows it.
  void vRefresh();
  void vAddFieldItems(QTreeWidgetItem* parent, const std::vector<TDecodedField>& fields, const QString& path,
                      const QString& failed);
  int iCurrentRow() const;

  const TPacketDefinitionSet* _others;
  TPacketDefinition _definition;
  /// True while the fields are filled from the definition, so their signals are not edits.
  bool _b_loading = false;
  QString _decode_text;
  /// Texts of the selected block's fields that do not read (a choice list half typed).
  QStringList _input_errors;

  QLineEdit* _name = nullptr;
  QLineEdit* _description = nullptr;
  QTableWidget* _table = nullptr;
  QPushButton* _add = nullptr;
  QPushButton* _remove = nullptr;
  QPushButton* _up = nullptr;
  QPushButton* _down = nullptr;
  QLineEdit* _block_name = nullptr;
  QComboBox* _type = nullptr;
  QComboBox* _order = nullptr;
  QComboBox* _size = nullptr;
  QSpinBox* _length = nullptr;
  QComboBox* _format = nullptr;
  QLineEdit* _choices = nullptr;
  QLineEdit* _target = nullptr;
  QLineEdit* _crc_first = nullptr;
  QLineEdit* _crc_last = nullptr;
  QLineEdit* _crc_init = nullptr;
  QLineEdit* _crc_xorout = nullptr;
  QCheckBox* _crc_refin = nullptr;
  QCheckBox* _crc_refout = nullptr;
  QLineEdit* _decode_as = nullptr;
  QLineEdit* _select_by = nullptr;
  QLineEdit* _cases = nullptr;
  QLineEdit* _sample = nullptr;
  QTreeWidget* _tree = nullptr;
  TStatusLabel* _problems = nullptr;
  QDialogButtonBox* _buttons = nullptr;
};
