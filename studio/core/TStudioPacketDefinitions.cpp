/*
 * Loads, edits and saves the studio's set of packet definitions. TStudioPacketSet works out its
 * file and loads it through LoadSet, which falls back to the shipped set when the file is missing
 * or fails to load, and keeps the reason. The dialog loads its own copy the same way and lists it,
 * keeping each definition's name under Qt::UserRole. It changes that copy through the form, Remove
 * and the shipped button, rebuilding the list after each change. Only a successful save writes the
 * file, and only then is the copy handed to the in-use set when both name the same file.
 */
#include "studio/core/TStudioPacketDefinitions.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/TPacketDefinitionDialog.h"
#include "gui/TStatusLabel.h"
#include "studio/core/StudioHelp.h"
#include "studio/core/TStudioSettings.h"

namespace {

// Turns a library String into a QString through fromStdString; every name, description and reason
// the library hands back goes through it.
QString Q(const String& text) { return QString::fromStdString(text); }

}  // namespace

TStudioPacketSet::TStudioPacketSet(const QString& file)
    : _file(file.isEmpty() ? TStudioPacketDefinitions::strGetDefaultFile() : file),
      _set(TStudioPacketDefinitions::LoadSet(_file, _load_error)) {}

// strGetConfigFolder ends in "/", so this gives ".../velor-nms/packets.xml".
QString TStudioPacketDefinitions::strGetDefaultFile() { return TStudioSettings::strGetConfigFolder() + "packets.xml"; }

TPacketDefinitionSet TStudioPacketDefinitions::LoadSet(const QString& file, QString& error) {
  error.clear();
  TPacketDefinitionSet set;
  // A missing file is not an error: error stays empty and the shipped set is used, so a first run
  // shows no message.
  if (!QFileInfo::exists(file)) return TPacketDefinitionSet::Shipped();
  String reason;
  if (set.bLoadFromFile(file.toStdString(), reason)) return set;
  // The file stays untouched and the reason is kept for the message; whatever `set` holds after
  // the failed load is dropped for the shipped set.
  error = tr("The packet definitions in '%1' are not used: %2").arg(file, Q(reason));
  return TPacketDefinitionSet::Shipped();
}

TStudioPacketDefinitions::TStudioPacketDefinitions(TStudioPacketSet* inUse, QWidget* parent, const QString& file)
    : QDialog(parent), _in_use(inUse), _file(file.isEmpty() ? strGetDefaultFile() : file) {
  setObjectName("packetDefinitions");
  setWindowTitle(tr("Packet definitions"));
  setProperty(kHelpTopicProperty, kHelpTopicTraffic);
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(tr("The definitions the traffic view decodes frames with, kept in %1.").arg(_file), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* row = new QHBoxLayout;
  _list = new QListWidget(this);
  _list->setObjectName("definitionList");
  _list->setAccessibleName(tr("Packet definitions"));
  row->addWidget(_list, 1);
  auto* buttons = new QVBoxLayout;
  auto addButton = [&](const QString& text, const char* name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    buttons->addWidget(button);
    return button;
  };
  QPushButton* add = addButton(tr("&New…"), "newDefinition");
  _edit = addButton(tr("&Edit…"), "editDefinition");
  _remove = addButton(tr("&Remove"), "removeDefinition");
  QPushButton* shipped = addButton(tr("&Shipped ones"), "shippedDefinitions");
  buttons->addStretch(1);
  row->addLayout(buttons);
  layout->addLayout(row, 1);
  _message = new TStatusLabel(tr("Definitions status"), "definitionsMessage", this);
  _message->setWordWrap(true);
  layout->addWidget(_message);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);
  layout->addWidget(box);

  // An empty name asks pEdit for a new definition; `old` is then empty, so accepting the form
  // removes nothing.
  connect(add, &QPushButton::clicked, this, [this] { pEdit(QString()); });
  connect(_edit, &QPushButton::clicked, this, [this] {
    // The lookup uses the name stored under Qt::UserRole, not the shown text, which may carry " —
    // description".
    if (_list->currentItem()) pEdit(_list->currentItem()->data(Qt::UserRole).toString());
  });
  connect(_list, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { pEdit(item->data(Qt::UserRole).toString()); });
  connect(_remove, &QPushButton::clicked, this, [this] {
    if (!_list->currentItem()) return;
    // Removes the definition from the dialog's copy only; the file changes on Save.
    _set.bRemove(_list->currentItem()->data(Qt::UserRole).toString().toStdString());
    vFill();
  });
  connect(shipped, &QPushButton::clicked, this, [this] {
    // Puts each shipped definition into the edited set with vPut; definitions that are not among
    // the shipped ones stay.
    for (const TPacketDefinition& definition : TPacketDefinitionSet::Shipped().Definitions()) _set.vPut(definition);
    vFill();
  });
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    // The dialog closes only when the save worked; otherwise it stays open with the reason shown
    // in red.
    if (bSave()) accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The row is -1 when nothing is current, such as after the list is cleared, and both buttons are
  // then disabled.
  connect(_list, &QListWidget::currentRowChanged, this, [this](int row) {
    _edit->setEnabled(row >= 0);
    _remove->setEnabled(row >= 0);
  });

  QString error;
  // After a load error the dialog shows the shipped set, and Save then overwrites the file that
  // failed to load.
  _set = LoadSet(_file, error);
  if (!error.isEmpty()) vSetMessage(error, true);
  vFill();
  resize(560, 420);
}

