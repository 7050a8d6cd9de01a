#pragma once
// A line that shows a state ("COM3 open", "Transferred (exit code 0)", "Read 12 of 12
// values"): what a screen reader reads of it is the text itself, and what kind of line it is
// ("Result", "Link state") is its accessible description. A plain QLabel given an accessible
// name hides its text behind that name; this one carries a name only while it is empty (its
// kind, so that an empty line still says what it is for), and every change of what is read
// reaches assistive technology as one NameChanged event (clearing included, which
// QLabel::clear() does not report).
//
// The text is plain: a reason that happens to contain "<" is shown and read as it is.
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
  /// Empties the line (announced: the line then reads its kind).
  void vClear() { vSetStatus(QString()); }
  QString strGetKind() const { return _kind; }

  /// A line that does not fit (a long path) is drawn shortened in the middle, with the
  /// whole text in its tooltip, instead of widening the window; it is still read whole.
  void vSetElided(bool elided);
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void vUpdateToolTip();

  QString _kind;
  bool _elided = false;
};
