// The drawing panel: the commands of the undo stack, and the mouse and keyboard handling of
// the view over the station and arrow items.
//
// The document is the truth. Commands change it only through the vApply* functions, which
// change the drawing first and then the one or two items concerned, so an undo puts back
// exactly what was there (order of stations and links included) and a 200-station drawing
// is never rebuilt for one change. A mouse drag moves the items alone; the drawing takes the
// positions when the button is released, as one command.
#include "gui/TDrawingPanel.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUndoCommand>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "gui/TLinkItem.h"
#include "gui/TStationItem.h"

namespace {

constexpr qreal kZoomStep = 1.25;
constexpr int kKeyMoveCommandId = 0x4D56;  // "MV": consecutive arrow-key moves merge into one

}  // namespace

// --- Commands ---

class TDrawingPanel::TAddCommand : public QUndoCommand {
public:
  // Takes its index as the drawing's station count at construction, so the first redo appends the
  // station at the end, and every later redo puts it back at that same place.
  TAddCommand(TDrawingPanel* panel, const TdStation& station)
      : QUndoCommand(QObject::tr("Add %1").arg(QString::fromStdString(station.strLabel))),
        _panel(panel),
        _station(station),
        _index(panel->_drawing.stations().size()) {}
  void redo() override { _panel->vApplyInsertStation(_index, _station); }
  // Undo removes by id rather than by index, so it finds the station wherever it stands now.
  void undo() override { _panel->vApplyRemoveStation(_station.u32Id); }

private:
  TDrawingPanel* _panel;
  TdStation _station;
  std::size_t _index;
};

// Takes a snapshot of everything it removes, with the index each one had, so undo can rebuild the
// exact order of stations and links.
class TDrawingPanel::TDeleteCommand : public QUndoCommand {
public:
  /// Takes what is removed (with where each stood) from the drawing as it is now.
  TDeleteCommand(TDrawingPanel* panel, const std::vector<std::uint32_t>& stations, const std::vector<TdLink>& links)
      : _panel(panel) {
    const TNetworkDrawing& drawing = panel->_drawing;
    // A set of the doomed ids, so each station and link is tested against it in logarithmic time.
    std::set<std::uint32_t> gone(stations.begin(), stations.end());
    // Walks the drawing in its own order, so _stations is recorded with rising indices, whatever
    // order the caller listed them in.
    for (std::size_t i = 0; i < drawing.stations().size(); ++i)
      if (gone.count(drawing.stations()[i].u32Id)) _stations.emplace_back(i, drawing.stations()[i]);
    for (std::size_t i = 0; i < drawing.links().size(); ++i) {
      const TdLink& link = drawing.links()[i];
      // A link goes if either end is a removed station, or if it is named in `links`; a link that
      // matches both ways is still recorded only once.
      if (gone.count(link.u32From) || gone.count(link.u32To) ||
          std::find(links.begin(), links.end(), link) != links.end())
        _links.emplace_back(i, link);
    }
    // One station and no links gives "Delete <label>"; anything else gives a plural count of
    // stations plus links, e.g. two stations and their three arrows make "Delete 5 item(s)".
    setText(_stations.size() == 1 && _links.empty()
                ? QObject::tr("Delete %1").arg(QString::fromStdString(_stations.front().second.strLabel))
                : QObject::tr("Delete %n item(s)", nullptr, static_cast<int>(_stations.size() + _links.size())));
  }
  // True when nothing named existed in the drawing; bDelete then pushes nothing.
  bool bIsEmpty() const { return _stations.empty() && _links.empty(); }
  void redo() override {
    // Links go first; vApplyRemoveStation would drop a station's links anyway, but removing them
    // here keeps the work the same on every redo.
    for (const auto& [index, link] : _links) _panel->vApplyRemoveLink(link);
    for (const auto& [index, station] : _stations) _panel->vApplyRemoveStation(station.u32Id);
  }
  void undo() override {
    // Rising indices, each taken before anything was removed: every one lands where it was.
    for (const auto& [index, station] : _stations) _panel->vApplyInsertStation(index, station);
    // Links come back after all the stations, so both ends of each are present again when it is
    // inserted, and in rising order, so each lands at its old index.
    for (const auto& [index, link] : _links) _panel->vApplyInsertLink(index, link);
  }

private:
  TDrawingPanel* _panel;
  std::vector<std::pair<std::size_t, TdStation>> _stations;
  std::vector<std::pair<std::size_t, TdLink>> _links;
};

