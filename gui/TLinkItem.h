#pragma once
// One link of a network drawing as a scene item: an arrow from the edge of one station's
// outline (icon and label) to the edge of the other's, so it never runs over a label.
// Stations whose outlines meet get no visible arrow (the item stays, and can be selected
// where they meet).
#include <QGraphicsItem>
#include <QPainterPath>

#include "gui/TStationItem.h"
#include "network/TNetworkDrawing.h"

class TLinkItem : public QGraphicsItem {
public:
  enum { Type = UserType + 2 };

  explicit TLinkItem(const TdLink& link);

  const TdLink& link() const { return _link; }
  /// The middle of the drawn line (of the two centres when none is drawn).
  QPointF ptMiddle() const { return (_start + _end) / 2; }

  /// Places the arrow between stations centred at `from` and `to` with those outlines (about
  /// their centres); `head` is the arrow head's length.
  void vSetEnds(QPointF from, const TStationItem::TdOutline& fromOutline, QPointF to,
                const TStationItem::TdOutline& toOutline, qreal head);

  int type() const override { return Type; }
  QRectF boundingRect() const override { return _shape.boundingRect().adjusted(-_head, -_head, _head, _head); }
  QPainterPath shape() const override { return _shape; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
  TdLink _link;
  QPointF _start;
  QPointF _end;
  qreal _head = 10;
  QPainterPath _shape;
};
