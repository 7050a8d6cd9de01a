// The port settings form. Every field has a visible label that is its buddy and the same
// text as its accessible name (a combo box would otherwise be announced by its value), and
// the tab order follows the form from top to bottom.
#include "gui/TPortSetupDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "comm/TLineSettings.h"
#include "gui/FormRows.h"
#include "gui/TStatusLabel.h"

namespace {

// Result colours readable on light and dark window backgrounds.
const QColor kOkColour(0x1b, 0x7f, 0x37);
const QColor kFailColour(0xc6, 0x28, 0x28);

// Builds a spin box limited to [low, high] with an optional unit suffix; accelerated stepping
// speeds up the count while an arrow is held.
QSpinBox* pMakeSpin(int low, int high, const QString& suffix = QString()) {
  auto* spin = new QSpinBox;
  spin->setRange(low, high);
  spin->setSuffix(suffix);
  spin->setAccelerated(true);
  return spin;
}

// Selects the item whose data equals `value`; when no item carries it, `fallbackIndex` is selected
// instead, and a fallback of -1 leaves the combo with no selection.
void vSelectData(QComboBox* combo, const QVariant& value, int fallbackIndex) {
  const int index = combo->findData(value);
  combo->setCurrentIndex(index >= 0 ? index : fallbackIndex);
}

}  // namespace