class TDrawingPanel::TMoveCommand : public QUndoCommand {
public:
  TMoveCommand(TDrawingPanel* panel, std::vector<TdMove> moves, bool byKeyboard)
      : QUndoCommand(QObject::tr("Move")), _panel(panel), _moves(std::move(moves)), _by_keyboard(byKeyboard) {}
  void redo() override { _panel->vApplyMoves(_moves, true); }
  void undo() override { _panel->vApplyMoves(_moves, false); }
  // Only keyboard moves share an id; QUndoStack calls mergeWith only for consecutive commands with
  // the same id other than -1, so mouse moves are never merged.
  int id() const override { return _by_keyboard ? kKeyMoveCommandId : -1; }
  bool mergeWith(const QUndoCommand* other) override {
    // Arrow key presses on the same stations are one move to undo.
    const auto* next = static_cast<const TMoveCommand*>(other);
    // Merges only when the next command moves the same stations in the same order.
    if (next->_moves.size() != _moves.size()) return false;
    for (std::size_t i = 0; i < _moves.size(); ++i)
      if (next->_moves[i].u32Id != _moves[i].u32Id) return false;
    // Keeps this command's `from` values and takes the newer `to` values, so one undo returns the
    // stations to where the first key press found them.
    for (std::size_t i = 0; i < _moves.size(); ++i) _moves[i].to = next->_moves[i].to;
    return true;
  }

private:
  TDrawingPanel* _panel;
  std::vector<TdMove> _moves;
  bool _by_keyboard;
};

class TDrawingPanel::TLinkCommand : public QUndoCommand {
public:
  // As with TAddCommand, the index is the link count at construction, so the link is appended and
  // goes back to that place on every redo.
  TLinkCommand(TDrawingPanel* panel, const TdLink& link)
      : QUndoCommand(QObject::tr("Link")), _panel(panel), _link(link), _index(panel->_drawing.links().size()) {}
  void redo() override { _panel->vApplyInsertLink(_index, _link); }
  void undo() override { _panel->vApplyRemoveLink(_link); }

private:
  TDrawingPanel* _panel;
  TdLink _link;
  std::size_t _index;
};

// Holds full copies of the station before and after; vApplyFields copies only the editable fields,
// so position and check state are left as they are.
class TDrawingPanel::TEditCommand : public QUndoCommand {
public:
  TEditCommand(TDrawingPanel* panel, const TdStation& before, const TdStation& after)
      : QUndoCommand(QObject::tr("Edit %1").arg(QString::fromStdString(after.strLabel))),
        _panel(panel),
        _before(before),
        _after(after) {}
  void redo() override { _panel->vApplyFields(_after); }
  void undo() override { _panel->vApplyFields(_before); }

private:
  TDrawingPanel* _panel;
  TdStation _before;
  TdStation _after;
};

// --- The panel ---

TDrawingPanel::TDrawingPanel(QWidget* parent) : QGraphicsView(parent) {
  _scene = new QGraphicsScene(this);
  setScene(_scene);
  setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  setDragMode(QGraphicsView::RubberBandDrag);
  setRubberBandSelectionMode(Qt::IntersectsItemShape);
  // No anchor, because vApplyZoom keeps the point under the cursor or the view centre in place
  // itself by moving the scroll bars.
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setResizeAnchor(QGraphicsView::AnchorViewCenter);
  setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
  setFocusPolicy(Qt::StrongFocus);
  setBackgroundBrush(palette().color(QPalette::Base));
  setAccessibleName(tr("Network drawing"));
  // The drawing takes the keyboard through its viewport: it carries the same name.
  viewport()->setAccessibleName(accessibleName());
  // Every selection change, by mouse, rubber band or code, goes through vOnSceneSelectionChanged,
  // which keeps _selection_order and the actions up to date.
  connect(_scene, &QGraphicsScene::selectionChanged, this, &TDrawingPanel::vOnSceneSelectionChanged);

  _undo = new QUndoStack(this);
  // The stack's actions enable and disable themselves and carry the undo and redo texts of the
  // commands.
  _act_undo = _undo->createUndoAction(this, tr("Undo"));
  _act_undo->setShortcut(QKeySequence::Undo);
  _act_redo = _undo->createRedoAction(this, tr("Redo"));
  // Redo answers to both Ctrl+Shift+Z and Ctrl+Y.
  _act_redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  _act_delete = new QAction(tr("Delete"), this);
  _act_delete->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
  connect(_act_delete, &QAction::triggered, this, [this] { bDeleteSelection(); });
  _act_link = new QAction(tr("Link"), this);
  _act_link->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  _act_link->setToolTip(tr("Draw an arrow from the station selected first to the one selected second"));
  connect(_act_link, &QAction::triggered, this, [this] {
    // The direction of the arrow is the order of selection: from the station selected first to the
    // one selected second.
    if (_selection_order.size() == 2) bLinkStations(_selection_order[0], _selection_order[1]);
  });
  _act_select_all = new QAction(tr("Select all"), this);
  _act_select_all->setShortcut(QKeySequence::SelectAll);
  connect(_act_select_all, &QAction::triggered, this, [this] {
    // Selects every item in the scene, links included, so Delete then removes them all.
    for (QGraphicsItem* item : _scene->items()) item->setSelected(true);
  });
  _act_zoom_in = new QAction(tr("Zoom in"), this);
  _act_zoom_in->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  // Each step multiplies or divides by 1.25, and vSetZoom anchors the change at the view centre;
  // e.g. 1.0 becomes 1.25, then 1.5625.
  connect(_act_zoom_in, &QAction::triggered, this, [this] { vSetZoom(_zoom * kZoomStep); });
  _act_zoom_out = new QAction(tr("Zoom out"), this);
  _act_zoom_out->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  connect(_act_zoom_out, &QAction::triggered, this, [this] { vSetZoom(_zoom / kZoomStep); });
  _act_zoom_reset = new QAction(tr("Actual size"), this);
  _act_zoom_reset->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  connect(_act_zoom_reset, &QAction::triggered, this, [this] { vSetZoom(1.0); });
  for (QAction* action :
       {_act_undo, _act_redo, _act_delete, _act_link, _act_select_all, _act_zoom_in, _act_zoom_out, _act_zoom_reset}) {
    // Inside the panel only: a host window may give the same keys to other widgets.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
  }
  _menu_add = new QMenu(tr("Add station"), this);
  for (TdStationKind kind :
       {TdStationKind::skLOCAL_MODEM, TdStationKind::skREMOTE_MODEM, TdStationKind::skREPEATER, TdStationKind::skHOST})
    _menu_add->addAction(strKindName(kind), this, [this, kind] { vAddAt(kind, ptViewCentre()); });

  // One signal per command done, undone or redone (or merged), whatever it touched.
  connect(_undo, &QUndoStack::indexChanged, this, [this] {
    // The enabled state of Link and Delete follows each change, since a command may add or remove
    // the link between the two selected stations.
    vUpdateActions();
    // Quiet while vSetDrawing clears the history, which emits its own single drawingChanged.
    if (!_b_replacing) emit drawingChanged();
  });
  vUpdateMetrics();
  vUpdateActions();
  vUpdateSceneRect();
}

