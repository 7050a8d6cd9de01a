// QLabel::setText reports a new text as a change of the accessible name only while the label
// has no name of its own, and setAccessibleName reports itself: the order of the two below
// makes every change one event, with the name already what it is to be.
#include "gui/TStatusLabel.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

TStatusLabel::TStatusLabel(const QString& kind, const QString& objectName, QWidget* parent)
    : QLabel(parent), _kind(kind) {
  setTextFormat(Qt::PlainText);
  setAccessibleDescription(kind);
  setAccessibleName(kind);
  if (!objectName.isEmpty()) setObjectName(objectName);
}

void TStatusLabel::vSetStatus(const QString& text) {
  if (text.isEmpty()) {
    // The name first (its event), then the text, which a named label does not report.
    if (accessibleName() != _kind) setAccessibleName(_kind);
    setText(text);
  } else if (accessibleName().isEmpty()) {
    setText(text);  // reports itself, and nothing when the text is the same
  } else {
    // Named while empty: the text goes in unreported, then dropping the name reports it.
    setText(text);
    setAccessibleName(QString());
  }
  vUpdateToolTip();
}

void TStatusLabel::vSetElided(bool elided) {
  _elided = elided;
  updateGeometry();
  update();
  vUpdateToolTip();
}

QSize TStatusLabel::minimumSizeHint() const {
  const QSize hint = QLabel::minimumSizeHint();
  if (!_elided) return hint;
  return {std::min(hint.width(), 12 * fontMetrics().averageCharWidth()), hint.height()};
}

void TStatusLabel::paintEvent(QPaintEvent* event) {
  if (!_elided || fontMetrics().horizontalAdvance(text()) <= contentsRect().width()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect room = contentsRect();
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(room, static_cast<int>(alignment()),
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
}

void TStatusLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  vUpdateToolTip();
}

void TStatusLabel::vUpdateToolTip() {
  if (_elided) setToolTip(fontMetrics().horizontalAdvance(text()) > contentsRect().width() ? text() : QString());
}
