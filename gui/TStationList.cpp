// One item per station in the drawing's order, the station's id in the item's data; the
// text is the panel's own description of the station on one line.
#include "gui/TStationList.h"

#include <QAccessible>

#include "gui/TDrawingPanel.h"
#include "gui/TStationItem.h"

namespace {

constexpr int kIdRole = Qt::UserRole;

QString strLine(const TdStation& station) {
  return TStationItem::strDescription(station).replace(QLatin1Char('\n'), QStringLiteral("; "));
}

}  // namespace

TStationList::TStationList(QWidget* parent) : QListWidget(parent) {
  setAccessibleName(tr("Stations"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(true);
  setTextElideMode(Qt::ElideNone);
  connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (_b_following || !_panel) return;
    _panel->vSelectStation(item ? item->data(kIdRole).toUInt() : 0);
  });
}

void TStationList::vSetPanel(TDrawingPanel* panel) {
  if (_panel) disconnect(_panel, nullptr, this, nullptr);
  _panel = panel;
  if (panel) {
    connect(panel, &TDrawingPanel::drawingChanged, this, &TStationList::vRebuild);
    connect(panel, &TDrawingPanel::checkStateChanged, this, &TStationList::vUpdateStation);
    connect(panel, &TDrawingPanel::selectionChanged, this, &TStationList::vFollowSelection);
  }
  vRebuild();
}

int TStationList::iRowOf(std::uint32_t id) const {
  for (int row = 0; row < count(); ++row)
    if (item(row)->data(kIdRole).toUInt() == id) return row;
  return -1;
}

void TStationList::vRebuild() {
  _b_following = true;
  clear();
  if (_panel) {
    for (const TdStation& station : _panel->drawing().stations()) {
      auto* line = new QListWidgetItem(strLine(station), this);
      line->setData(kIdRole, station.u32Id);
    }
  }
  _b_following = false;
  vFollowSelection(_panel ? _panel->u32GetCurrentStation() : 0);
}

void TStationList::vUpdateStation(std::uint32_t id) {
  const int row = iRowOf(id);
  const TdStation* station = _panel ? _panel->drawing().pFindStation(id) : nullptr;
  if (row < 0 || !station) return;
  const QString text = strLine(*station);
  if (item(row)->text() == text) return;
  item(row)->setText(text);
  // An item view reports a changed item only as a change of its model; a screen reader
  // hears of a new text through the line's own name.
  if (QAccessible::isActive()) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleInterface* cell = list && list->tableInterface() ? list->tableInterface()->cellAt(row, 0) : nullptr;
    if (cell) {
      QAccessibleEvent event(cell, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&event);
    }
  }
}

void TStationList::vFollowSelection(std::uint32_t id) {
  _b_following = true;
  const int row = id ? iRowOf(id) : -1;
  if (row >= 0)
    setCurrentRow(row);
  else
    setCurrentItem(nullptr);
  _b_following = false;
}