// The order matters: the connections are cut and the panel's own signals blocked before the stack
// and the scene delete their contents.
TDrawingPanel::~TDrawingPanel() {
  // The items call back into the panel while the scene deletes them (selection changes),
  // and clearing the undo stack would tell a host, already half gone, that the drawing
  // changed: neither is heard any more.
  disconnect(_scene, nullptr, this, nullptr);
  disconnect(_undo, nullptr, this, nullptr);
  // Blocks the panel's outgoing signals, so a host hears neither drawingChanged nor
  // selectionChanged from the teardown.
  blockSignals(true);
  _undo->clear();
  _scene->clear();
}

QString TDrawingPanel::strKindName(TdStationKind kind) { return TStationItem::strKindName(kind); }

QString TDrawingPanel::strStationToolTip(std::uint32_t id) const {
  const TdStation* station = _drawing.pFindStation(id);
  return station ? TStationItem::strDescription(*station) : QString();
}

// Every station item is made here, so it always gets the current icon size and font and the
// callback that moves its arrows.
TStationItem* TDrawingPanel::pMakeStationItem(const TdStation& station) {
  auto* item = new TStationItem(station);
  item->vSetMetrics(_icon_size, font());
  // While a mouse drag moves an item, the drawing is not yet changed; this callback keeps the
  // arrows on the moving item.
  item->vSetMovedCallback([this](std::uint32_t id) { vUpdateLinksOf(id); });
  return item;
}

// --- Content ---

void TDrawingPanel::vSetDrawing(const TNetworkDrawing& drawing) {
  // Clearing the stack changes its index and would otherwise emit drawingChanged before the new
  // drawing is in place.
  _b_replacing = true;  // clearing the history is part of the one change
  _undo->clear();
  _b_replacing = false;
  _drawing = drawing;
  vRebuild();
  // The loaded drawing counts as the unmodified state, so the stack reports clean until the next
  // command.
  _undo->setClean();
  emit drawingChanged();
}

void TDrawingPanel::vRebuild() {
  // Any drag in progress is dropped; clearing the scene deletes the dashed link line, so the
  // pointer to it is cleared first.
  _drag = TdDrag::dgNONE;
  _link_line = nullptr;
  {
    // Blocked so that deleting selected items does not run vOnSceneSelectionChanged over maps that
    // still point at deleted items.
    const QSignalBlocker blocker(_scene);
    _scene->clear();
  }
  _station_items.clear();
  _link_items.clear();
  for (const TdStation& station : _drawing.stations()) {
    TStationItem* item = pMakeStationItem(station);
    _station_items[station.u32Id] = item;
    _scene->addItem(item);
  }
  for (const TdLink& link : _drawing.links()) {
    auto* item = new TLinkItem(link);
    _link_items[{link.u32From, link.u32To}] = item;
    _scene->addItem(item);
  }
  // Arrows are placed only once every station item exists, since each end is taken from a station
  // item.
  for (const auto& [ends, item] : _link_items) vPlaceLink(item);
  vUpdateSceneRect();
  vOnSceneSelectionChanged();
}

TStationItem* TDrawingPanel::pStationItem(std::uint32_t id) const {
  const auto found = _station_items.find(id);
  return found == _station_items.end() ? nullptr : found->second;
}

TLinkItem* TDrawingPanel::pLinkItem(const TdLink& link) const {
  const auto found = _link_items.find({link.u32From, link.u32To});
  return found == _link_items.end() ? nullptr : found->second;
}

// Scans every link, so its cost grows with the link count, not only with this station's links.
void TDrawingPanel::vUpdateLinksOf(std::uint32_t id) {
  for (const auto& [ends, item] : _link_items)
    if (ends.first == id || ends.second == id) vPlaceLink(item);
}

