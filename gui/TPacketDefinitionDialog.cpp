// The packet definition form. The definition is the one state: every edit of a field goes
// into it at once and the table, the problem list and the decoded sample are rebuilt from
// it, so what is shown can never drift from what Save would return.
#include "gui/TPacketDefinitionDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "gui/FormRows.h"
#include "gui/TStatusLabel.h"
#include "protocol/TPacketDecoder.h"
#include "protocol/TPacketValidator.h"

namespace {

// The red used both for the problem list and for whatever the decoded sample flags as failed, so
// the two read as one warning.
const QColor kFailColour(0xc6, 0x28, 0x28);

// Converts between the definition's String and Qt's QString through std::string; S is the reverse
// of Q.
QString Q(const String& text) { return QString::fromStdString(text); }
String S(const QString& text) { return text.toStdString(); }

// Upper-case hex after "0x", padded with zeros to `digits`: 10 with 2 digits gives "0x0A". A
// longer value is not cut, so 0x1234 with 2 digits stays "0x1234".
QString strHex(Uint32 value, int digits) {
  return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// Writes choices in the form bParseChoices reads, so a list shown in a field parses back
// unchanged. For example, {1, "one"} and {2, "two"} in hex give "0x01=one, 0x02=two".
QString strChoicesText(const std::vector<TPacketChoice>& choices, bool hex) {
  QStringList parts;
  for (const auto& c : choices)
    parts << (hex ? strHex(c.u32Value, 2) : QString::number(c.u32Value)) + QLatin1Char('=') + Q(c.strName);
  return parts.join(QStringLiteral(", "));
}

/// "1=one, 0x2=two": false with `error` at the first part that is not VALUE=NAME.
bool bParseChoices(const QString& text, std::vector<TPacketChoice>& choices, QString& error) {
  // The list is cleared first, so on failure the caller gets a partial list and must keep its own
  // old value.
  choices.clear();
  // Empty parts are skipped: "" and ", ," give an empty list and succeed.
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString item = part.trimmed();
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    Uint32 value = 0;
    // An index of -1 (no '=') or 0 (nothing before it) is an error, as is a value
    // bParsePacketNumber rejects. The name after '=' may be empty.
    if (equals <= 0 || !bParsePacketNumber(S(item.left(equals).trimmed()), value)) {
      error = QStringLiteral("\"%1\" is not VALUE=NAME").arg(item);
      return false;
    }
    choices.push_back({value, S(item.mid(equals + 1).trimmed())});
  }
  return true;
}

/// Hex digits in pairs; blanks, backslashes and a "0x" before a pair are skipped.
bool bParseHex(const QString& text, String& bytes, QString& error) {
  bytes.clear();
  QString cleaned = text;
  // Every "0x" is turned into a blank wherever it stands, before the digits are paired. So "0x0B"
  // and "0B" both give one byte, and "10x2" reads as "12".
  cleaned.replace(QStringLiteral("0x"), QStringLiteral(" ")).replace(QStringLiteral("0X"), QStringLiteral(" "));
  QString digits;
  for (const QChar c : cleaned) {
    if (c.isSpace() || c == QLatin1Char('\\')) continue;
    if (!QStringLiteral("0123456789abcdefABCDEF").contains(c)) {
      error = QStringLiteral("\"%1\" is not a hex digit").arg(c);
      return false;
    }
    digits += c;
  }
  // Pairs are taken from the joined digits, so blanks need not fall between bytes: "020B 00" and
  // "02 0B00" give the same three bytes.
  if (digits.size() % 2 != 0) {
    error = QStringLiteral("an odd number of hex digits");
    return false;
  }
  // Each pair is 0..255 and becomes one char of the byte string.
  for (qsizetype i = 0; i < digits.size(); i += 2) bytes += static_cast<char>(digits.mid(i, 2).toUInt(nullptr, 16));
  return true;
}

QString strSizeText(const TPacketBlock& block) {
  // A number block shows its width whatever its run size holds. Only runs go by tdSize.
  if (block.bIsNumber()) return QStringLiteral("%1 B").arg(block.u32NumberWidth());
  switch (block.tdSize) {
    case TdRunSize::FIXED:
      return QStringLiteral("%1 B").arg(block.u32Length);
    case TdRunSize::PREFIXED:
      return QStringLiteral("prefix %1 B").arg(block.u32Length);
    case TdRunSize::FIELD:
      return QStringLiteral("by field");
    case TdRunSize::REST:
      return QStringLiteral("to the end");
  }
  // Reached only for a tdSize outside the named cases.
  return QString();
}

QString strDetailText(const TPacketBlock& block) {
  switch (block.tdType) {
    case TdBlockType::CHOICE:
      // Choices are shown in hex only when the block's format is hex, matching what vShowBlock
      // puts in the field.
      return strChoicesText(block.Choices, block.tdFormat == TdNumberFormat::HEX);
    case TdBlockType::LENGTH:
      return QStringLiteral("length of %1").arg(Q(block.strTarget));
    case TdBlockType::CRC16:
      return QStringLiteral("CRC of %1 .. %2, init %3%4%5, xorout %6")
          .arg(Q(block.strCrcFirst), Q(block.strCrcLast), strHex(block.Crc.u16Init, 4),
               block.Crc.bRefIn ? QStringLiteral(", refin") : QString(),
               block.Crc.bRefOut ? QStringLiteral(", refout") : QString(), strHex(block.Crc.u16XorOut, 4));
    case TdBlockType::BYTES:
      // A run that names a definition shows that alone, even if it also has a selecting field.
      if (!block.strDecodeAs.empty()) return QStringLiteral("a %1 packet").arg(Q(block.strDecodeAs));
      if (!block.strSelectBy.empty())
        return QStringLiteral("picked by %1: %2").arg(Q(block.strSelectBy), strChoicesText(block.Cases, true));
      // A plain run and the plain number and text types have no detail text.
      break;
    case TdBlockType::U8:
    case TdBlockType::U16:
    case TdBlockType::U32:
    case TdBlockType::TEXT:
      break;
  }
  return QString();
}

// Line edits without a parent; the layouts they are added to give them to the dialog.
QLineEdit* pMakeLine(const QString& placeholder) {
  auto* line = new QLineEdit;
  line->setPlaceholderText(placeholder);
  return line;
}

}  // namespace

