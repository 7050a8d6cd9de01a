// The arrow of a link: a line between the outlines of two stations and a filled head at
// the station it points to, picked by a band a little wider than the line.
#include "gui/TLinkItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/// Where a ray from the centre (0, 0) along the unit vector `u` is inside `rect`: the
/// interval [enter, leave] of its length; enter > leave when it misses.
std::pair<qreal, qreal> tdInside(const QRectF& rect, QPointF u) {
  qreal enter = 0;
  qreal leave = std::numeric_limits<qreal>::max();
  const qreal lows[] = {rect.left(), rect.top()};
  const qreal highs[] = {rect.right(), rect.bottom()};
  const qreal dirs[] = {u.x(), u.y()};
  for (int axis = 0; axis < 2; ++axis) {
    if (std::abs(dirs[axis]) < 1e-9) {
      if (lows[axis] > 0 || highs[axis] < 0) return {1, 0};
      continue;
    }
    const qreal a = lows[axis] / dirs[axis];
    const qreal b = highs[axis] / dirs[axis];
    enter = std::max(enter, std::min(a, b));
    leave = std::min(leave, std::max(a, b));
  }
  return {enter, leave};
}

/// How far the ray runs inside the outline: the icon, and the label under it when the ray
/// goes on into it.
qreal dExit(const TStationItem::TdOutline& outline, QPointF u) {
  qreal leave = std::max<qreal>(0, tdInside(outline.icon, u).second);
  if (!outline.label.isEmpty()) {
    const auto [enter, label_leave] = tdInside(outline.label, u);
    // The label sits right under the icon, so a ray that meets it has left the icon there.
    if (enter <= label_leave) leave = std::max(leave, label_leave);
  }
  return leave;
}

}  // namespace

TLinkItem::TLinkItem(const TdLink& link) : _link(link) {
  setFlags(ItemIsSelectable);
  setZValue(0);
}

void TLinkItem::vSetEnds(QPointF from, const TStationItem::TdOutline& fromOutline, QPointF to,
                         const TStationItem::TdOutline& toOutline, qreal head) {
  prepareGeometryChange();
  _head = head;
  const QPointF d = to - from;
  const qreal length = std::hypot(d.x(), d.y());
  const qreal gap = head * 0.4;
  _start = _end = (from + to) / 2;
  if (length > 1e-6) {
    const QPointF u = d / length;
    const qreal start = dExit(fromOutline, u) + gap;
    const qreal end = dExit(toOutline, -u) + gap;
    // Outlines that meet or overlap leave no room for an arrow: none is drawn.
    if (start + end + head < length) {
      _start = from + u * start;
      _end = to - u * end;
    }
  }
  QPainterPath path(_start);
  path.lineTo(_end);
  QPainterPathStroker stroker;
  stroker.setWidth(std::max(8.0, head));
  _shape = stroker.createStroke(path);
}

void TLinkItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  if (_start == _end) return;
  painter->setRenderHint(QPainter::Antialiasing);
  const bool selected = option->state & QStyle::State_Selected;
  const QPalette palette = widget ? widget->palette() : QPalette();
  const QColor colour = selected ? palette.color(QPalette::Highlight) : QColor(0x50, 0x58, 0x60);
  const qreal width = std::max(1.5, _head / 6) * (selected ? 1.8 : 1.0);
  const QLineF line(_start, _end);
  const QPointF u = (_end - _start) / line.length();
  const QPointF n(-u.y(), u.x());
  const QPointF base = _end - u * _head;
  painter->setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  painter->drawLine(_start, base);
  painter->setPen(Qt::NoPen);
  painter->setBrush(colour);
  const QPointF head[] = {_end, base + n * (_head * 0.45), base - n * (_head * 0.45)};
  painter->drawPolygon(head, 3);
}