void TDrawingPanel::vPlaceLink(TLinkItem* item) {
  const TStationItem* from = pStationItem(item->link().u32From);
  const TStationItem* to = pStationItem(item->link().u32To);
  // Both items must exist; an arrow whose station is gone is left where it was. The gap at the
  // arrow's end grows with the icon: a 42-pixel icon gives 42 × 0.28 = 11.76, and small icons
  // never go below 8.
  if (from && to)
    item->vSetEnds(from->pos(), from->outline(), to->pos(), to->outline(), std::max(8.0, _icon_size * 0.28));
}

// --- What the commands do ---

void TDrawingPanel::vApplyInsertStation(std::size_t index, const TdStation& station) {
  // The drawing decides first; if it refuses the insert (e.g. a duplicate id), no item is made, so
  // items and drawing stay in step.
  if (!_drawing.bInsertStation(index, station)) return;
  TStationItem* item = pMakeStationItem(station);
  _station_items[station.u32Id] = item;
  _scene->addItem(item);
  vUpdateSceneRect();
}

void TDrawingPanel::vApplyRemoveStation(std::uint32_t id) {
  // The drawing drops the station's links with it; so do the items.
  for (auto it = _link_items.begin(); it != _link_items.end();) {
    if (it->first.first == id || it->first.second == id) {
      // Out of the map before it goes: leaving the scene may report a selection change.
      TLinkItem* item = it->second;
      it = _link_items.erase(it);
      // Deleting a QGraphicsItem removes it from its scene.
      delete item;
    } else {
      ++it;
    }
  }
  if (TStationItem* item = pStationItem(id)) {
    // Erased from the map before the delete, for the same reason as the links above: the selection
    // handler must not find a deleted item.
    _station_items.erase(id);
    delete item;  // leaves the scene, which reports the selection change
  }
  // The drawing is changed last, after the items are gone, so nothing that runs during the deletes
  // sees a station without an item.
  _drawing.bRemoveStation(id);
}

void TDrawingPanel::vApplyInsertLink(std::size_t index, const TdLink& link) {
  // As with stations, an insert the drawing refuses makes no item.
  if (!_drawing.bInsertLink(index, link)) return;
  auto* item = new TLinkItem(link);
  _link_items[{link.u32From, link.u32To}] = item;
  _scene->addItem(item);
  vPlaceLink(item);
  // A new link between the two selected stations must disable the Link action.
  vUpdateActions();
}

void TDrawingPanel::vApplyRemoveLink(const TdLink& link) {
  if (TLinkItem* item = pLinkItem(link)) {
    _link_items.erase({link.u32From, link.u32To});
    delete item;
  }
  _drawing.bRemoveLink(link.u32From, link.u32To);
  vUpdateActions();
}

// `useTo` picks the direction: true for redo (each station to `to`), false for undo (back to
// `from`). Moving an item calls its moved callback, which places its arrows.
void TDrawingPanel::vApplyMoves(const std::vector<TdMove>& moves, bool useTo) {
  for (const TdMove& move : moves) {
    const QPoint at = useTo ? move.to : move.from;
    if (TdStation* station = _drawing.pFindStation(move.u32Id)) {
      station->iX = at.x();
      station->iY = at.y();
    }
    if (TStationItem* item = pStationItem(move.u32Id)) item->setPos(at);
  }
  vUpdateSceneRect();
}

void TDrawingPanel::vApplyFields(const TdStation& fields) {
  TdStation* station = _drawing.pFindStation(fields.u32Id);
  if (!station) return;
  // Only the editable fields are copied; id, position and check state stay as the drawing has
  // them.
  station->strLabel = fields.strLabel;
  station->kind = fields.kind;
  station->u16Address = fields.u16Address;
  station->u8SubUnit = fields.u8SubUnit;
  station->strPort = fields.strPort;
  station->u32BaudRate = fields.u32BaudRate;
  if (TStationItem* item = pStationItem(fields.u32Id)) item->vSetStation(*station);
  vUpdateLinksOf(fields.u32Id);  // a longer or shorter label moves the arrows' ends
  vOnSceneSelectionChanged();    // the accessible description names the station
}

// --- Undoable changes ---

std::uint32_t TDrawingPanel::u32AddStation(TdStation station) {
  // An id of 0 asks for a new one from the drawing; any other id is kept and rejected below if it
  // is already in use.
  if (station.u32Id == 0) station.u32Id = _drawing.u32NextId();
  std::string reason;
  // Refuses, returning 0, when the drawing is full, the id is taken, or the drawing finds the
  // station invalid; the reason text is not used here.
  if (_drawing.stations().size() >= TNetworkDrawing::kMaxStations || _drawing.pFindStation(station.u32Id) ||
      !TNetworkDrawing::bIsValidStation(station, reason))
    return 0;
  // QUndoStack::push runs redo at once, so the station and its item exist before it is selected
  // below.
  _undo->push(new TAddCommand(this, station));
  vSelectStation(station.u32Id);
  return station.u32Id;
}