// `others` is the set of definitions that nested runs and cases may name. It may be null, and then
// every such name is reported as missing.
TPacketDefinitionDialog::TPacketDefinitionDialog(QWidget* parent, const TPacketDefinitionSet* others)
    : QDialog(parent), _others(others) {
  setWindowTitle(tr("Packet definition"));

  // The widgets are built first. Their signals are connected only after all of them exist, and the
  // first definition is loaded last.
  _name = pMakeLine(tr("a name without blanks at either end"));
  _description = pMakeLine(tr("what the packet is, for people"));
  auto* head = new QFormLayout;
  pAddFormRow(head, tr("&Name:"), _name);
  pAddFormRow(head, tr("&Description:"), _description);

  // The blocks: a table, and the buttons that change it.
  _table = new QTableWidget(0, 4);
  _table->setObjectName(QStringLiteral("blocks"));
  _table->setAccessibleName(tr("Blocks"));
  _table->setHorizontalHeaderLabels({tr("Name"), tr("Type"), tr("Size"), tr("Details")});
  _table->setSelectionBehavior(QAbstractItemView::SelectRows);
  _table->setSelectionMode(QAbstractItemView::SingleSelection);
  // The table is read-only; a block is edited through the fields below it, and vFillRow writes
  // their result back.
  _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _table->horizontalHeader()->setStretchLastSection(true);
  _table->verticalHeader()->setVisible(false);
  // The table is kept at least six rows high.
  _table->setMinimumHeight(_table->verticalHeader()->defaultSectionSize() * 6);
  _add = new QPushButton(tr("&Add block"));
  _remove = new QPushButton(tr("&Remove block"));
  _up = new QPushButton(tr("Move &up"));
  _down = new QPushButton(tr("Move do&wn"));
  auto* table_buttons = new QVBoxLayout;
  // Buttons are not auto-default, so Return in a field does not add or move a block.
  for (QPushButton* button : {_add, _remove, _up, _down}) {
    button->setAutoDefault(false);
    QString name = button->text();
    // The accessible name drops the mnemonic marker: "Move do&wn" becomes "Move down".
    button->setAccessibleName(name.remove(QLatin1Char('&')));
    table_buttons->addWidget(button);
  }
  table_buttons->addStretch();
  auto* blocks_box = new QGroupBox(tr("Blocks"));
  auto* blocks_layout = new QHBoxLayout(blocks_box);
  blocks_layout->addWidget(_table, 1);
  blocks_layout->addLayout(table_buttons);

  // The selected block's fields; each is enabled only where the block's type uses it.
  _block_name = pMakeLine(tr("unique in the definition"));
  _type = new QComboBox;
  for (TdBlockType type : {TdBlockType::U8, TdBlockType::U16, TdBlockType::U32, TdBlockType::BYTES, TdBlockType::TEXT,
                           TdBlockType::CHOICE, TdBlockType::LENGTH, TdBlockType::CRC16})
    _type->addItem(Q(strBlockTypeName(type)), static_cast<int>(type));
  _order = new QComboBox;
  _order->addItem(tr("big-endian"), static_cast<int>(TdByteOrder::BIG));
  _order->addItem(tr("little-endian"), static_cast<int>(TdByteOrder::LITTLE));
  _size = new QComboBox;
  _size->addItem(tr("fixed"), static_cast<int>(TdRunSize::FIXED));
  _size->addItem(tr("length prefix"), static_cast<int>(TdRunSize::PREFIXED));
  _size->addItem(tr("from a length field"), static_cast<int>(TdRunSize::FIELD));
  _size->addItem(tr("to the end"), static_cast<int>(TdRunSize::REST));
  _length = new QSpinBox;
  // One spin box holds two meanings: the byte count of a fixed run, or the width of a number,
  // choice, length field or prefix. vEnableFields decides when it is live.
  _length->setRange(0, static_cast<int>(kPacketMaxRunLength));
  _length->setToolTip(tr("Bytes of a fixed run; width in bytes (1, 2 or 4) of a choice, a length field or a prefix"));
  _format = new QComboBox;
  _format->addItem(tr("decimal"), static_cast<int>(TdNumberFormat::DECIMAL));
  _format->addItem(tr("hexadecimal"), static_cast<int>(TdNumberFormat::HEX));
  _format->addItem(tr("NMS ID"), static_cast<int>(TdNumberFormat::NMS_ID));
  _choices = pMakeLine(tr("1=first, 0x02=second"));
  _target = pMakeLine(tr("the later run it gives the length of"));
  _crc_first = pMakeLine(tr("first block covered"));
  _crc_last = pMakeLine(tr("last block covered"));
  _crc_init = pMakeLine(QStringLiteral("0xFFFF"));
  _crc_xorout = pMakeLine(QStringLiteral("0x0000"));
  _crc_refin = new QCheckBox(tr("Reflect &input bytes"));
  _crc_refout = new QCheckBox(tr("Reflect &output"));
  _crc_refin->setAccessibleName(tr("Reflect input bytes"));
  _crc_refout->setAccessibleName(tr("Reflect output"));
  _decode_as = pMakeLine(tr("a definition the run holds"));
  _select_by = pMakeLine(tr("an earlier number that picks the definition"));
  _cases = pMakeLine(tr("0x3A=Request, 0x4D=Answer"));

  auto* block_box = new QGroupBox(tr("Selected block"));
  auto* left = new QFormLayout;
  pAddFormRow(left, tr("Block na&me:"), _block_name);
  pAddFormRow(left, tr("&Type:"), _type);
  pAddFormRow(left, tr("Byte &order:"), _order);
  pAddFormRow(left, tr("Si&ze:"), _size);
  pAddFormRow(left, tr("&Length / width:"), _length);
  pAddFormRow(left, tr("&Format:"), _format);
  pAddFormRow(left, tr("&Choices:"), _choices);
  pAddFormRow(left, tr("Length &of:"), _target);
  auto* right = new QFormLayout;
  pAddFormRow(right, tr("CRC from:"), _crc_first);
  pAddFormRow(right, tr("CRC to:"), _crc_last);
  pAddFormRow(right, tr("CRC init:"), _crc_init);
  pAddFormRow(right, tr("CRC xorout:"), _crc_xorout);
  right->addRow(QString(), _crc_refin);
  right->addRow(QString(), _crc_refout);
  pAddFormRow(right, tr("Holds a packet of:"), _decode_as);
  pAddFormRow(right, tr("Packet picked by:"), _select_by);
  pAddFormRow(right, tr("Cases:"), _cases);
  auto* block_layout = new QHBoxLayout(block_box);
  block_layout->addLayout(left, 1);
  block_layout->addLayout(right, 1);

  // The sample and its decode.
  _sample = pMakeLine(tr("hex bytes, e.g. 02 00 0B 00 ..."));
  _sample->setObjectName(QStringLiteral("sample"));
  _tree = new QTreeWidget;
  _tree->setObjectName(QStringLiteral("decode"));
  _tree->setAccessibleName(tr("Decoded sample"));
  _tree->setHeaderLabels({tr("Field"), tr("Value"), tr("Offset"), tr("Length")});
  _tree->setUniformRowHeights(true);
  _tree->header()->setStretchLastSection(false);
  _tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  _tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  _tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  _tree->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
  auto* sample_box = new QGroupBox(tr("Sample"));
  auto* sample_layout = new QVBoxLayout(sample_box);
  auto* sample_form = new QFormLayout;
  pAddFormRow(sample_form, tr("Sample (&hex):"), _sample);
  sample_layout->addLayout(sample_form);
  sample_layout->addWidget(_tree, 1);

  _problems = new TStatusLabel(tr("Problems"), QStringLiteral("problems"));
  _problems->setWordWrap(true);
  _problems->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPalette palette = _problems->palette();
  palette.setColor(QPalette::WindowText, kFailColour);
  _problems->setPalette(palette);

  // Save is enabled and disabled by vRefresh according to the problem list.
  _buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  connect(_buttons, &QDialogButtonBox::accepted, this, &TPacketDefinitionDialog::accept);
  connect(_buttons, &QDialogButtonBox::rejected, this, &TPacketDefinitionDialog::reject);

  auto* upper = new QWidget;
  auto* upper_layout = new QVBoxLayout(upper);
  upper_layout->setContentsMargins(0, 0, 0, 0);
  upper_layout->addWidget(blocks_box, 1);
  upper_layout->addWidget(block_box);
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->addWidget(upper);
  splitter->addWidget(sample_box);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(splitter, 1);
  layout->addWidget(_problems);
  layout->addWidget(_buttons);
  resize(960, 900);

  // A name change refreshes the problems because the self-reference check compares block
  // references with the definition's own name.
  connect(_name, &QLineEdit::textChanged, this, [this](const QString& text) {
    // _b_loading is set while vSetDefinition fills the fields, so the fill neither writes back nor
    // refreshes.
    if (_b_loading) return;
    _definition.strName = S(text);
    vRefresh();
  });
  connect(_description, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The description takes part in no check, so it is stored without a refresh.
    if (!_b_loading) _definition.strDescription = S(text);
  });
  connect(_table, &QTableWidget::itemSelectionChanged, this, &TPacketDefinitionDialog::vShowBlock);
  connect(_add, &QPushButton::clicked, this, &TPacketDefinitionDialog::vAddBlock);
  connect(_remove, &QPushButton::clicked, this, &TPacketDefinitionDialog::vRemoveBlock);
  connect(_up, &QPushButton::clicked, this, [this] { vMoveBlock(-1); });
  connect(_down, &QPushButton::clicked, this, [this] { vMoveBlock(1); });
  // Every block field feeds vTakeBlock, which reads all of them back into the selected block at
  // once.
  for (QLineEdit* line :
       {_block_name, _choices, _target, _crc_first, _crc_last, _crc_init, _crc_xorout, _decode_as, _select_by, _cases})
    connect(line, &QLineEdit::textChanged, this, &TPacketDefinitionDialog::vTakeBlock);
  for (QComboBox* combo : {_type, _order, _size, _format})
    connect(combo, &QComboBox::currentIndexChanged, this, &TPacketDefinitionDialog::vTakeBlock);
  connect(_length, &QSpinBox::valueChanged, this, &TPacketDefinitionDialog::vTakeBlock);
  connect(_crc_refin, &QCheckBox::toggled, this, &TPacketDefinitionDialog::vTakeBlock);
  connect(_crc_refout, &QCheckBox::toggled, this, &TPacketDefinitionDialog::vTakeBlock);
  // Editing the sample changes only the decode, but vRefresh rebuilds the problem list as well.
  connect(_sample, &QLineEdit::textChanged, this, &TPacketDefinitionDialog::vRefresh);

  // Loading a fresh definition through vSetDefinition brings the fields, table and buttons into
  // the same state any other load would.
  TPacketDefinition fresh;
  fresh.strName = "NewPacket";
  vSetDefinition(fresh);
}

