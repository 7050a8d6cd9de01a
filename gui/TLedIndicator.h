#pragma once
// A small round lamp: a colour, on or off, steady or blinking, and short pulses for activity
// (a frame sent or received). Its size follows the font, so it stays visible at any scale.
// The tooltip and the accessible description carry the lamp's label and state text, so the
// state is never told by colour alone.
#include <QColor>
#include <QString>
#include <QWidget>

class QTimer;

class TLedIndicator : public QWidget {
  Q_OBJECT

public:
  /// How long one pulse stays lit, and the least dark time before the next: pulses come
  /// at most every 2 * kPulseMs (about 20 changes a second), more are merged into the next.
  static constexpr int kPulseMs = 50;
  /// Half a blink period.
  static constexpr int kBlinkMs = 500;

  explicit TLedIndicator(QWidget* parent = nullptr);

  void vSetColor(QColor colour);
  QColor tdGetColor() const { return _colour; }
  /// Steady on or off; a pulse under way still ends on its own.
  void vSetOn(bool on);
  bool bIsOn() const { return _on; }
  /// While on, alternate lit and dark every kBlinkMs; off keeps the lamp dark.
  void vSetBlinking(bool blinking);
  bool bIsBlinking() const { return _blinking; }
  /// Lights the lamp for kPulseMs, then back to its steady state. Pulses while one is lit or
  /// in the dark gap after it are merged into one more pulse after the gap.
  void vPulse();
  /// Whether a pulse (or its gap, or a merged one) is still under way.
  bool bIsPulsing() const;
  /// What is drawn now: on (and in the lit half of a blink), or pulsed.
  bool bIsLit() const { return _lit; }

  /// The lamp's name ("Link", "TX"): its accessible name and the start of its tooltip.
  void vSetLabel(const QString& label);
  QString strGetLabel() const { return _label; }
  /// What the state means ("Port open", "Line lost: device unplugged"); "On"/"Off" when empty.
  void vSetStateText(const QString& text);
  /// "<label>: <state text>", as the tooltip and accessible description show it.
  QString strGetDescription() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

signals:
  /// The drawn state changed (steady, blink or pulse).
  void litChanged(bool lit);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  /// Starts the blink timer where the LED is on and blinking (stops it otherwise), lit first.
  void vRestartBlinking();
  void vUpdateLit();
  void vUpdateDescription();
  void vOnPulseTimer();

  QColor _colour{0x2e, 0xb8, 0x4b};
  bool _on = false;
  bool _blinking = false;
  bool _blink_phase = true;
  bool _lit = false;
  // Pulse: lit for kPulseMs, then a gap of kPulseMs; a pulse asked for meanwhile is pending.
  enum class TdPulsePhase { ppIDLE, ppLIT, ppGAP };
  TdPulsePhase _pulse_phase = TdPulsePhase::ppIDLE;
  bool _pulse_pending = false;
  QString _label;
  QString _state_text;
  QTimer* _blink_timer = nullptr;
  QTimer* _pulse_timer = nullptr;
};
