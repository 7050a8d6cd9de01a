// The lamp draws itself from three inputs (steady state, blink phase, pulse) and reports
// every change of what it draws, so a test or an accessibility client can follow it.
#include "gui/TLedIndicator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

namespace {

// Screen readers should hear "indicator", not an anonymous pane.
QAccessibleInterface* pLedAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("TLedIndicator") && object && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Indicator);
  return nullptr;
}

}  // namespace

TLedIndicator::TLedIndicator(QWidget* parent) : QWidget(parent) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(pLedAccessible);
    return true;
  }();
  (void)factory_installed;
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _blink_timer = new QTimer(this);
  _blink_timer->setInterval(kBlinkMs);
  connect(_blink_timer, &QTimer::timeout, this, [this] {
    _blink_phase = !_blink_phase;
    vUpdateLit();
  });
  _pulse_timer = new QTimer(this);
  _pulse_timer->setSingleShot(true);
  _pulse_timer->setInterval(kPulseMs);
  connect(_pulse_timer, &QTimer::timeout, this, &TLedIndicator::vOnPulseTimer);
  vUpdateDescription();
}

void TLedIndicator::vSetColor(QColor colour) {
  if (colour == _colour) return;
  _colour = colour;
  update();
}

void TLedIndicator::vSetOn(bool on) {
  if (on == _on) return;
  _on = on;
  vRestartBlinking();
}

void TLedIndicator::vSetBlinking(bool blinking) {
  if (blinking == _blinking) return;
  _blinking = blinking;
  vRestartBlinking();
}

void TLedIndicator::vRestartBlinking() {
  // A change of state or of blinking starts a blink period lit, so the change shows at once.
  _blink_phase = true;
  if (_on && _blinking) {
    _blink_timer->start();
  } else {
    _blink_timer->stop();
  }
  vUpdateLit();
  vUpdateDescription();
}

void TLedIndicator::vPulse() {
  if (_pulse_phase != TdPulsePhase::ppIDLE) {
    // Lit now or just dark: one more pulse after the gap stands for all of these.
    _pulse_pending = true;
    return;
  }
  _pulse_phase = TdPulsePhase::ppLIT;
  _pulse_timer->start();
  vUpdateLit();
}

bool TLedIndicator::bIsPulsing() const { return _pulse_phase != TdPulsePhase::ppIDLE; }

void TLedIndicator::vOnPulseTimer() {
  if (_pulse_phase == TdPulsePhase::ppLIT) {
    _pulse_phase = TdPulsePhase::ppGAP;
    _pulse_timer->start();
  } else if (_pulse_pending) {
    _pulse_pending = false;
    _pulse_phase = TdPulsePhase::ppLIT;
    _pulse_timer->start();
  } else {
    _pulse_phase = TdPulsePhase::ppIDLE;
  }
  vUpdateLit();
}

void TLedIndicator::vUpdateLit() {
  const bool lit = _pulse_phase == TdPulsePhase::ppLIT || (_on && (!_blinking || _blink_phase));
  if (lit == _lit) return;
  _lit = lit;
  update();
  emit litChanged(_lit);
}

void TLedIndicator::vSetLabel(const QString& label) {
  _label = label;
  setAccessibleName(label);
  vUpdateDescription();
}

void TLedIndicator::vSetStateText(const QString& text) {
  _state_text = text;
  vUpdateDescription();
}

QString TLedIndicator::strGetDescription() const {
  QString state = _state_text;
  if (state.isEmpty()) state = !_on ? tr("Off") : _blinking ? tr("Blinking") : tr("On");
  return _label.isEmpty() ? state : _label + QStringLiteral(": ") + state;
}

void TLedIndicator::vUpdateDescription() {
  const QString description = strGetDescription();
  if (description == toolTip()) return;
  setToolTip(description);
  setAccessibleDescription(description);
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}

QSize TLedIndicator::sizeHint() const {
  // A lamp as tall as a line of text: it grows with the font and with the screen's scale.
  const int side = fontMetrics().height();
  return {side, side};
}

void TLedIndicator::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

void TLedIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height()) - 2.0;
  const QRectF lamp((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  // A dark lamp keeps a dim tint of its colour, so an unlit red and an unlit green differ.
  const QColor face = _lit ? _colour : _colour.darker(300);
  QRadialGradient gradient(lamp.center() - QPointF(side / 6, side / 6), side / 1.6);
  gradient.setColorAt(0, _lit ? face.lighter(160) : face.lighter(130));
  gradient.setColorAt(1, face);
  painter.setBrush(gradient);
  painter.setPen(QPen(palette().color(QPalette::Shadow), 1));
  painter.drawEllipse(lamp);
}