// The ports are listed before the default setup is applied, so the default port can match a listed
// entry by its path rather than stay as typed text.
TPortSetupDialog::TPortSetupDialog(QWidget* parent, TSerialPortCatalog catalog)
    : QDialog(parent), _catalog(std::move(catalog)) {
  setWindowTitle(tr("Port settings"));

  // Items show a port's label and carry its path as data; NoInsert keeps typed text out of the
  // list, so a typed port exists only as edit text, which strCurrentPort reads.
  _port = new QComboBox;
  _port->setEditable(true);
  _port->setInsertPolicy(QComboBox::NoInsert);
  _port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  _port->setMinimumContentsLength(34);
  _port->lineEdit()->setPlaceholderText(tr("/dev/ttyUSB0, tcp://host:port or rfc2217://host:port"));
  _port->setToolTip(tr("A port found on this computer, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT"));

  // Rates are stored as Uint32 variants, the same form in which vSetSetup looks them up with
  // findData.
  _baud = new QComboBox;
  for (const Uint32 value : TdLineSettings::GetRates())
    _baud->addItem(QString::number(value), QVariant::fromValue(value));
  _data_bits = new QComboBox;
  for (unsigned bits = TdLineSettings::kMinDataBits; bits <= TdLineSettings::kMaxDataBits; ++bits)
    _data_bits->addItem(QString::number(bits), bits);
  _parity = new QComboBox;
  // Marked for translation here, translated where they are shown.
  const std::pair<const char*, TdParityBits> parities[] = {{QT_TR_NOOP("None"), pbNoParity},
                                                           {QT_TR_NOOP("Even"), pbEven},
                                                           {QT_TR_NOOP("Odd"), pbOdd},
                                                           {QT_TR_NOOP("Mark"), pbMark},
                                                           {QT_TR_NOOP("Space"), pbSpace}};
  // tr() runs here on the marked names; the parity enum is stored as int and cast back in
  // tdGetSetup.
  for (const auto& [name, parity] : parities) _parity->addItem(tr(name), static_cast<int>(parity));
  _stop_bits = new QComboBox;
  // The data is the count of stop bits, not the enum; vSetSetup and tdGetSetup convert between
  // them.
  _stop_bits->addItem(QStringLiteral("1"), 1u);
  _stop_bits->addItem(QStringLiteral("2"), 2u);

  // Only what the frame carries: a larger destination or sub-unit would reach another station.
  _source = pMakeSpin(0, TdNmsTarget::kMaxSourceAddress);
  _destination = pMakeSpin(0, TdNmsTarget::kMaxDestinationAddress);
  _sub_unit = pMakeSpin(0, TdNmsTarget::kMaxSubUnit);
  _timeout = pMakeSpin(0, TdNmsTarget::kMaxTimeOut, tr(" s"));
  _retries = pMakeSpin(0, TdNmsTarget::kMaxRetries);

  auto* port_box = new QGroupBox(tr("Connection"));
  auto* port_form = new QFormLayout(port_box);
  pAddFormRow(port_form, tr("&Port:"), _port);
  pAddFormRow(port_form, tr("&Baud rate:"), _baud);
  pAddFormRow(port_form, tr("&Data bits:"), _data_bits);
  pAddFormRow(port_form, tr("Pa&rity:"), _parity);
  pAddFormRow(port_form, tr("&Stop bits:"), _stop_bits);

  auto* device_box = new QGroupBox(tr("Device"));
  auto* device_form = new QFormLayout(device_box);
  pAddFormRow(device_form, tr("S&ource address:"), _source);
  pAddFormRow(device_form, tr("Dest&ination address:"), _destination);
  pAddFormRow(device_form, tr("Sub-&unit:"), _sub_unit);
  pAddFormRow(device_form, tr("Ti&me-out:"), _timeout);
  pAddFormRow(device_form, tr("Retri&es:"), _retries);
  _timeout->setToolTip(tr("Seconds to wait for each answer"));
  _retries->setToolTip(tr("Extra attempts of an exchange that got no usable answer"));

  // One label column for both groups, so the fields line up.
  int label_width = 0;
  // First pass finds the widest label hint over both groups, second pass gives every label that
  // width; rows without a label widget are skipped.
  for (QFormLayout* form : {port_form, device_form})
    for (int row = 0; row < form->rowCount(); ++row)
      if (QWidget* label = form->itemAt(row, QFormLayout::LabelRole)->widget())
        label_width = std::max(label_width, label->sizeHint().width());
  for (QFormLayout* form : {port_form, device_form})
    for (int row = 0; row < form->rowCount(); ++row)
      if (QWidget* label = form->itemAt(row, QFormLayout::LabelRole)->widget()) label->setMinimumWidth(label_width);

  // Hidden until a message is shown; strGetResultText reports empty while it is hidden.
  _result = new TStatusLabel(tr("Test result"));
  _result->setWordWrap(true);
  _result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _result->setVisible(false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  _test = buttons->addButton(tr("&Test"), QDialogButtonBox::ActionRole);
  _test->setAccessibleName(tr("Test"));
  _test->setAccessibleDescription(tr("Opens the port and asks the device for its largest block size"));
  // Without this, Enter in a field could press Test; Ok stays the button Enter activates.
  _test->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(_test, &QPushButton::clicked, this, &TPortSetupDialog::vOnTest);
  // Ok goes through the overridden accept, which refuses to close while the port does not check.
  connect(buttons, &QDialogButtonBox::accepted, this, &TPortSetupDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TPortSetupDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(port_box);
  layout->addWidget(device_box);
  layout->addWidget(_result);
  layout->addWidget(buttons);
  // Lets the dialog grow when the result line appears or wraps.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  QWidget* order[] = {_port,
                      _baud,
                      _data_bits,
                      _parity,
                      _stop_bits,
                      _source,
                      _destination,
                      _sub_unit,
                      _timeout,
                      _retries,
                      _result,
                      _test,
                      buttons->button(QDialogButtonBox::Ok),
                      buttons->button(QDialogButtonBox::Cancel)};
  // Chains consecutive pairs, so focus moves through the array in its order.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Started in showEvent and stopped in hideEvent, so ports are polled only while the dialog is
  // shown.
  _refresh = new QTimer(this);
  _refresh->setInterval(kRefreshIntervalMs);
  connect(_refresh, &QTimer::timeout, this, &TPortSetupDialog::vRefreshPorts);

  vRefreshPorts();
  vSetSetup(TdPortSetup());
}

// The whole setup is kept, and tdGetSetup starts from this copy, so settings the form has no field
// for come back unchanged.
void TPortSetupDialog::vSetSetup(const TdPortSetup& setup) {
  // What the form does not show (flow control, the modem lines) is kept as it was given.
  _setup = setup;
  const TdLineSettings& line = setup.tdLine;
  vSelectPort(line.strPort);
  // The tools' reading of baudrate=: an index of a rate, or a rate they know; else 9600.
  vSelectData(_baud, QVariant::fromValue(line.u32GetEffectiveRate()),
              _baud->findData(QVariant::fromValue(Uint32{9600})));
  // A data-bit count outside the list falls back to the last item, the largest count.
  vSelectData(_data_bits, unsigned{line.u8DataBits}, _data_bits->count() - 1);
  vSelectData(_parity, static_cast<int>(line.tdParity), 0);
  // One and a half stop bits is what two give with five data bits.
  vSelectData(_stop_bits, line.tdStopBits == sbOne ? 1u : 2u, 0);
  // The spin boxes keep a value within their range.
  const TdNmsTarget& target = setup.tdTarget;
  // Values are clamped before the cast to int: a u32Retries of 4294967295 cast directly would turn
  // negative and the spin box would show 0 instead of its maximum.
  _source->setValue(static_cast<int>(qMin(target.u16SourceAddress, TdNmsTarget::kMaxSourceAddress)));
  _destination->setValue(static_cast<int>(qMin(target.u16DestinationAddress, TdNmsTarget::kMaxDestinationAddress)));
  _sub_unit->setValue(static_cast<int>(qMin(target.u8SubUnit, TdNmsTarget::kMaxSubUnit)));
  _timeout->setValue(static_cast<int>(qMin(target.u8TimeOut, TdNmsTarget::kMaxTimeOut)));
  _retries->setValue(static_cast<int>(qMin(target.u32Retries, Uint32{TdNmsTarget::kMaxRetries})));
}

TdPortSetup TPortSetupDialog::tdGetSetup() const {
  TdPortSetup setup = _setup;
  TdLineSettings& line = setup.tdLine;
  // A chosen entry yields its path, typed text yields itself.
  line.strPort = strCurrentPort();
  // The rate is written as a rate, so a setup that gave an index comes back as the rate the form
  // showed.
  line.u32BaudRate = _baud->currentData().toUInt();
  line.u8DataBits = static_cast<Uint8>(_data_bits->currentData().toUInt());
  line.tdParity = static_cast<TdParityBits>(_parity->currentData().toInt());
  // A stop-bit count the form shows as it was given stays as it was (1.5 shows as 2).
  const unsigned stop_bits = _stop_bits->currentData().toUInt();
  // Stop bits change only when the shown value was changed: a given 1.5 shows as 2, and if 2 is
  // left it stays 1.5; choosing 1 makes it sbOne.
  if (stop_bits != (_setup.tdLine.tdStopBits == sbOne ? 1u : 2u)) line.tdStopBits = stop_bits == 1 ? sbOne : sbTwo;
  TdNmsTarget& target = setup.tdTarget;
  // The spin ranges are the target's limits, so these casts never narrow a shown value.
  target.u16SourceAddress = static_cast<Uint16>(_source->value());
  target.u16DestinationAddress = static_cast<Uint16>(_destination->value());
  target.u8SubUnit = static_cast<Uint8>(_sub_unit->value());
  target.u8TimeOut = static_cast<Uint8>(_timeout->value());
  target.u32Retries = static_cast<Uint32>(_retries->value());
  return setup;
}

void TPortSetupDialog::vSetCatalog(TSerialPortCatalog catalog) {
  _catalog = std::move(catalog);
  // Emptying the cached list forces the next refresh to rebuild the combo even if the new catalog
  // lists the same entries.
  _listed.clear();
  vRefreshPorts();
}

QString TPortSetupDialog::strGetResultText() const { return _result->isHidden() ? QString() : _result->text(); }

// Text that exactly matches an item's label, case included, stands for that item's path; anything
// else is taken as a port typed by hand.
std::string TPortSetupDialog::strCurrentPort() const {
  const QString text = _port->currentText().trimmed();
  const int index = _port->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) return _port->itemData(index).toString().toStdString();
  return text.toStdString();
}

