/*
 * Builds the network page: a button row, a drawing panel with the station editor and station list
 * beside it, and two status labels below. The drawing is loaded from `_file` on construction, and
 * each `drawingChanged` from the panel saves it back there; Open and Save as move `_file` to a new
 * path only when they succeed. A check puts every non-host station into `_pending` and hands the
 * targets to the link. Each `stationChecked` removes one station and marks its icon, and
 * `stationsChecked` ends the run. `_busy` gates both link slots and the buttons, so link results
 * that arrive while no check from this page is running are ignored.
 */
#include "studio/network/TStudioNetworkPage.h"
#include "studio/core/StudioWording.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/TDrawingPanel.h"
#include "gui/TStationEditor.h"
#include "gui/TStationList.h"
#include "gui/TStatusLabel.h"
#include "studio/core/StudioHelp.h"
#include "studio/core/TStudioSettings.h"

TStudioNetworkPage::TStudioNetworkPage(TStudioLink& link, const QString& file, QWidget* parent)
    : QWidget(parent),
      _link(link),
      _file(file.isEmpty() ? TStudioSettings::strGetConfigFolder() + "network.xml" : file) {
  setObjectName("networkPage");
  setProperty(kHelpTopicProperty, kHelpTopicNetwork);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  auto addButton = [&](const QString& text, const char* name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // The accessible name drops the ellipsis character and the '&' mnemonic marker, so "Ch&eck
    // stations" is read as "Check stations" and "Open drawing…" as "Open drawing".
    button->setAccessibleName(QString(text).remove(QChar(0x2026)).remove(QChar('&')));
    buttons->addWidget(button);
    return button;
  };
  _check = addButton(tr("Ch&eck stations"), "checkStations");
  _cancel = addButton(tr("Cancel"), "cancelCheck");
  _open = addButton(tr("Open drawing…"), "openDrawing");
  _save_as = addButton(tr("Save drawing as…"), "saveDrawingAs");
  buttons->addStretch(1);
  layout->addLayout(buttons);

  auto* split = new QSplitter(this);
  _panel = new TDrawingPanel(split);
  // Beside the drawing: the selected station's form, and every station with the result of
  // its check as a list, where a screen reader finds what the icons show.
  auto* side = new QSplitter(Qt::Vertical, split);
  _editor = new TStationEditor(side);
  _editor->vSetPanel(_panel);
  _stations = new TStationList(side);
  _stations->setObjectName("stationList");
  _stations->vSetPanel(_panel);
  side->addWidget(_editor);
  side->addWidget(_stations);
  // Extra height goes to the station list, not to the editor form.
  side->setStretchFactor(1, 1);
  split->addWidget(_panel);
  split->addWidget(side);
  // Extra width goes to the drawing rather than the side column.
  split->setStretchFactor(0, 1);
  layout->addWidget(split, 1);
  _destination = new TStatusLabel(tr("Destination"), "networkDestination", this);
  _destination->setWordWrap(true);
  layout->addWidget(_destination);
  _message = new TStatusLabel(tr("Network status"), "networkMessage", this);
  _message->setWordWrap(true);
  _message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(_message);

  connect(_check, &QPushButton::clicked, this, &TStudioNetworkPage::vCheckStations);
  connect(_cancel, &QPushButton::clicked, this, &TStudioNetworkPage::vCancel);
  connect(_open, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open a network drawing"), QFileInfo(_file).path(),
                                                      tr("Network drawings (*.xml);;All files (*)"));
    if (!path.isEmpty()) bOpen(path);
  });
  connect(_save_as, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the network drawing as"), _file,
                                                      tr("Network drawings (*.xml);;All files (*)"));
    if (!path.isEmpty()) bSaveAs(path);
  });
  // Every change to the drawing is written to disk at once.
  connect(_panel, &TDrawingPanel::drawingChanged, this, &TStudioNetworkPage::vSave);
  connect(_panel, &TDrawingPanel::selectionChanged, this, &TStudioNetworkPage::vShowDestination);
  connect(&_link, &TStudioLink::stationChecked, this, [this](quint32 station, const TdLinkProbe& probe) {
    // Results that arrive while this page runs no check of its own are dropped.
    if (!_busy) return;
    const bool reachable = probe.bAnswered();
    const QString text = TStudioWording::strProbe(probe.tdProbe, probe.tdTarget);
    _pending.erase(station);
    (reachable ? _reachable : _unreachable)++;
    _panel->bSetCheckState(station, reachable ? TdCheckState::csREACHABLE : TdCheckState::csUNREACHABLE,
                           text.toStdString());
    // Progress counts the stations no longer pending: with 5 targets and 2 still pending, 3 have
    // been asked, which is 60 %. `std::max(1, …)` keeps the division defined when the total is 0.
    const int asked = _check_total - static_cast<int>(_pending.size());
    emit taskProgress(_check_task, tr("%1 of %2 asked").arg(asked).arg(_check_total),
                      100 * asked / std::max(1, _check_total));
  });
  connect(&_link, &TStudioLink::stationsChecked, this, [this](bool cancelled) {
    if (!_busy) return;
    // `_busy` is cleared before `vUpdateButtons` runs further down, so the buttons are enabled
    // again.
    _busy = false;
    // Stations a cancel left unasked are not marked as if they had been.
    for (std::uint32_t station : _pending)
      _panel->bSetCheckState(station, TdCheckState::csUNKNOWN,
                             tr("not checked: the check was cancelled").toStdString());
    _pending.clear();
    // The message is shown as an error when any station did not answer or the check was cancelled.
    vSetMessage(tr("%1 reachable, %2 not reachable").arg(_reachable).arg(_unreachable) +
                    (cancelled ? tr(" (cancelled)") : QString()),
                _unreachable > 0 || cancelled);
    // The drawing is saved after every mark is set, leftovers included.
    vSave();
    vUpdateButtons();
    emit busyChanged(false);
    emit checkShown(cancelled);
  });

  // The drawing kept from the last run; a file that does not load is named and left alone.
  if (QFileInfo::exists(_file)) {
    // The file is loaded into a local drawing, so a failed load leaves the panel's empty drawing
    // in place.
    TNetworkDrawing drawing;
    TdDrawingError error;
    if (drawing.bLoadFromFile(_file.toStdString(), error))
      _panel->vSetDrawing(drawing);
    else
      vSetMessage(tr("Network drawing '%1' not loaded: %2").arg(_file, QString::fromStdString(error.strMessage())),
                  true);
  }
  // The label is filled once at start, and `destinationChanged` is emitted even though nothing is
  // selected yet.
  vShowDestination();
  vUpdateButtons();
}

