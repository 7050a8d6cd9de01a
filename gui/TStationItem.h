#pragma once
// One station of a network drawing as a scene item: its icon (drawn per kind), its label
// under it, elided to four icon widths, and a small mark for the result of its last check,
// with a tooltip that says all of it in words. Sizes come from vSetMetrics, so the drawing
// follows the font. Positions are kept whole: the file stores integers, so what is shown
// is what is saved.
#include <QFont>
#include <QGraphicsItem>
#include <QPainterPath>
#include <QString>

#include <cstdint>
#include <functional>

#include "network/TNetworkDrawing.h"

/// `point` rounded to whole drawing units and kept within TdStation::kMaxCoordinate.
QPoint ptDrawingPoint(QPointF point);

class TStationItem : public QGraphicsItem {
public:
  enum { Type = UserType + 1 };

  /// The icon and its label (empty when there is none), about the centre.
  struct TdOutline {
    QRectF icon;
    QRectF label;
  };

  explicit TStationItem(const TdStation& station);

  /// The user-visible name of a kind ("Local modem"...).
  static QString strKindName(TdStationKind kind);
  /// "<label> — <kind>, address <a>, sub-unit <s>" and, on a second line, the check result.
  static QString strDescription(const TdStation& station);

  /// Called with the station's id after every change of position (a drag included).
  void vSetMovedCallback(std::function<void(std::uint32_t)> onMoved) { _on_moved = std::move(onMoved); }
  /// Shows `station`'s kind, label and check result (not its position).
  void vSetStation(const TdStation& station);
  /// The icon's side in pixels at 100 % and the label's font.
  void vSetMetrics(int iconSize, const QFont& font);

  std::uint32_t u32Id() const { return _station.u32Id; }
  TdOutline outline() const { return {iconRect(), _label_shown.isEmpty() ? QRectF() : _label_rect}; }

  int type() const override { return Type; }
  QRectF boundingRect() const override { return _frame.adjusted(-2, -2, 2, 2); }
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
  qreal dHalf() const { return _size / 2.0; }
  QRectF iconRect() const { return {-dHalf(), -dHalf(), qreal(_size), qreal(_size)}; }
  void vLayout();
  void vPaintIcon(QPainter& painter) const;
  /// The check result: a filled dot with a tick (reachable) or a cross (not), a grey ring
  /// when unknown; the tooltip says it in words.
  void vPaintMark(QPainter& painter, const QPalette& palette) const;

  TdStation _station;
  std::function<void(std::uint32_t)> _on_moved;
  int _size = 40;
  QFont _font;
  QString _label_shown;
  QRectF _label_rect;
  QRectF _frame;
};