std::uint32_t TDrawingPanel::u32AddStation(TdStationKind kind, QPoint position) {
  TdStation station;
  station.u32Id = _drawing.u32NextId();
  station.kind = kind;
  // The label is "<kind name> <id>", so each new station starts with a label no other station
  // shares.
  station.strLabel = QStringLiteral("%1 %2").arg(strKindName(kind)).arg(station.u32Id).toStdString();
  station.iX = position.x();
  station.iY = position.y();
  return u32AddStation(station);
}

void TDrawingPanel::vAddAt(TdStationKind kind, QPoint scenePos) { u32AddStation(kind, scenePos); }

bool TDrawingPanel::bMoveStation(std::uint32_t id, QPoint position) {
  const TdStation* station = _drawing.pFindStation(id);
  // Refuses positions beyond ±kMaxCoordinate on either axis, and a move to where the station
  // already is, so no empty command lands in the history.
  if (!station || std::abs(position.x()) > TdStation::kMaxCoordinate ||
      std::abs(position.y()) > TdStation::kMaxCoordinate)
    return false;
  const QPoint from(station->iX, station->iY);
  if (from == position) return false;
  _undo->push(new TMoveCommand(this, {{id, from, position}}, false));
  return true;
}

bool TDrawingPanel::bLinkStations(std::uint32_t from, std::uint32_t to) {
  // Refuses a link from a station to itself, to or from a missing station, one that already exists
  // in that direction, and any once the drawing holds kMaxLinks.
  if (from == to || !_drawing.pFindStation(from) || !_drawing.pFindStation(to) || _drawing.bHasLink(from, to) ||
      _drawing.links().size() >= TNetworkDrawing::kMaxLinks)
    return false;
  _undo->push(new TLinkCommand(this, {from, to}));
  return true;
}

bool TDrawingPanel::bDelete(const std::vector<std::uint32_t>& stations, const std::vector<TdLink>& links) {
  // Built in a unique_ptr, so an empty command is freed here; release() hands ownership to the
  // stack.
  auto command = std::make_unique<TDeleteCommand>(this, stations, links);
  if (command->bIsEmpty()) return false;
  _undo->push(command.release());
  return true;
}

// Stations in selection order plus the selected arrows; TDeleteCommand adds the arrows of the
// removed stations itself.
bool TDrawingPanel::bDeleteSelection() { return bDelete(_selection_order, selectedLinks()); }

bool TDrawingPanel::bEditStation(const TdStation& fields) {
  const TdStation* station = _drawing.pFindStation(fields.u32Id);
  if (!station) return false;
  // Starts from the current station, so fields the edit does not carry (id, position, check state)
  // keep their values.
  TdStation after = *station;
  after.strLabel = fields.strLabel;
  after.kind = fields.kind;
  after.u16Address = fields.u16Address;
  after.u8SubUnit = fields.u8SubUnit;
  after.strPort = fields.strPort;
  after.u32BaudRate = fields.u32BaudRate;
  std::string reason;
  // No command when nothing changed or the result is invalid.
  if (after == *station || !TNetworkDrawing::bIsValidStation(after, reason)) return false;
  _undo->push(new TEditCommand(this, *station, after));
  return true;
}

// Not undoable and not a drawing change: it updates the station and its item directly and emits
// only checkStateChanged.
bool TDrawingPanel::bSetCheckState(std::uint32_t id, TdCheckState state, const std::string& text) {
  TdStation* station = _drawing.pFindStation(id);
  if (!station) return false;
  station->checkState = state;
  station->strCheckText = text;
  if (TStationItem* item = pStationItem(id)) item->vSetStation(*station);
  // Only the single selected station's text is in the accessible description, so only then does it
  // need rebuilding.
  if (id == _current) vOnSceneSelectionChanged();
  emit checkStateChanged(id);
  return true;
}

// --- Selection ---

std::vector<TdLink> TDrawingPanel::selectedLinks() const {
  std::vector<TdLink> links;
  // Collected in the drawing's order, which TDeleteCommand does not depend on.
  for (const TdLink& link : _drawing.links())
    if (const TLinkItem* item = pLinkItem(link); item && item->isSelected()) links.push_back(link);
  return links;
}

void TDrawingPanel::vSelectStation(std::uint32_t id) {
  {
    // Blocked so that clearing and selecting produce one update below instead of two; an id with
    // no item leaves nothing selected.
    const QSignalBlocker blocker(_scene);
    _scene->clearSelection();
    if (TStationItem* item = pStationItem(id)) {
      item->setSelected(true);
      ensureVisible(item);
    }
  }
  vOnSceneSelectionChanged();
}

