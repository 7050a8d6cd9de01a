// A station's icon, drawn with QPainter per kind (no image files): a modem box with its
// antenna (the local one on the host's cable, the remote one sending), a lattice mast for a
// repeater, a screen for a host. Colours are fixed per kind and readable on light and dark
// backgrounds; the check mark says its state by shape as well (tick, cross, empty ring).
#include "gui/TStationItem.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWidget>

#include <algorithm>

namespace {

// Each of the four kinds has its own fixed colour; any other value falls through the switch to
// gray.
QColor kindColour(TdStationKind kind) {
  switch (kind) {
    case TdStationKind::skLOCAL_MODEM:
      return {0x2f, 0x6d, 0xb5};
    case TdStationKind::skREMOTE_MODEM:
      return {0x1f, 0x8f, 0x80};
    case TdStationKind::skREPEATER:
      return {0xc8, 0x6e, 0x1a};
    case TdStationKind::skHOST:
      return {0x4a, 0x55, 0x62};
  }
  return Qt::gray;
}

// Only reachable and unreachable have their own colours; csUNKNOWN breaks out to the grey after
// the switch, as any value outside the enum would.
QColor stateColour(TdCheckState state) {
  switch (state) {
    case TdCheckState::csREACHABLE:
      return {0x2e, 0xa0, 0x45};
    case TdCheckState::csUNREACHABLE:
      return {0xd0, 0x35, 0x35};
    case TdCheckState::csUNKNOWN:
      break;
  }
  return {0x9a, 0x9a, 0x9a};
}

/// Two arcs of radio waves about `centre`, opening towards `side` (-1 left, +1 right).
void vDrawWaves(QPainter& painter, QPointF centre, qreal size, int side) {
  // The radii are 0.09 and 0.18 of `size`, so size 48 gives arcs of radius 4.32 and 8.64. Angles
  // are in sixteenths of a degree, counted anticlockwise from three o'clock: side > 0 spans -45°
  // to 45° about the right, otherwise 135° to 225° about the left.
  for (int i = 1; i <= 2; ++i) {
    const qreal r = size * 0.09 * i;
    const QRectF arc(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    painter.drawArc(arc, side > 0 ? -45 * 16 : 135 * 16, 90 * 16);
  }
}

}  // namespace

// Rounds each axis to the nearest integer, then clamps it to ±kMaxCoordinate: (12.6, -3.4) becomes
// (13, -3), and a point beyond the bound lands on it.
QPoint ptDrawingPoint(QPointF point) {
  return {std::clamp(qRound(point.x()), -TdStation::kMaxCoordinate, TdStation::kMaxCoordinate),
          std::clamp(qRound(point.y()), -TdStation::kMaxCoordinate, TdStation::kMaxCoordinate)};
}

// Translated in the "TDrawingPanel" context. A value outside the four kinds gives an empty string.
QString TStationItem::strKindName(TdStationKind kind) {
  switch (kind) {
    case TdStationKind::skLOCAL_MODEM:
      return QCoreApplication::translate("TDrawingPanel", "Local modem");
    case TdStationKind::skREMOTE_MODEM:
      return QCoreApplication::translate("TDrawingPanel", "Remote modem");
    case TdStationKind::skREPEATER:
      return QCoreApplication::translate("TDrawingPanel", "Repeater");
    case TdStationKind::skHOST:
      return QCoreApplication::translate("TDrawingPanel", "Host");
  }
  return {};
}

// Builds two lines: the label (or "(no label)"), kind, address and sub-unit, then the check state
// with its check text appended after a colon when there is one.
QString TStationItem::strDescription(const TdStation& station) {
  auto tr = [](const char* text) { return QCoreApplication::translate("TDrawingPanel", text); };
  QString state;
  switch (station.checkState) {
    case TdCheckState::csUNKNOWN:
      state = tr("not checked");
      break;
    case TdCheckState::csREACHABLE:
      state = tr("reachable");
      break;
    case TdCheckState::csUNREACHABLE:
      state = tr("not reachable");
      break;
  }
  if (!station.strCheckText.empty()) state += QStringLiteral(": ") + QString::fromStdString(station.strCheckText);
  const QString label = station.strLabel.empty() ? tr("(no label)") : QString::fromStdString(station.strLabel);
  return tr("%1 — %2, address %3, sub-unit %4\n%5")
      .arg(label, strKindName(station.kind))
      .arg(station.u16Address)
      .arg(station.u8SubUnit)
      .arg(state);
}

// ItemSendsGeometryChanges is what lets itemChange see position changes. The label, frame and
// tooltip are laid out only by vSetStation or vSetMetrics, through vLayout.
TStationItem::TStationItem(const TdStation& station) : _station(station) {
  setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
  setZValue(1);
  setPos(station.iX, station.iY);
}

void TStationItem::vSetStation(const TdStation& station) {
  // The label rectangle and frame depend on the station, so the scene is told before they change,
  // not after.
  prepareGeometryChange();
  _station = station;
  vLayout();
  update();
}

void TStationItem::vSetMetrics(int iconSize, const QFont& font) {
  prepareGeometryChange();
  _size = iconSize;
  _font = font;
  vLayout();
  update();
}

// The hit area is the icon plus the label's rectangle when a label is shown. The padding of the
// selection frame is not part of it.
QPainterPath TStationItem::shape() const {
  QPainterPath path;
  path.addRect(iconRect());
  if (!_label_shown.isEmpty()) path.addRect(_label_rect);
  return path;
}

// Without a widget (rendering outside a view) the default palette is used. The selection frame is
// drawn first, so the icon, the mark and the label lie on top of it.
void TStationItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  painter->setRenderHint(QPainter::Antialiasing);
  const QPalette palette = widget ? widget->palette() : QPalette();
  if (option->state & QStyle::State_Selected) {
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(40);
    painter->setPen(QPen(palette.color(QPalette::Highlight), 1.5, Qt::DashLine));
    painter->setBrush(fill);
    painter->drawRoundedRect(_frame, _size * 0.12, _size * 0.12);
  }
  vPaintIcon(*painter);
  vPaintMark(*painter, palette);
  if (!_label_shown.isEmpty()) {
    painter->setFont(_font);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(_label_rect, Qt::AlignHCenter | Qt::AlignTop, _label_shown);
  }
}