void TStudioNetworkPage::vShowDestination() {
  const std::optional<TdStation> station = tdGetDestination();
  _destination->vSetStatus(station ? tr("Destination of the values and transfer pages: %1 (address %2, sub-unit %3)")
                                         .arg(QString::fromStdString(station->strLabel))
                                         .arg(station->u16Address)
                                         .arg(station->u8SubUnit)
                                   : tr("No station selected: the pages use the address of the port settings"));
  // This is emitted on every call, whether or not the station actually changed.
  emit destinationChanged();
}

void TStudioNetworkPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first look shows the whole network; later ones keep where the user left it.
  if (!_fitted) {
    _fitted = true;
    // The fit waits for the first show, so the viewport size it uses is the one on screen.
    vFitDrawing();
  }
}

void TStudioNetworkPage::vFitDrawing() {
  const std::vector<TdStation>& stations = _panel->drawing().stations();
  if (stations.empty()) return;
  // The box spans the station centres only; the margin below adds room for the icons.
  int left = stations.front().iX, right = left, top = stations.front().iY, bottom = top;
  for (const TdStation& station : stations) {
    left = std::min(left, station.iX);
    right = std::max(right, station.iX);
    top = std::min(top, station.iY);
    bottom = std::max(bottom, station.iY);
  }
  // Room for the icons and their labels around the centres.
  constexpr double kMargin = 160;
  const QSize room = _panel->viewport()->size();
  // Zoom is the smaller of the two fits, capped at 1.0. For a viewport of 800×600 and stations
  // spread over x 0…1000 and y 0…200: width gives 800/1320 ≈ 0.61, height gives 600/520 ≈ 1.15, so
  // the zoom is 0.61. The margin keeps both divisors positive, even for a single station.
  const double zoom =
      std::min({1.0, room.width() / (right - left + 2 * kMargin), room.height() / (bottom - top + 2 * kMargin)});
  _panel->vSetZoom(zoom);
  _panel->centerOn((left + right) / 2.0, (top + bottom) / 2.0);
}