QString TStudioPacketDefinitions::strGetMessage() const { return _message->text(); }

void TStudioPacketDefinitions::vSetMessage(const QString& text, bool error) {
  _message->vSetStatus(text);
  // An empty style sheet restores the default colour after an earlier error.
  _message->setStyleSheet(error ? "color: #b02020;" : QString());
}

void TStudioPacketDefinitions::vFill() {
  _list->clear();
  for (const TPacketDefinition& definition : _set.Definitions()) {
    auto* item = new QListWidgetItem(definition.strDescription.empty()
                                         ? Q(definition.strName)
                                         : tr("%1 — %2").arg(Q(definition.strName), Q(definition.strDescription)),
                                     _list);
    item->setData(Qt::UserRole, Q(definition.strName));
  }
  // Clearing resets the current row, so Edit and Remove follow whatever row is current after the
  // rebuild.
  _edit->setEnabled(_list->currentRow() >= 0);
  _remove->setEnabled(_list->currentRow() >= 0);
}

TPacketDefinitionDialog* TStudioPacketDefinitions::pEdit(const QString& name) {
  auto* form = new TPacketDefinitionDialog(this, &_set);
  // The form deletes itself when it closes, so the returned pointer is valid only while the form
  // is open.
  form->setAttribute(Qt::WA_DeleteOnClose);
  const String old = name.toStdString();
  if (const TPacketDefinition* definition = _set.pFind(old)) form->vSetDefinition(*definition);
  // open() does not block, so the set changes here, when the form is accepted; `old` is captured
  // by value because `name` is gone by then.
  connect(form, &QDialog::accepted, this, [this, form, old] {
    const TPacketDefinition& changed = form->GetDefinition();
    // A renamed definition replaces the old one.
    if (!old.empty() && changed.strName != old) _set.bRemove(old);
    _set.vPut(changed);
    vFill();
  });
  form->open();
  return form;
}

bool TStudioPacketDefinitions::bSave() {
  // The config folder may not exist yet on a first run; if mkpath fails, the save below reports
  // it.
  QDir().mkpath(QFileInfo(_file).path());
  String error;
  if (!_set.bSaveToFile(_file.toStdString(), error)) {
    vSetMessage(tr("Not saved: %1").arg(Q(error)), true);
    return false;
  }
  vSetMessage(tr("Saved to '%1'").arg(_file), false);
  // Only a dialog on the in-use set's own file changes what the window decodes with; another file
  // is saved and nothing more.
  if (_in_use && _file == _in_use->strGetFile()) _in_use->vReplace(_set);
  emit saved();
  return true;
}