// A path not in the list clears the selection and is shown as edit text, so it is kept as the
// user's own entry.
void TPortSetupDialog::vSelectPort(const std::string& port) {
  const int index = _port->findData(QString::fromStdString(port));
  if (index >= 0) {
    _port->setCurrentIndex(index);
  } else {
    _port->setCurrentIndex(-1);
    _port->setEditText(QString::fromStdString(port));
  }
}

void TPortSetupDialog::vRefreshPorts() {
  // An open list is not changed under the user's pointer; the next refresh catches up.
  if (_port->view()->isVisible()) return;
  std::vector<TdSerialPortEntry> entries = _catalog.List();
  // Nothing is rebuilt when the catalog lists the same entries and the combo still holds one item
  // for each.
  if (entries == _listed && _port->count() == static_cast<int>(_listed.size())) return;
  // The port stays what it was, also when its entry went away (an adapter unplugged): it
  // is kept as text, ready for when it comes back.
  const std::string port = strCurrentPort();
  const int cursor = _port->lineEdit()->cursorPosition();
  // The user is typing when the current text names no item; their text and cursor then survive the
  // rebuild instead of being replaced by a selection.
  const bool typing = _port->findText(_port->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0;
  _listed = std::move(entries);
  {
    // Blocked so clearing and refilling do not emit index and text changes as if the user had
    // edited the port.
    const QSignalBlocker blocker(_port);
    _port->clear();
    for (const TdSerialPortEntry& entry : _listed) {
      const QString path = QString::fromStdString(entry.strPath);
      _port->addItem(QString::fromStdString(entry.strLabel), path);
      _port->setItemData(_port->count() - 1, path, Qt::ToolTipRole);
    }
    if (typing) {
      _port->setCurrentIndex(-1);
      _port->setEditText(QString::fromStdString(port));
    } else {
      vSelectPort(port);
    }
  }
  // Restored after the blocker is released, since refilling moves the cursor.
  if (typing) _port->lineEdit()->setCursorPosition(cursor);
}

// An empty port gets the form's own hint; any other text is judged by TdLineSettings::bCheckPort
// on a line carrying only that port, whose reason is passed on.
bool TPortSetupDialog::bCheckPort(QString& reason) const {
  const std::string port = strCurrentPort();
  if (port.empty()) {
    reason = tr("Choose a port or type one: a device path, tcp://HOST:PORT or rfc2217://HOST:PORT.");
    return false;
  }
  TdLineSettings line;
  line.strPort = port;
  String why;
  if (line.bCheckPort(why)) return true;
  reason = QString::fromStdString(why);
  return false;
}

// An invalid colour means neutral: the dialog's own text colour, as used for the "Testing" line;
// empty text hides the result.
void TPortSetupDialog::vShowMessage(const QString& text, const QColor& colour) {
  QPalette palette = _result->palette();
  palette.setColor(QPalette::WindowText, colour.isValid() ? colour : this->palette().color(QPalette::WindowText));
  _result->setPalette(palette);
  _result->vSetStatus(text);
  _result->setVisible(!text.isEmpty());
}

// Test is disabled until vShowTestResult enables it again, so whoever handles testRequested must
// answer through that method.
void TPortSetupDialog::vOnTest() {
  QString reason;
  if (!bCheckPort(reason)) {
    vShowMessage(reason, kFailColour);
    _port->setFocus();
    return;
  }
  const TdPortSetup setup = tdGetSetup();
  _test->setEnabled(false);
  vShowMessage(tr("Testing %1…").arg(QString::fromStdString(setup.tdLine.strPort)), QColor());
  emit testRequested(setup);
}

void TPortSetupDialog::vShowTestResult(bool ok, const QString& text) {
  vShowMessage(text, ok ? kOkColour : kFailColour);
  _test->setEnabled(true);
}

// A port that does not check keeps the dialog open, shows why and puts focus on the port.
void TPortSetupDialog::accept() {
  QString reason;
  if (!bCheckPort(reason)) {
    vShowMessage(reason, kFailColour);
    _port->setFocus();
    return;
  }
  QDialog::accept();
}

void TPortSetupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Refreshes at once on showing, so the list is current before the first timer tick.
  vRefreshPorts();
  _refresh->start();
}

void TPortSetupDialog::hideEvent(QHideEvent* event) {
  _refresh->stop();
  QDialog::hideEvent(event);
}