void TDrawingPanel::vOnSceneSelectionChanged() {
  // Keep the order in which stations were selected (the Link action goes from the first to
  // the second); stations selected together come in the drawing's order.
  std::vector<std::uint32_t> order;
  // Example: A is selected, then B is added with Ctrl+click; A is still selected and comes first,
  // B is appended, so Link draws A to B.
  for (std::uint32_t id : _selection_order)
    if (const TStationItem* item = pStationItem(id); item && item->isSelected()) order.push_back(id);
  // Stations selected in one step, e.g. by the rubber band, are appended in the drawing's order.
  for (const TdStation& station : _drawing.stations())
    if (const TStationItem* item = pStationItem(station.u32Id);
        item && item->isSelected() && std::find(order.begin(), order.end(), station.u32Id) == order.end())
      order.push_back(station.u32Id);
  _selection_order = std::move(order);
  vUpdateActions();

  // With no single station selected, the description counts the drawing, e.g. "12 stations, 15
  // links", and adds "; 3 selected" when several are selected.
  QString description = tr("%n station(s)", nullptr, static_cast<int>(_drawing.stations().size())) +
                        QStringLiteral(", ") + tr("%n link(s)", nullptr, static_cast<int>(_drawing.links().size()));
  // _current is nonzero only while exactly one station is selected.
  const std::uint32_t current = _selection_order.size() == 1 ? _selection_order.front() : 0;
  if (current)
    description = strStationToolTip(current).replace(QLatin1Char('\n'), QStringLiteral("; "));
  else if (_selection_order.size() > 1)
    description += QStringLiteral("; ") + tr("%n selected", nullptr, static_cast<int>(_selection_order.size()));
  // Only a real change is reported to accessibility, so repeated selection events do not make a
  // screen reader repeat itself.
  if (accessibleDescription() != description) {
    setAccessibleDescription(description);
    if (QAccessible::isActive()) {
      QAccessibleEvent event(this, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&event);
    }
  }
  if (current != _current) {
    _current = current;
    emit selectionChanged(current);
  }
}

void TDrawingPanel::vUpdateActions() {
  // Link is enabled only for exactly two selected stations with no arrow yet from the first to the
  // second; the reverse arrow may exist.
  _act_link->setEnabled(_selection_order.size() == 2 && !_drawing.bHasLink(_selection_order[0], _selection_order[1]));
  bool any = !_selection_order.empty();
  // Delete is enabled when any station or any arrow is selected.
  for (const auto& [ends, item] : _link_items) any = any || item->isSelected();
  _act_delete->setEnabled(any);
}

// Returns the station after (or before) `id` in the drawing's order; an unknown id, such as 0,
// starts at the first (or last) station; walking past either end gives 0.
std::uint32_t TDrawingPanel::u32StationAfter(std::uint32_t id, bool next) const {
  const auto& stations = _drawing.stations();
  if (stations.empty()) return 0;
  const int index = _drawing.iStationIndex(id);
  if (index < 0) return next ? stations.front().u32Id : stations.back().u32Id;
  const int step = index + (next ? 1 : -1);
  if (step < 0 || step >= static_cast<int>(stations.size())) return 0;
  return stations[static_cast<std::size_t>(step)].u32Id;
}

bool TDrawingPanel::focusNextPrevChild(bool next) {
  // Tab walks the stations; past the last (or before the first) it leaves the panel with
  // the selection cleared, so coming back starts again at the beginning.
  if (hasFocus() && !_drawing.bIsEmpty()) {
    // Starts from the most recently selected station, or from nothing when none is selected.
    const std::uint32_t from = _selection_order.empty() ? 0 : _selection_order.back();
    const std::uint32_t to = u32StationAfter(from, next);
    if (to != 0) {
      vSelectStation(to);
      return true;
    }
    // Past the end: selection cleared, so the next Tab into the panel starts at the first station.
    vSelectStation(0);
  }
  return QGraphicsView::focusNextPrevChild(next);
}

// --- View ---

void TDrawingPanel::vUpdateMetrics() {
  // Icons are three text lines high, at least 28 pixels; e.g. a 14-pixel font gives 42, an 8-pixel
  // font 24, raised to 28.
  _icon_size = std::max(28, qRound(fontMetrics().height() * 3.0));
  for (const auto& [id, item] : _station_items) item->vSetMetrics(_icon_size, font());
  // Arrows are re-placed after every item has its new size, since their ends depend on the
  // stations' outlines.
  for (const auto& [ends, item] : _link_items) vPlaceLink(item);
  vUpdateSceneRect();
}

void TDrawingPanel::changeEvent(QEvent* event) {
  QGraphicsView::changeEvent(event);
  if (event->type() == QEvent::FontChange) vUpdateMetrics();
  if (event->type() == QEvent::PaletteChange) {
    // The background follows the palette's Base colour, so it changes with the theme.
    setBackgroundBrush(palette().color(QPalette::Base));
    _scene->update();
  }
}

void TDrawingPanel::vUpdateSceneRect() {
  // The drawing plus room around it to drag a station out to, and never smaller than the
  // view, so the scroll bars reach everything and the origin stays put when stations move.
  QRectF area = _scene->itemsBoundingRect();
  // An empty scene gets a 200 × 200 area round the origin, so a new drawing still has a scene
  // rectangle.
  if (area.isNull()) area = QRectF(-100, -100, 200, 200);
  // Three icons of margin on every side; with 42-pixel icons that is 126 scene units.
  const qreal margin = _icon_size * 3;
  setSceneRect(area.adjusted(-margin, -margin, margin, margin));
}