QVariant TStationItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  // Positions are whole units: the file stores integers, so what is shown is what is saved.
  if (change == ItemPositionChange) return QPointF(ptDrawingPoint(value.toPointF()));
  // Runs after the move took effect, with the rounded position already applied. It only reports
  // the id; _station's iX and iY are left as they were.
  if (change == ItemPositionHasChanged && _on_moved) _on_moved(_station.u32Id);
  return QGraphicsItem::itemChange(change, value);
}

void TStationItem::vLayout() {
  const QFontMetricsF metrics(_font);
  // A label wider than four icon sizes is cut with an ellipsis: at size 32 it gets 128 px.
  const qreal max_width = _size * 4.0;
  _label_shown = metrics.elidedText(QString::fromStdString(_station.strLabel), Qt::ElideRight, max_width);
  const qreal width = metrics.horizontalAdvance(_label_shown);
  // The label's rectangle is centred on x = 0, with 2 px of room on each side.
  _label_rect = QRectF(-width / 2 - 2, dHalf() + 2, width + 4, metrics.height());
  // The frame is the icon grown by 3 px, widened to take in the label grown 3 px at its sides and
  // bottom.
  _frame = iconRect().adjusted(-3, -3, 3, 3);
  if (!_label_shown.isEmpty()) _frame = _frame.united(_label_rect.adjusted(-3, 0, 3, 3));
  setToolTip(strDescription(_station));
}

