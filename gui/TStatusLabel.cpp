// QLabel::setText already reports a new text as a change of the accessible name when the
// label has no name of its own; this class keeps it that way and routes every change,
// clearing too, through setText.
#include "gui/TStatusLabel.h"

TStatusLabel::TStatusLabel(const QString& kind, const QString& objectName, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAccessibleDescription(kind);
  if (!objectName.isEmpty()) setObjectName(objectName);
  vUpdateFocus();
}

void TStatusLabel::vSetStatus(const QString& text) {
  // A name set from outside would hide the text again; the kind belongs in the description.
  if (!accessibleName().isEmpty()) setAccessibleName(QString());
  setText(text);
  vUpdateFocus();
}

void TStatusLabel::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
  QLabel::setTextInteractionFlags(flags);
  vUpdateFocus();
}

void TStatusLabel::vUpdateFocus() {
  Qt::FocusPolicy policy = Qt::NoFocus;
  if (!text().isEmpty()) {
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    if (flags & (Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByKeyboard))
      policy = Qt::StrongFocus;
    else if (flags & (Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse))
      policy = Qt::ClickFocus;
  }
  setFocusPolicy(policy);
}