// The scene point at the centre of the viewport, converted by ptDrawingPoint into the drawing's
// coordinates.
QPoint TDrawingPanel::ptViewCentre() const { return ptDrawingPoint(mapToScene(viewport()->rect().center())); }

void TDrawingPanel::vSetZoom(double zoom) {
  const QPoint centre = viewport()->rect().center();
  const QPointF anchor = mapToScene(centre);
  vApplyZoom(zoom, &anchor, centre);
}

void TDrawingPanel::vApplyZoom(double zoom, const QPointF* anchorScene, QPoint anchorViewport) {
  // Clamped to kMinZoom..kMaxZoom; a zoom that does not change the scale after clamping does
  // nothing at all.
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (std::abs(zoom - _zoom) < 1e-9) return;
  _zoom = zoom;
  setTransform(QTransform::fromScale(zoom, zoom));
  if (anchorScene) {
    // Keep the anchor's scene point under the same viewport point.
    const QPoint now = mapFromScene(*anchorScene);
    // Since the view has no transformation anchor, scaling moves the anchor point on screen;
    // scrolling by that difference brings it back under the cursor or the centre.
    const QPoint delta = now - anchorViewport;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
  }
  // At either limit the matching action is disabled.
  _act_zoom_in->setEnabled(_zoom < kMaxZoom);
  _act_zoom_out->setEnabled(_zoom > kMinZoom);
}

QPoint TDrawingPanel::ptStationInViewport(std::uint32_t id) const {
  const TStationItem* item = pStationItem(id);
  // (-1, -1) when there is no such station.
  return item ? mapFromScene(item->pos()) : QPoint(-1, -1);
}

QPoint TDrawingPanel::ptLinkInViewport(std::uint32_t from, std::uint32_t to) const {
  const TLinkItem* item = pLinkItem({from, to});
  return item ? mapFromScene(item->ptMiddle()) : QPoint(-1, -1);
}

TStationItem* TDrawingPanel::pStationItemAt(QPoint viewportPos) const {
  // items() lists from the top of the stacking order down, so this is the topmost station under
  // the point; arrows and the dashed line are skipped.
  for (QGraphicsItem* item : items(viewportPos))
    if (item->type() == TStationItem::Type) return static_cast<TStationItem*>(item);
  return nullptr;
}

// --- Mouse and keyboard ---

void TDrawingPanel::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // The middle button pans whatever is under it; the view's own handling (selection, rubber band)
  // is skipped.
  if (event->button() == Qt::MiddleButton) {
    _drag = TdDrag::dgPAN;
    _pan_last = pos;
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  // Shift with the left button on a station starts an arrow; on empty space it falls through to
  // the view's own handling.
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
    if (TStationItem* from = pStationItemAt(pos)) {
      _drag = TdDrag::dgLINK;
      _link_from = from->u32Id();
      _link_line = _scene->addLine(QLineF(from->pos(), mapToScene(pos)),
                                   QPen(palette().color(QPalette::Highlight), 2, Qt::DashLine, Qt::RoundCap));
      // Drawn above the items so the dashed line stays visible over stations.
      _link_line->setZValue(2);
      event->accept();
      return;
    }
  }
  // The view handles the press first, so the selection already includes the clicked station when
  // the start positions are taken.
  QGraphicsView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && pStationItemAt(pos)) {
    _drag = TdDrag::dgMOVE;
    _drag_start.clear();
    for (std::uint32_t id : _selection_order)
      if (const TStationItem* item = pStationItem(id)) _drag_start[id] = item->pos().toPoint();
  }
}

void TDrawingPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (_drag == TdDrag::dgPAN) {
    const QPoint delta = pos - _pan_last;
    _pan_last = pos;
    // Scrolls against the mouse's movement, so the drawing follows the pointer.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
    event->accept();
    return;
  }
  if (_drag == TdDrag::dgLINK && _link_line) {
    const TStationItem* from = pStationItem(_link_from);
    const TStationItem* over = pStationItemAt(pos);
    // Snaps to the station under the pointer, so the user sees which one it will link.
    const QPointF end = over && over != from ? over->pos() : mapToScene(pos);
    if (from) _link_line->setLine(QLineF(from->pos(), end));
    event->accept();
    return;
  }
  QGraphicsView::mouseMoveEvent(event);
}

void TDrawingPanel::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // The drag is read before the base handler runs, since a release ends every kind of drag.
  const TdDrag drag = _drag;
  if (drag == TdDrag::dgPAN && event->button() == Qt::MiddleButton) {
    _drag = TdDrag::dgNONE;
    viewport()->unsetCursor();
    event->accept();
    return;
  }
  if (drag == TdDrag::dgLINK && event->button() == Qt::LeftButton) {
    _drag = TdDrag::dgNONE;
    delete _link_line;
    _link_line = nullptr;
    // Released over a station makes the arrow through bLinkStations, which refuses the same
    // station, a duplicate or a full drawing; released elsewhere makes nothing.
    if (const TStationItem* to = pStationItemAt(pos)) bLinkStations(_link_from, to->u32Id());
    event->accept();
    return;
  }
  // The base handler runs first, so the items are at their final positions before they are
  // compared.
  QGraphicsView::mouseReleaseEvent(event);
  if (drag == TdDrag::dgMOVE && event->button() == Qt::LeftButton) {
    _drag = TdDrag::dgNONE;
    std::vector<TdMove> moves;
    for (const auto& [id, from] : _drag_start)
      if (const TStationItem* item = pStationItem(id); item && item->pos().toPoint() != from)
        moves.push_back({id, from, item->pos().toPoint()});
    _drag_start.clear();
    // Its first redo writes the items' current positions into the drawing, which is when the
    // drawing takes the drag.
    if (!moves.empty()) _undo->push(new TMoveCommand(this, std::move(moves), false));
  }
}

