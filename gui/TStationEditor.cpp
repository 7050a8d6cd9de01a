// The station form: filled from the panel's drawing whenever the selection or the drawing
// changes, and sending each edit back as one undoable change of the panel.
#include "gui/TStationEditor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "comm/TLineSettings.h"
#include "gui/FormRows.h"
#include "gui/TDrawingPanel.h"
#include "gui/TStatusLabel.h"

namespace {

constexpr TdStationKind kKinds[] = {TdStationKind::skLOCAL_MODEM, TdStationKind::skREMOTE_MODEM,
                                    TdStationKind::skREPEATER, TdStationKind::skHOST};

}  // namespace

TStationEditor::TStationEditor(QWidget* parent) : QWidget(parent) {
  setAccessibleName(tr("Station"));
  auto* form = new QFormLayout(this);
  _label = pAddFormRow(form, tr("&Label:"), new QLineEdit);
  _kind = pAddFormRow(form, tr("&Kind:"), new QComboBox);
  for (TdStationKind kind : kKinds) _kind->addItem(TDrawingPanel::strKindName(kind), static_cast<int>(kind));
  _address = pAddFormRow(form, tr("&Address:"), new QSpinBox);
  _address->setRange(0, TdStation::kMaxAddress);
  _sub_unit = pAddFormRow(form, tr("&Sub-unit:"), new QSpinBox);
  _sub_unit->setRange(0, TdStation::kMaxSubUnit);
  // A local modem's line: where a fleet job reaches it and every station behind it.
  _port = pAddFormRow(form, tr("L&ine of the local modem:"), new QLineEdit);
  _port->setPlaceholderText(tr("/dev/ttyUSB0, tcp://host:port or rfc2217://host:port"));
  _rate = pAddFormRow(form, tr("&Rate of the line:"), new QComboBox);
  for (const Uint32 rate : TdLineSettings::GetRates()) _rate->addItem(tr("%1 bit/s").arg(rate), rate);
  // A number is taken when it is complete (Return, leaving the field or a step), not at
  // every digit typed: each would be an undo step and a station at an address half typed.
  _address->setKeyboardTracking(false);
  _sub_unit->setKeyboardTracking(false);
  // The check's result is read as it stands; the caption tells what kind of line it is.
  _check = new TStatusLabel(tr("Last check"));
  _check->setWordWrap(true);
  _check->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  auto* checkCaption = new QLabel(tr("Last check:"));
  checkCaption->setBuddy(_check);
  form->addRow(checkCaption, _check);

  connect(_label, &QLineEdit::editingFinished, this, &TStationEditor::vCommit);
  connect(_kind, &QComboBox::currentIndexChanged, this, &TStationEditor::vCommit);
  connect(_address, &QSpinBox::valueChanged, this, &TStationEditor::vCommit);
  connect(_sub_unit, &QSpinBox::valueChanged, this, &TStationEditor::vCommit);
  connect(_port, &QLineEdit::editingFinished, this, &TStationEditor::vCommit);
  connect(_rate, &QComboBox::currentIndexChanged, this, &TStationEditor::vCommit);
  vShow(0);
}

void TStationEditor::vSetPanel(TDrawingPanel* panel) {
  if (_panel) disconnect(_panel, nullptr, this, nullptr);
  _panel = panel;
  if (panel) {
    connect(panel, &TDrawingPanel::selectionChanged, this, &TStationEditor::vShow);
    connect(panel, &TDrawingPanel::drawingChanged, this, &TStationEditor::vRefresh);
    connect(panel, &TDrawingPanel::checkStateChanged, this, [this](std::uint32_t id) {
      if (id == _station) vRefresh();
    });
  }
  vShow(panel ? panel->u32GetCurrentStation() : 0);
}

void TStationEditor::vRefresh() { vShow(_panel ? _panel->u32GetCurrentStation() : 0); }

void TStationEditor::vShow(std::uint32_t id) {
  const TdStation* station = _panel && id ? _panel->drawing().pFindStation(id) : nullptr;
  // A label being typed is not overwritten when something else of the drawing changes.
  const bool keep_label = station && id == _station && _label->isModified();
  const bool keep_port = station && id == _station && _port->isModified();
  _station = station ? id : 0;
  _b_showing = true;
  for (QWidget* field : std::initializer_list<QWidget*>{_label, _kind, _address, _sub_unit})
    field->setEnabled(station != nullptr);
  // Only a local modem is attached to a line; the others are reached through it.
  const bool local = station && station->kind == TdStationKind::skLOCAL_MODEM;
  _port->setEnabled(local);
  _rate->setEnabled(local);
  if (station) {
    const QString label = QString::fromStdString(station->strLabel);
    if (!keep_label && _label->text() != label) _label->setText(label);
    _kind->setCurrentIndex(_kind->findData(static_cast<int>(station->kind)));
    _address->setValue(station->u16Address);
    _sub_unit->setValue(station->u8SubUnit);
    const QString port = QString::fromStdString(station->strPort);
    if (!keep_port && _port->text() != port) _port->setText(port);
    const int rate = _rate->findData(station->u32BaudRate);
    _rate->setCurrentIndex(rate >= 0 ? rate : _rate->findData(TdStation::kDefaultBaudRate));
    QString check;
    switch (station->checkState) {
      case TdCheckState::csUNKNOWN:
        check = tr("Not checked");
        break;
      case TdCheckState::csREACHABLE:
        check = tr("Reachable");
        break;
      case TdCheckState::csUNREACHABLE:
        check = tr("Not reachable");
        break;
    }
    if (!station->strCheckText.empty()) check += QStringLiteral(": ") + QString::fromStdString(station->strCheckText);
    _check->vSetStatus(check);
  } else {
    _label->clear();
    _kind->setCurrentIndex(-1);
    _address->setValue(0);
    _sub_unit->setValue(0);
    _port->clear();
    _check->vSetStatus(tr("No station selected"));
  }
  _b_showing = false;
}

void TStationEditor::vCommit() {
  if (_b_showing || !_panel || _station == 0) return;
  const TdStation* shown = _panel->drawing().pFindStation(_station);
  if (!shown || _kind->currentIndex() < 0) return;
  TdStation fields = *shown;
  fields.strLabel = _label->text().toStdString();
  fields.kind = static_cast<TdStationKind>(_kind->currentData().toInt());
  fields.u16Address = static_cast<std::uint16_t>(_address->value());
  fields.u8SubUnit = static_cast<std::uint8_t>(_sub_unit->value());
  if (fields.kind == TdStationKind::skLOCAL_MODEM) {
    fields.strPort = _port->text().trimmed().toStdString();
    if (_rate->currentIndex() >= 0) fields.u32BaudRate = _rate->currentData().toUInt();
  }
  _label->setModified(false);
  _port->setModified(false);
  _panel->bEditStation(fields);  // false when nothing changed: no empty undo step
}
