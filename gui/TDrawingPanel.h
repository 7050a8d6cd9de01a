#pragma once
// A view that shows and edits a network drawing (TNetworkDrawing): an icon per station with
// its label under it and a small mark for the result of its last check, arrows for the
// links. The drawing is the truth; the scene's items follow it, and every change the user
// makes goes through the undo stack as one command (add, move, delete, link, edit).
//
// Mouse: a click selects a station or an arrow (Ctrl adds to the selection), a drag on a
// station moves the selected ones, a drag on empty space draws a rubber band, Shift-drag
// from one station to another links them, the middle button drags the view (so do the
// scroll bars), Ctrl+wheel zooms about the pointer, the right button opens the context
// menu ("Add station" where it was opened).
//
// Keyboard, while the panel has focus: Tab and Shift+Tab step through the stations (past
// the last one Tab leaves the panel), the arrow keys move the selected stations by
// kKeyStep (1 with Shift), Insert adds a station in the middle of the view, Ctrl+L links
// the two selected stations (from the one selected first), Delete removes the selection,
// Ctrl+A selects all, Ctrl+Z / Ctrl+Shift+Z undo and redo, Ctrl++ / Ctrl+- / Ctrl+0 zoom,
// the menu key opens the context menu at the selection.
//
// Sizes follow the font: an icon is three text lines high, so the drawing
// stays readable at any scale. The panel knows no NMS and no studio: the check state and
// its text are set by whoever checks the stations.
#include <QGraphicsView>
#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

#include "network/TNetworkDrawing.h"

class QAction;
class QGraphicsLineItem;
class QMenu;
class QUndoStack;
class TLinkItem;
class TStationItem;

class TDrawingPanel : public QGraphicsView {
  Q_OBJECT

public:
  /// How far one arrow key moves the selected stations (drawing units).
  static constexpr int kKeyStep = 10;
  static constexpr double kMinZoom = 0.25;
  static constexpr double kMaxZoom = 4.0;

  explicit TDrawingPanel(QWidget* parent = nullptr);
  ~TDrawingPanel() override;

  /// The drawing as it stands (positions of a drag under way are taken when it ends).
  const TNetworkDrawing& drawing() const { return _drawing; }
  /// Shows `drawing` in place of the current one; the undo history is cleared and the
  /// stack marked clean (a drawing just loaded or made).
  void vSetDrawing(const TNetworkDrawing& drawing);

  /// The undo history; clean after vSetDrawing until the next change (callers mark it
  /// clean again after saving).
  QUndoStack* undoStack() const { return _undo; }

  // Undoable changes. Each returns false (0 for an id) and changes nothing when refused.
  /// Adds a station (its id chosen when 0) and selects it; returns its id.
  std::uint32_t u32AddStation(TdStation station);
  /// Adds a station of `kind` at `position` with a label naming it ("Repeater 3").
  std::uint32_t u32AddStation(TdStationKind kind, QPoint position);
  /// Moves a station's centre to `position`.
  bool bMoveStation(std::uint32_t id, QPoint position);
  /// Adds the arrow from `from` to `to` (both stations, not the same, not linked yet).
  bool bLinkStations(std::uint32_t from, std::uint32_t to);
  /// Removes the stations (with their links) and the links given, as one command.
  bool bDelete(const std::vector<std::uint32_t>& stations, const std::vector<TdLink>& links = {});
  /// Removes what is selected.
  bool bDeleteSelection();
  /// Sets a station's label, kind, address, sub-unit and line (port and rate) from `fields` (by its id); its
  /// position and check result stay. False when nothing would change or a field is out of
  /// range.
  bool bEditStation(const TdStation& fields);

  /// Sets a station's check result (the mark and its tooltip). Not a change of the drawing
  /// the user made: not undoable and no drawingChanged(). False for an unknown station.
  bool bSetCheckState(std::uint32_t id, TdCheckState state, const std::string& text);

  // Selection.
  /// The selected stations in the order they were selected.
  std::vector<std::uint32_t> selectedStations() const { return _selection_order; }
  std::vector<TdLink> selectedLinks() const;
  /// The one selected station; 0 when none or several are selected.
  std::uint32_t u32GetCurrentStation() const { return _current; }
  /// Selects just that station and scrolls it into view (0 clears the selection).
  void vSelectStation(std::uint32_t id);