void TPacketDefinitionDialog::vSetDefinition(const TPacketDefinition& definition) {
  // The stored copy is set before the fields, so the name edit's guarded handler cannot overwrite
  // it.
  _definition = definition;
  _b_loading = true;
  _name->setText(Q(definition.strName));
  _description->setText(Q(definition.strDescription));
  _b_loading = false;
  vFillTable();
  // The first block is selected when there is one; -1 clears the selection and disables the block
  // fields.
  vSelectBlock(_definition.Blocks.empty() ? -1 : 0);
  vRefresh();
}

void TPacketDefinitionDialog::vSetSample(const QString& hex) { _sample->setText(hex); }

QString TPacketDefinitionDialog::strGetProblemText() const { return _problems->text(); }

QString TPacketDefinitionDialog::strGetDecodeText() const { return _decode_text; }

int TPacketDefinitionDialog::iCurrentRow() const {
  // Selection is single-row, so at most one row comes back; -1 means none.
  const auto rows = _table->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void TPacketDefinitionDialog::vSelectBlock(int row) {
  // Any row out of range, including -1 on an empty table, clears the selection.
  if (row < 0 || row >= _table->rowCount()) {
    _table->clearSelection();
    vShowBlock();
    return;
  }
  _table->selectRow(row);
  _table->setCurrentCell(row, 0);
  // vShowBlock is called directly, so the fields follow even when the selection did not change and
  // no signal came.
  vShowBlock();
}

void TPacketDefinitionDialog::vFillTable() {
  // setRowCount keeps the items of surviving rows, and vFillRow reuses them rather than making new
  // ones.
  _table->setRowCount(static_cast<int>(_definition.Blocks.size()));
  for (int row = 0; row < _table->rowCount(); ++row) vFillRow(row);
  _table->resizeColumnsToContents();
  // The stretch of the last column is set again after the columns are fitted to their contents.
  _table->horizontalHeader()->setStretchLastSection(true);
}

void TPacketDefinitionDialog::vFillRow(int row) {
  const TPacketBlock& block = _definition.Blocks[static_cast<std::size_t>(row)];
  const QString texts[] = {Q(block.strName), Q(strBlockTypeName(block.tdType)), strSizeText(block),
                           strDetailText(block)};
  for (int column = 0; column < 4; ++column) {
    QTableWidgetItem* item = _table->item(row, column);
    if (!item) {
      item = new QTableWidgetItem;
      _table->setItem(row, column, item);
    }
    item->setText(texts[column]);
    // The tooltip repeats the text, so a long detail cut off by the column can still be read.
    item->setToolTip(texts[column]);
  }
}

void TPacketDefinitionDialog::vAddBlock() {
  // A new block goes after the selected one (at the end when none is), with a name that is
  // not taken yet, so that adding a block never makes the definition invalid by itself.
  const int row = iCurrentRow() < 0 ? static_cast<int>(_definition.Blocks.size()) : iCurrentRow() + 1;
  TPacketBlock block;
  // The search starts at count + 1: with three blocks it tries "Field4", then "Field5" if that is
  // taken, and so on until a name is free.
  for (std::size_t n = _definition.Blocks.size() + 1;; ++n) {
    block.strName = "Field" + std::to_string(n);
    if (!_definition.pFindBlock(block.strName)) break;
  }
  _definition.Blocks.insert(_definition.Blocks.begin() + row, block);
  vFillTable();
  vSelectBlock(row);
  vRefresh();
  // The new name is selected for typing over.
  _block_name->setFocus();
  _block_name->selectAll();
}

void TPacketDefinitionDialog::vRemoveBlock() {
  const int row = iCurrentRow();
  if (row < 0) return;
  _definition.Blocks.erase(_definition.Blocks.begin() + row);
  vFillTable();
  // The same row index is selected again, or the new last row. Removing row 2 of three selects row
  // 1. Removing the only block gives min(0, -1) = -1, which clears the selection.
  vSelectBlock(std::min(row, _table->rowCount() - 1));
  vRefresh();
}

void TPacketDefinitionDialog::vMoveBlock(int step) {
  const int row = iCurrentRow();
  const int to = row + step;
  // The Up and Down buttons are already disabled at the ends; this guard keeps a call through the
  // lambdas from going out of range.
  if (row < 0 || to < 0 || to >= _table->rowCount()) return;
  std::swap(_definition.Blocks[static_cast<std::size_t>(row)], _definition.Blocks[static_cast<std::size_t>(to)]);
  // Only the two swapped rows change, so only they are refilled.
  vFillRow(row);
  vFillRow(to);
  vSelectBlock(to);
  vRefresh();
}

void TPacketDefinitionDialog::vShowBlock() {
  const int row = iCurrentRow();
  const bool has = row >= 0;
  // A copy, and a default block when none is selected, so the fields clear to defaults without
  // touching the definition.
  const TPacketBlock block = has ? _definition.Blocks[static_cast<std::size_t>(row)] : TPacketBlock();
  // Without the flag, each setText and setCurrentIndex below would call vTakeBlock and write
  // half-shown fields back into the block.
  _b_loading = true;
  _block_name->setText(Q(block.strName));
  _type->setCurrentIndex(_type->findData(static_cast<int>(block.tdType)));
  _order->setCurrentIndex(_order->findData(static_cast<int>(block.tdOrder)));
  _size->setCurrentIndex(_size->findData(static_cast<int>(block.tdSize)));
  _length->setValue(static_cast<int>(block.u32Length));
  _format->setCurrentIndex(_format->findData(static_cast<int>(block.tdFormat)));
  _choices->setText(strChoicesText(block.Choices, block.tdFormat == TdNumberFormat::HEX));
  _target->setText(Q(block.strTarget));
  _crc_first->setText(Q(block.strCrcFirst));
  _crc_last->setText(Q(block.strCrcLast));
  _crc_init->setText(strHex(block.Crc.u16Init, 4));
  _crc_xorout->setText(strHex(block.Crc.u16XorOut, 4));
  _crc_refin->setChecked(block.Crc.bRefIn);
  _crc_refout->setChecked(block.Crc.bRefOut);
  _decode_as->setText(Q(block.strDecodeAs));
  _select_by->setText(Q(block.strSelectBy));
  _cases->setText(strChoicesText(block.Cases, true));
  _b_loading = false;
  // The fields now show the block as it is: nothing half typed is left over.
  _input_errors.clear();
  _remove->setEnabled(has);
  _up->setEnabled(has && row > 0);
  // Down is enabled only when a row follows the selected one.
  _down->setEnabled(has && row + 1 < _table->rowCount());
  vEnableFields();
  vRefresh();
}

void TPacketDefinitionDialog::vEnableFields() {
  const int row = iCurrentRow();
  const bool has = row >= 0;
  // The enabling follows the block as stored, which vTakeBlock has just updated, not the widgets
  // alone.
  const TPacketBlock block = has ? _definition.Blocks[static_cast<std::size_t>(row)] : TPacketBlock();
  const bool run = has && block.bIsRun();
  const bool number = has && block.bIsNumber();
  const bool prefixed = run && block.tdSize == TdRunSize::PREFIXED;
  const TdBlockType type = block.tdType;
  _block_name->setEnabled(has);
  _type->setEnabled(has);
  // Byte order matters only for numbers wider than one byte and for a run's length prefix.
  _order->setEnabled((number && type != TdBlockType::U8) || prefixed);
  _size->setEnabled(run);
  // The spin box is live for a choice or length width, and for a fixed length or a prefix width of
  // a run. It is off for a run sized by a field or running to the end.
  _length->setEnabled((has && (type == TdBlockType::CHOICE || type == TdBlockType::LENGTH)) ||
                      (run && (block.tdSize == TdRunSize::FIXED || prefixed)));
  // A CRC16 block never gets the format field, even where it counts as a number.
  _format->setEnabled(number && type != TdBlockType::CRC16);
  _choices->setEnabled(has && type == TdBlockType::CHOICE);
  _target->setEnabled(has && type == TdBlockType::LENGTH);
  const bool crc = has && type == TdBlockType::CRC16;
  for (QWidget* widget :
       {static_cast<QWidget*>(_crc_first), static_cast<QWidget*>(_crc_last), static_cast<QWidget*>(_crc_init),
        static_cast<QWidget*>(_crc_xorout), static_cast<QWidget*>(_crc_refin), static_cast<QWidget*>(_crc_refout)})
    widget->setEnabled(crc);
  const bool bytes = has && type == TdBlockType::BYTES;
  _decode_as->setEnabled(bytes);
  _select_by->setEnabled(bytes);
  _cases->setEnabled(bytes);
}

void TPacketDefinitionDialog::vTakeBlock() {
  const int row = iCurrentRow();
  // Loading writes into the fields must not flow back, and with no row selected there is no block
  // to write to.
  if (_b_loading || row < 0) return;
  TPacketBlock& block = _definition.Blocks[static_cast<std::size_t>(row)];
  const TdBlockType old_type = block.tdType;
  // All fields are read, the disabled ones too, so a block keeps values its current type does not
  // use.
  block.strName = S(_block_name->text());
  block.tdType = static_cast<TdBlockType>(_type->currentData().toInt());
  block.tdOrder = static_cast<TdByteOrder>(_order->currentData().toInt());
  block.tdSize = static_cast<TdRunSize>(_size->currentData().toInt());
  block.u32Length = static_cast<Uint32>(_length->value());
  block.tdFormat = static_cast<TdNumberFormat>(_format->currentData().toInt());
  block.strTarget = S(_target->text());
  block.strCrcFirst = S(_crc_first->text());
  block.strCrcLast = S(_crc_last->text());
  block.Crc.bRefIn = _crc_refin->isChecked();
  block.Crc.bRefOut = _crc_refout->isChecked();
  block.strDecodeAs = S(_decode_as->text());
  block.strSelectBy = S(_select_by->text());
  // Texts that do not read yet (a choice list being typed) keep the block's last good
  // value and are listed as problems until they read, so Save stays disabled meanwhile.
  _input_errors.clear();
  QString error;
  std::vector<TPacketChoice> parsed;
  // `parsed` is reused for the cases; bParseChoices clears it at its start.
  if (bParseChoices(_choices->text(), parsed, error))
    block.Choices = parsed;
  else
    _input_errors << tr("Choices: %1").arg(error);
  if (bParseChoices(_cases->text(), parsed, error))
    block.Cases = parsed;
  else
    _input_errors << tr("Cases: %1").arg(error);
  const std::tuple<QLineEdit*, Uint16*, QString> crc_fields[] = {{_crc_init, &block.Crc.u16Init, tr("CRC init")},
                                                                 {_crc_xorout, &block.Crc.u16XorOut, tr("CRC xorout")}};
  for (const auto& [line, value, label] : crc_fields) {
    Uint32 number = 0;
    // The value must parse and fit 16 bits: 0xFFFF is taken, 0x10000 is listed as a problem and
    // the old value kept.
    if (bParsePacketNumber(S(line->text().trimmed()), number) && number <= 0xFFFF)
      *value = static_cast<Uint16>(number);
    else
      _input_errors << tr("%1: \"%2\" is not a 16-bit number (0x1D0F or 7439)").arg(label, line->text());
  }
  // A block that becomes a choice or a length field starts with a width it can have.
  if (old_type != block.tdType && (block.tdType == TdBlockType::CHOICE || block.tdType == TdBlockType::LENGTH) &&
      block.u32Length != 1 && block.u32Length != 2 && block.u32Length != 4) {
    block.u32Length = 1;
    // The spin box is set under the loading flag, so this write does not call vTakeBlock again.
    _b_loading = true;
    _length->setValue(1);
    _b_loading = false;
  }
  // The row is refilled from the block, so a rename or type change shows in the table at once.
  vFillRow(row);
  vEnableFields();
  vRefresh();
}

void TPacketDefinitionDialog::vRefresh() {
  // What is wrong: the definition's own faults, then references the other definitions do
  // not satisfy, then texts in the fields that do not read.
  QStringList problems;
  for (const auto& problem : TPacketValidator::Check(_definition)) {
    const QString where = problem.strBlock.empty() ? QString() : Q(problem.strBlock) + QStringLiteral(": ");
    problems << where + Q(problem.strReason);
  }
  // References go through the other definitions. A run naming a definition and each case name must
  // both be found there, and none may be this definition's own name.
  for (const auto& block : _definition.Blocks) {
    std::vector<String> names;
    if (!block.strDecodeAs.empty()) names.push_back(block.strDecodeAs);
    for (const auto& c : block.Cases) names.push_back(c.strName);
    for (const auto& name : names)
      if (name == _definition.strName)
        problems << tr("%1: a packet cannot hold a packet of its own definition").arg(Q(block.strName));
      else if (!_others || !_others->pFind(name))
        problems << tr("%1: no definition is named \"%2\"").arg(Q(block.strName), Q(name));
  }
  // Input errors come last. They are kept from the last vTakeBlock until vShowBlock clears them.
  problems << _input_errors;
  _problems->vSetStatus(problems.join(QLatin1Char('\n')));
  _problems->setVisible(!problems.isEmpty());
  // Save is enabled only with no problem of any of the three kinds, which accept checks again.
  _buttons->button(QDialogButtonBox::Save)->setEnabled(problems.isEmpty());

  _tree->clear();
  _decode_text.clear();
  String bytes;
  QString error;
  // A sample that does not read shows its reason in the tree instead of a decode. An empty sample
  // shows nothing at all.
  if (!bParseHex(_sample->text(), bytes, error)) {
    _decode_text = tr("Sample: %1").arg(error);
  } else if (!bytes.empty()) {
    // A local empty set stands in when no other definitions were given, so the decoder always gets
    // a set to look names up in.
    static const TPacketDefinitionSet none;
    const TPacketDecodeResult result = TPacketDecoder(_others ? *_others : none).Decode(_definition, bytes);
    // The fields decoded before a failure are shown too, and the failed block is marked red by its
    // dotted path.
    vAddFieldItems(_tree->invisibleRootItem(), result.Fields, QString(), Q(result.strFailedBlock));
    // When the decoder rejects this definition as a whole, the tree points to the problem list
    // instead of repeating its reasons.
    if (result.tdFailure == TdDecodeFailure::INVALID_DEFINITION && result.strFailedBlock == _definition.strName)
      _decode_text = tr("the definition is not valid (see below)");
    else if (!result.bOk())
      _decode_text = Q(result.strGetFailureText());
  }
  if (!_decode_text.isEmpty()) {
    auto* item = new QTreeWidgetItem(_tree, {tr("Not decoded: %1").arg(_decode_text)});
    item->setFirstColumnSpanned(true);
    item->setForeground(0, kFailColour);
  }
  _tree->expandAll();
}

void TPacketDefinitionDialog::vAddFieldItems(QTreeWidgetItem* parent, const std::vector<TDecodedField>& fields,
                                             const QString& path, const QString& failed) {
  for (const auto& field : fields) {
    const QString name = Q(field.strName);
    // Nested fields are named by their dotted path, such as "Header.Length", which is the form the
    // failed block is matched against.
    const QString field_path = path.isEmpty() ? name : path + QLatin1Char('.') + name;
    const QString value =
        field.strDefinition.empty() ? Q(field.strGetValueText()) : tr("%1 packet").arg(Q(field.strDefinition));
    auto* item =
        new QTreeWidgetItem(parent, {name, value, QString::number(field.u32Offset), QString::number(field.u32Length)});
    // What needs a look is red: the block where the decode failed, an unknown choice, a bad CRC.
    if (field_path == failed || field.bUnknownChoice || (field.tdType == TdBlockType::CRC16 && !field.bCrcOk))
      for (int column = 0; column < 4; ++column) item->setForeground(column, kFailColour);
    // Children are added under their field with the longer path, so nesting in the tree follows
    // the decode.
    vAddFieldItems(item, field.Children, field_path, failed);
  }
}

void TPacketDefinitionDialog::accept() {
  // Save is disabled while anything is wrong; Return in a field reaches here as well.
  if (!_buttons->button(QDialogButtonBox::Save)->isEnabled()) return;
  QDialog::accept();
}