void TStationItem::vPaintIcon(QPainter& painter) const {
  const qreal s = _size;
  const QRectF r = iconRect();
  const QColor colour = kindColour(_station.kind);
  const QColor outline = colour.darker(140);
  // Every length is a fraction of s, and every pen has a floor. With s/28, any size up to 28 gives
  // a 1 px line.
  painter.setPen(QPen(outline, std::max(1.0, s / 28)));
  switch (_station.kind) {
    case TdStationKind::skLOCAL_MODEM:
    case TdStationKind::skREMOTE_MODEM: {
      // The box fills the lower part of the icon. The antenna stands 0.26 s in from the box's left
      // edge and rises to 0.14 s below the icon's top.
      const QRectF body(r.left() + 0.08 * s, r.top() + 0.5 * s, 0.84 * s, 0.32 * s);
      const QPointF foot(body.left() + 0.26 * s, body.top());
      const QPointF tip(foot.x(), r.top() + 0.14 * s);
      painter.setPen(QPen(outline, std::max(1.5, s / 18), Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(foot, tip);
      painter.setPen(QPen(outline, std::max(1.0, s / 28)));
      // Waves on both sides of the antenna tip. The outline pen is restored afterwards for the
      // knob and the box.
      if (_station.kind == TdStationKind::skREMOTE_MODEM) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, std::max(1.0, s / 24), Qt::SolidLine, Qt::RoundCap));
        vDrawWaves(painter, tip, s, -1);
        vDrawWaves(painter, tip, s, +1);
        painter.setPen(QPen(outline, std::max(1.0, s / 28)));
      } else {
        // The local modem hangs on the host's cable.
        painter.setPen(QPen(outline, std::max(1.5, s / 18), Qt::SolidLine, Qt::RoundCap));
        // The cable runs from the box's left edge to 0.02 s past the icon's left side.
        painter.drawLine(QPointF(body.left(), body.center().y()), QPointF(r.left() - 0.02 * s, body.center().y()));
        painter.setPen(QPen(outline, std::max(1.0, s / 28)));
      }
      // The antenna line is drawn before the box, so the box covers its foot.
      painter.setBrush(outline);
      painter.drawEllipse(tip, s * 0.045, s * 0.045);
      painter.setBrush(colour);
      painter.drawRoundedRect(body, s * 0.06, s * 0.06);
      // Three lamps on the front.
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0xe8, 0xf4, 0xff));
      // The lamp centres sit 0.14, 0.27 and 0.40 of s from the box's right edge: at s = 48 that is
      // 6.72, 12.96 and 19.2 px.
      for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(body.right() - (0.14 + 0.13 * i) * s, body.center().y()), s * 0.035, s * 0.035);
      break;
    }
    case TdStationKind::skREPEATER: {
      const qreal cx = r.center().x() - 0.06 * s;  // room for the check mark on the right
      const QPointF top(cx, r.top() + 0.18 * s);
      const QPointF left(cx - 0.24 * s, r.bottom() - 0.06 * s);
      const QPointF right(cx + 0.24 * s, r.bottom() - 0.06 * s);
      painter.setPen(QPen(colour, std::max(1.5, s / 16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawLine(top, left);
      painter.drawLine(top, right);
      painter.setPen(QPen(colour, std::max(1.0, s / 26), Qt::SolidLine, Qt::RoundCap));
      // Cross braces of the mast.
      for (qreal f : {0.4, 0.7}) {
        const QPointF a = top + (left - top) * f;
        const QPointF b = top + (right - top) * f;
        painter.drawLine(a, b);
      }
      painter.drawLine(top + (left - top) * 0.4, top + (right - top) * 0.7);
      painter.drawLine(top + (right - top) * 0.4, top + (left - top) * 0.7);
      painter.setPen(QPen(colour, std::max(1.0, s / 24), Qt::SolidLine, Qt::RoundCap));
      // Waves scaled by 1.3, so the mast's arcs have radii 0.117 s and 0.234 s, wider than a
      // modem's.
      vDrawWaves(painter, top, s * 1.3, -1);
      vDrawWaves(painter, top, s * 1.3, +1);
      painter.setPen(QPen(outline, 1));
      painter.setBrush(colour);
      painter.drawEllipse(top, s * 0.06, s * 0.06);
      break;
    }
    case TdStationKind::skHOST: {
      const QRectF screen(r.left() + 0.1 * s, r.top() + 0.16 * s, 0.8 * s, 0.52 * s);
      painter.setBrush(colour);
      painter.drawRoundedRect(screen, s * 0.05, s * 0.05);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0xd6, 0xe9, 0xfa));
      // The inner pane is the screen inset by 0.06 s on every side. The neck and the base below it
      // share the kind's colour.
      painter.drawRect(screen.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
      painter.setBrush(colour);
      const QRectF neck(r.center().x() - 0.06 * s, screen.bottom(), 0.12 * s, 0.1 * s);
      painter.drawRect(neck);
      painter.drawRoundedRect(QRectF(r.center().x() - 0.24 * s, neck.bottom(), 0.48 * s, 0.07 * s), s * 0.03, s * 0.03);
      break;
    }
  }
}

void TStationItem::vPaintMark(QPainter& painter, const QPalette& palette) const {
  const qreal s = _size;
  // The mark sits inside the icon's top-right corner, with a radius of at least 4 px. At s = 48:
  // radius 6.72, pen 1.92, and k ≈ 3.02 for the tick or cross.
  const qreal radius = std::max(4.0, s * 0.14);
  const QPointF centre(iconRect().right() - radius, iconRect().top() + radius);
  const QColor colour = stateColour(_station.checkState);
  const qreal pen = std::max(1.2, radius / 3.5);
  if (_station.checkState == TdCheckState::csUNKNOWN) {
    painter.setPen(QPen(colour, pen));
    painter.setBrush(palette.color(QPalette::Base));
    // The ring is shrunk by half the pen width so its stroke stays within `radius`, the same
    // extent as the filled disc of the other states.
    painter.drawEllipse(centre, radius - pen / 2, radius - pen / 2);
    return;
  }
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(colour);
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal k = radius * 0.45;
  if (_station.checkState == TdCheckState::csREACHABLE) {
    const QPointF tick[] = {centre + QPointF(-k, 0), centre + QPointF(-k * 0.25, k * 0.75),
                            centre + QPointF(k, -k * 0.7)};
    painter.drawPolyline(tick, 3);
  } else {
    painter.drawLine(centre + QPointF(-k, -k), centre + QPointF(k, k));
    painter.drawLine(centre + QPointF(-k, k), centre + QPointF(k, -k));
  }
}