void TDrawingPanel::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QGraphicsView::wheelEvent(event);
    return;
  }
  // Wheels report 120 per notch: one notch zooms by 1.25, two by 1.5625, and one back by 0.8,
  // before the clamp in vApplyZoom.
  const int steps = event->angleDelta().y();
  if (steps == 0) return;
  const QPoint at = event->position().toPoint();
  const QPointF anchor = mapToScene(at);
  vApplyZoom(_zoom * std::pow(kZoomStep, steps / 120.0), &anchor, at);
  event->accept();
}

void TDrawingPanel::vMoveSelectionBy(int dx, int dy) {
  std::vector<TdMove> moves;
  for (std::uint32_t id : _selection_order) {
    const TdStation* station = _drawing.pFindStation(id);
    if (!station) continue;
    const QPoint from(station->iX, station->iY);
    // ptDrawingPoint turns the shifted point into drawing coordinates; a move that comes out the
    // same is dropped.
    const QPoint to = ptDrawingPoint(QPointF(from + QPoint(dx, dy)));
    if (to != from) moves.push_back({id, from, to});
  }
  if (moves.empty()) return;
  // Marked as a keyboard move, so consecutive arrow presses on the same stations merge into one
  // undo step.
  _undo->push(new TMoveCommand(this, std::move(moves), true));
  if (_selection_order.size() == 1)
    if (TStationItem* item = pStationItem(_selection_order.front())) ensureVisible(item);
}

void TDrawingPanel::keyPressEvent(QKeyEvent* event) {
  // Shift is allowed: it makes the arrow keys move one unit instead of kKeyStep.
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  const int step = (event->modifiers() & Qt::ShiftModifier) ? 1 : kKeyStep;
  // Arrow keys move stations only while some are selected; otherwise they go to the view, which
  // scrolls.
  if (plain && !_selection_order.empty()) {
    switch (event->key()) {
      case Qt::Key_Left:
        vMoveSelectionBy(-step, 0);
        return;
      case Qt::Key_Right:
        vMoveSelectionBy(step, 0);
        return;
      case Qt::Key_Up:
        vMoveSelectionBy(0, -step);
        return;
      case Qt::Key_Down:
        vMoveSelectionBy(0, step);
        return;
      default:
        break;
    }
  }
  if (event->key() == Qt::Key_Insert && plain) {
    // Insert opens the Add menu at the view centre, where its stations are added.
    _menu_add->popup(viewport()->mapToGlobal(viewport()->rect().center()));
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // Escape first cancels a link in progress; only when none is in progress does it clear the
    // selection.
    if (_drag == TdDrag::dgLINK) {
      _drag = TdDrag::dgNONE;
      delete _link_line;
      _link_line = nullptr;
    } else {
      vSelectStation(0);
    }
    return;
  }
  QGraphicsView::keyPressEvent(event);
}

void TDrawingPanel::contextMenuEvent(QContextMenuEvent* event) {
  QPoint at = event->pos();
  if (event->reason() != QContextMenuEvent::Mouse) {
    // From the keyboard: at the selected station, else in the middle.
    at = _selection_order.empty() ? viewport()->rect().center() : ptStationInViewport(_selection_order.back());
  } else if (const TStationItem* item = pStationItemAt(at); item && !item->isSelected()) {
    // A right-click on an unselected station selects it alone, so Delete and Link act on what was
    // clicked.
    vSelectStation(item->u32Id());
  }
  // Taken once, so stations added from this menu go where it was opened, not where the view centre
  // is later.
  const QPoint scene_pos = ptDrawingPoint(mapToScene(at));
  QMenu menu(this);
  QMenu* add = menu.addMenu(tr("Add station"));
  for (TdStationKind kind :
       {TdStationKind::skLOCAL_MODEM, TdStationKind::skREMOTE_MODEM, TdStationKind::skREPEATER, TdStationKind::skHOST})
    add->addAction(strKindName(kind), this, [this, kind, scene_pos] { vAddAt(kind, scene_pos); });
  menu.addSeparator();
  menu.addAction(_act_link);
  menu.addAction(_act_delete);
  menu.addSeparator();
  menu.addAction(_act_undo);
  menu.addAction(_act_redo);
  // exec runs the menu to its end before the method returns, so the menu on the stack outlives its
  // use.
  menu.exec(viewport()->mapToGlobal(at));
  event->accept();
}
