#pragma once
// A labelled row of a form, as every dialog of the desktop components builds it: the label
// is the field's buddy (its accelerator moves the focus there) and its text, without the
// accelerator's "&" and the colon, is the field's accessible name (a combo box would
// otherwise be announced by its current text).
#include <QFormLayout>
#include <QLabel>
#include <QString>

template <class TField>
TField* pAddFormRow(QFormLayout* form, const QString& label, TField* field) {
  auto* caption = new QLabel(label);
  caption->setBuddy(field);
  QString name = label;
  name.remove(QLatin1Char('&'));
  name.remove(QLatin1Char(':'));
  field->setAccessibleName(name.trimmed());
  form->addRow(caption, field);
  return field;
}