  // View.
  double dGetZoom() const { return _zoom; }
  /// Zooms to `zoom` (clamped to kMinZoom..kMaxZoom) about the middle of the view.
  void vSetZoom(double zoom);
  /// Where a station's icon centre is in viewport coordinates (for tests and tooltips);
  /// (-1, -1) for an unknown station.
  QPoint ptStationInViewport(std::uint32_t id) const;
  /// Where the middle of the arrow from `from` to `to` is, in viewport coordinates.
  QPoint ptLinkInViewport(std::uint32_t from, std::uint32_t to) const;
  /// The tooltip of a station: its label, kind, address and check result.
  QString strStationToolTip(std::uint32_t id) const;
  /// The user-visible name of a kind ("Local modem"...).
  static QString strKindName(TdStationKind kind);

  // Actions, for a host window's menus and tool bars (they also work inside the panel).
  QAction* actionUndo() const { return _act_undo; }
  QAction* actionRedo() const { return _act_redo; }
  QAction* actionDelete() const { return _act_delete; }
  QAction* actionLink() const { return _act_link; }
  QAction* actionZoomIn() const { return _act_zoom_in; }
  QAction* actionZoomOut() const { return _act_zoom_out; }
  QAction* actionZoomReset() const { return _act_zoom_reset; }
  /// "Add station" with one entry per kind, adding at the middle of the view.
  QMenu* menuAddStation() const { return _menu_add; }

signals:
  /// The one selected station (its id), or 0 when none or several are selected; sent when
  /// that changes.
  void selectionChanged(std::uint32_t stationId);
  /// The drawing changed: a command done, undone or redone, or vSetDrawing.
  void drawingChanged();
  /// bSetCheckState changed a station's check result.
  void checkStateChanged(std::uint32_t stationId);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void changeEvent(QEvent* event) override;

private:
  class TAddCommand;
  class TDeleteCommand;
  class TMoveCommand;
  class TLinkCommand;
  class TEditCommand;

  struct TdMove {
    std::uint32_t u32Id;
    QPoint from;
    QPoint to;
  };

  // What the commands do: change the drawing, then its items (the stack's index change
  // tells drawingChanged(), once per command).
  void vApplyInsertStation(std::size_t index, const TdStation& station);
  void vApplyRemoveStation(std::uint32_t id);
  void vApplyInsertLink(std::size_t index, const TdLink& link);
  void vApplyRemoveLink(const TdLink& link);
  void vApplyMoves(const std::vector<TdMove>& moves, bool useTo);
  void vApplyFields(const TdStation& fields);

  TStationItem* pMakeStationItem(const TdStation& station);
  void vRebuild();
  TStationItem* pStationItem(std::uint32_t id) const;
  TLinkItem* pLinkItem(const TdLink& link) const;
  TStationItem* pStationItemAt(QPoint viewportPos) const;
  void vUpdateLinksOf(std::uint32_t id);
  void vPlaceLink(TLinkItem* item);
  void vOnSceneSelectionChanged();
  void vUpdateActions();
  void vMoveSelectionBy(int dx, int dy);
  void vAddAt(TdStationKind kind, QPoint scenePos);
  QPoint ptViewCentre() const;
  void vApplyZoom(double zoom, const QPointF* anchorScene, QPoint anchorViewport);
  void vUpdateMetrics();
  void vUpdateSceneRect();
  std::uint32_t u32StationAfter(std::uint32_t id, bool next) const;

  TNetworkDrawing _drawing;
  QGraphicsScene* _scene = nullptr;
  QUndoStack* _undo = nullptr;
  std::map<std::uint32_t, TStationItem*> _station_items;
  std::map<std::pair<std::uint32_t, std::uint32_t>, TLinkItem*> _link_items;
  std::vector<std::uint32_t> _selection_order;
  std::uint32_t _current = 0;
  double _zoom = 1.0;
  int _icon_size = 40;  // follows the font
  bool _b_replacing = false;

  // A mouse drag under way.
  enum class TdDrag { dgNONE, dgMOVE, dgLINK, dgPAN };
  TdDrag _drag = TdDrag::dgNONE;
  std::map<std::uint32_t, QPoint> _drag_start;  // dgMOVE: selected stations where they were
  std::uint32_t _link_from = 0;                 // dgLINK
  QGraphicsLineItem* _link_line = nullptr;
  QPoint _pan_last;  // dgPAN

  QAction* _act_undo = nullptr;
  QAction* _act_redo = nullptr;
  QAction* _act_delete = nullptr;
  QAction* _act_link = nullptr;
  QAction* _act_select_all = nullptr;
  QAction* _act_zoom_in = nullptr;
  QAction* _act_zoom_out = nullptr;
  QAction* _act_zoom_reset = nullptr;
  QMenu* _menu_add = nullptr;
};