std::optional<TdStation> TStudioNetworkPage::tdGetDestination() const {
  const std::uint32_t id = _panel->u32GetCurrentStation();
  // An id of 0 means nothing is selected, so no lookup is made.
  const TdStation* station = id ? _panel->drawing().pFindStation(id) : nullptr;
  // A host is never a destination, just as a check never asks it; callers then fall back to the
  // port settings.
  if (!station || station->kind == TdStationKind::skHOST) return std::nullopt;
  return *station;
}

QString TStudioNetworkPage::strGetMessage() const { return _message->text(); }

void TStudioNetworkPage::vSetMessage(const QString& text, bool error) {
  _message->vSetStatus(text);
  // Error text is red; an empty style sheet returns to the default colour.
  _message->setStyleSheet(error ? "color: #b02020;" : QString());
}

void TStudioNetworkPage::vSave() {
  // The folder is created first, because the settings folder may not exist yet.
  QDir().mkpath(QFileInfo(_file).path());
  std::string error;
  if (!_panel->drawing().bSaveToFile(_file.toStdString(), error))
    vSetMessage(tr("The drawing was not saved: %1").arg(QString::fromStdString(error)), true);
}

bool TStudioNetworkPage::bOpen(const QString& path) {
  TNetworkDrawing drawing;
  TdDrawingError error;
  // The drawing is loaded into a local first, so the drawing on screen and `_file` stay unchanged
  // when the load fails.
  if (!drawing.bLoadFromFile(path.toStdString(), error)) {
    vSetMessage(tr("Network drawing '%1' not loaded: %2").arg(path, QString::fromStdString(error.strMessage())), true);
    return false;
  }
  _panel->vSetDrawing(drawing);
  // From here on, the automatic saves go to the opened file.
  _file = path;
  vSetMessage(tr("%n station(s) from '%1'", nullptr, static_cast<int>(drawing.stations().size())).arg(path), false);
  vShowDestination();
  // A hidden page does not fit here.
  if (isVisible()) vFitDrawing();
  return true;
}

bool TStudioNetworkPage::bSaveAs(const QString& path) {
  std::string error;
  if (!_panel->drawing().bSaveToFile(path.toStdString(), error)) {
    vSetMessage(tr("The drawing was not saved: %1").arg(QString::fromStdString(error)), true);
    return false;
  }
  // `_file` changes only after a successful write, so later automatic saves follow it to the new
  // path.
  _file = path;
  vSetMessage(tr("Saved to '%1'").arg(path), false);
  return true;
}

void TStudioNetworkPage::vSetConnected(bool connected) {
  _connected = connected;
  vUpdateButtons();
}

void TStudioNetworkPage::vUpdateButtons() {
  // A check needs an open link, no check already running and at least one station.
  _check->setEnabled(_connected && !_busy && !_panel->drawing().bIsEmpty());
  _cancel->setEnabled(_busy);
  _open->setEnabled(!_busy);
  _save_as->setEnabled(!_busy);
}

void TStudioNetworkPage::vCheckStations() {
  // This also guards direct calls that bypass the disabled button.
  if (_busy || !_connected) return;
  std::vector<TdStationTarget> targets;
  for (const TdStation& station : _panel->drawing().stations()) {
    // A host is the computer itself: no NMS device to ask.
    if (station.kind == TdStationKind::skHOST) continue;
    TdStationTarget target;
    target.u32Station = station.u32Id;
    target.tdTarget.u16DestinationAddress = station.u16Address;
    target.tdTarget.u8SubUnit = station.u8SubUnit;
    targets.push_back(target);
    // Each asked station waits in `_pending` until its answer arrives or the run ends.
    _pending.insert(station.u32Id);
    _panel->bSetCheckState(station.u32Id, TdCheckState::csUNKNOWN, tr("checking…").toStdString());
  }
  // A drawing made only of hosts asks nothing: `_busy` stays false and no signal is emitted.
  if (targets.empty()) return;
  _busy = true;
  _reachable = 0;
  _unreachable = 0;
  _check_total = static_cast<int>(targets.size());
  _check_task = tr("Checking %n station(s)…", nullptr, _check_total);
  vSetMessage(_check_task, false);
  vUpdateButtons();
  emit taskProgress(_check_task, QString(), 0);
  emit busyChanged(true);
  // The link is called last, after `_busy` and the counters are set, so every result it reports is
  // counted.
  _link.vCheckStations(targets);
}

void TStudioNetworkPage::vCancel() {
  // The run ends only through the link's `stationsChecked(true)`, which marks the stations left
  // unasked.
  if (_busy) _link.vCancel();
}
