#pragma once
// A line that shows a state ("COM3 open", "Transferred (exit code 0)", "Read 12 of 12
// values"): what a screen reader reads of it is the text itself, and what kind of line it is
// ("Result", "Link state") is its accessible description. A plain QLabel given an accessible
// name hides its text behind that name; this one never carries a name, so the text is the
// name, and every change of the text reaches assistive technology as a NameChanged event
// (clearing included, which QLabel::clear() does not report).
//
// The text is plain: a reason that happens to contain "<" is shown and read as it is. An
// empty line takes no keyboard focus (a stop that reads nothing helps no one); with text it
// takes the focus its text interaction flags give it.
#include <QLabel>
#include <QString>

class TStatusLabel : public QLabel {
  Q_OBJECT

public:
  /// `kind` names the line for assistive technology ("Result"); `objectName` for tests and
  /// style sheets.
  explicit TStatusLabel(const QString& kind, const QString& objectName = QString(), QWidget* parent = nullptr);

  /// Shows `text`; a change is announced, the same text again is not.
  void vSetStatus(const QString& text);
  /// Empties the line (announced as a change to an empty name).
  void vClear() { vSetStatus(QString()); }
  QString strGetKind() const { return accessibleDescription(); }

  void setTextInteractionFlags(Qt::TextInteractionFlags flags);

private:
  void vUpdateFocus();
};
