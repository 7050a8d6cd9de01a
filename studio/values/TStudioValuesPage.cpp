/*
 * Reads, edits, writes, backs up and restores device values against an NMS ID definition file.
 * Definitions loaded by bOpenDefinitions feed the table model, which the view sees through the
 * filter proxy narrowed by the filter text and the group box. Every task is built as a
 * TdValueTaskRequest and goes through vRun, which sets _busy, locks the table and hands the
 * request to the link; the link's valueProgress and valueTaskFinished signals come back to
 * vShowProgress and vShowResult, which clears _busy and words the outcome. A restore takes two
 * tasks: a plan shown in a TRestorePlanDialog, then the write once the dialog is accepted.
 */
#include "studio/values/TStudioValuesPage.h"
#include "studio/core/StudioWording.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/TStatusLabel.h"
#include "nms/facade/TVelorNms.h"
#include "nms/values/TVelorNmsBase.h"
#include "studio/core/StudioHelp.h"
#include "studio/core/TStudioSettings.h"
#include "studio/values/TRestorePlanDialog.h"
#include "studio/values/TValueEditDelegate.h"
#include "studio/values/TValueFilterProxy.h"
#include "studio/values/TValueTableModel.h"

namespace {

using TdKind = TdValueTaskResult::TdKind;

QString Q(const String& text) { return QString::fromStdString(text); }

// The triggers used while no task runs; vUpdateButtons swaps them for NoEditTriggers while one
// does.
constexpr QAbstractItemView::EditTriggers kEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked;

// Words a value as its description followed by its NMS id in parentheses.
QString strDescribe(const TdValueName& value) { return Q(value.strDescription + " (" + value.strNmsId + ")"); }

/// What a read left out, one line each, as the values tool words it.
QStringList MissingLines(const TdValueReadReport& read) {
  QStringList lines;
  // bElements tells a value whose elements were not read apart from a value the device gave no
  // answer for at all.
  for (const TdValueReadReport::TdMissing& missing : read.Missing)
    lines << (missing.bElements ? QObject::tr("The elements of %1 were not read").arg(strDescribe(missing.tdValue))
                                : QObject::tr("No value from the device for %1").arg(strDescribe(missing.tdValue)));
  return lines;
}

}  // namespace

// Adds nothing for an empty list; otherwise all the names go on one line, joined by commas.
void TStudioValuesPage::vAddIncompleteArrays(const std::vector<String>& arrays, QStringList& lines) {
  if (arrays.empty()) return;
  QStringList names;
  for (const String& name : arrays) names << Q(name);
  // An array between its reset and its last element holds neither the old nor the new ones.
  lines << tr("Left incomplete on the device: %1").arg(names.join(", "));
}

TStudioValuesPage::TStudioValuesPage(TStudioLink& link, TStudioSettings& settings, QWidget* parent)
    : QWidget(parent), _link(link), _settings(settings) {
  setObjectName("valuesPage");
  setProperty(kHelpTopicProperty, kHelpTopicValues);
  vBuild();
  connect(&_link, &TStudioLink::valueProgress, this, &TStudioValuesPage::vShowProgress);
  connect(&_link, &TStudioLink::valueTaskFinished, this, &TStudioValuesPage::vShowResult);
  // The first entry of the recent list is opened at start; a failure only leaves its message in
  // the status line, and the page stays without definitions.
  const QStringList recent = _settings.GetRecentDefinitions();
  if (!recent.isEmpty()) bOpenDefinitions(recent.first());
  vUpdateButtons();
}

TStudioValuesPage::~TStudioValuesPage() = default;

void TStudioValuesPage::vBuild() {
  auto* layout = new QVBoxLayout(this);

  auto* fileRow = new QHBoxLayout;
  _open = new QToolButton(this);
  _open->setObjectName("openDefinitions");
  _open->setText(tr("Open &definitions…"));
  _open->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // With MenuButtonPopup a click on the button opens the file dialog, while its arrow shows the
  // recent definitions menu.
  _open->setPopupMode(QToolButton::MenuButtonPopup);
  _open->setAccessibleName(tr("Open NMS ID definitions"));
  _recent = new QMenu(tr("Recent definitions"), _open);
  _open->setMenu(_recent);
  connect(_open, &QToolButton::clicked, this, [this] {
    // The dialog starts at the definitions open now; before any are open the path is empty.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open NMS ID definitions"), _definitions_path,
                                                      tr("NMS ID definitions (*.ID *.id *.xml);;All files (*)"));
    if (!path.isEmpty()) bOpenDefinitions(path);
  });
  _definitions_label = new TStatusLabel(tr("NMS ID definitions"), "definitionsFile", this);
  _definitions_label->vSetStatus(tr("No definitions open"));
  _definitions_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fileRow->addWidget(_open);
  fileRow->addWidget(_definitions_label, 1);
  layout->addLayout(fileRow);

  auto* taskRow = new QHBoxLayout;
  // Each button's accessible name is its text without the ellipsis and the mnemonic marker: "&Back
  // up…" becomes "Back up".
  auto addButton = [&](const QString& text, const char* name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAccessibleName(QString(text).remove(QChar(0x2026)).remove(QLatin1Char('&')));
    taskRow->addWidget(button);
    return button;
  };
  _read = addButton(tr("&Read values"), "readValues");
  _write = addButton(tr("&Write changed values"), "writeValues");
  _backup = addButton(tr("&Back up…"), "backUpValues");
  _restore = addButton(tr("Re&store…"), "restoreValues");
  _cancel = addButton(tr("Cancel"), "cancelValues");
  taskRow->addStretch(1);
  layout->addLayout(taskRow);
  connect(_read, &QPushButton::clicked, this, &TStudioValuesPage::vRead);
  connect(_write, &QPushButton::clicked, this, &TStudioValuesPage::vWriteChanged);
  connect(_cancel, &QPushButton::clicked, this, &TStudioValuesPage::vCancel);
  connect(_backup, &QPushButton::clicked, this, [this] {
    // A cancelled dialog gives an empty path, and then no task runs.
    const QString path = QFileDialog::getSaveFileName(this, tr("Back up the device's values"), QString(),
                                                      tr("Value files (*.xml);;All files (*)"));
    if (!path.isEmpty()) vBackUpTo(path);
  });
  connect(_restore, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, tr("Restore values from"), QString(),
                                                      tr("Value files (*.xml);;All files (*)"));
    if (!path.isEmpty()) vRestoreFrom(path);
  });

  auto* filterRow = new QHBoxLayout;
  _filter = new QLineEdit(this);
  _filter->setObjectName("valueFilter");
  _filter->setPlaceholderText(tr("Filter by id or description (Ctrl+F)"));
  _filter->setAccessibleName(tr("Filter values"));
  _filter->setClearButtonEnabled(true);
  _group = new QComboBox(this);
  _group->setObjectName("valueGroup");
  _group->setAccessibleName(tr("Group"));
  filterRow->addWidget(_filter, 1);
  filterRow->addWidget(_group);
  layout->addLayout(filterRow);

  // The model feeds the proxy, and the view shows the proxy, so sorting and filtering never touch
  // the model's own rows.
  _model = new TValueTableModel(this);
  _proxy = new TValueFilterProxy(this);
  _proxy->setSourceModel(_model);
  _view = new QTreeView(this);
  _view->setObjectName("valueTable");
  _view->setAccessibleName(tr("Device values"));
  _view->setModel(_proxy);
  _view->setItemDelegate(new TValueEditDelegate(_view));
  _view->setSortingEnabled(true);
  _view->sortByColumn(TValueTableModel::colID, Qt::AscendingOrder);
  _view->setUniformRowHeights(true);
  _view->setAlternatingRowColors(true);
  _view->setEditTriggers(kEditTriggers);
  _view->header()->setSectionResizeMode(QHeaderView::Interactive);
  _view->header()->setStretchLastSection(true);
  _view->setColumnWidth(TValueTableModel::colID, 120);
  _view->setColumnWidth(TValueTableModel::colDESCRIPTION, 200);
  _view->setColumnWidth(TValueTableModel::colTYPE, 170);
  _view->setColumnWidth(TValueTableModel::colVALUE, 150);
  _view->setColumnWidth(TValueTableModel::colDEVICE, 150);
  layout->addWidget(_view, 1);
  // The whole row shows as selected; the keyboard's place is its value, so that F2 opens the
  // value's editor whichever column was clicked.
  connect(_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    // NoUpdate moves only the current index to the value column and leaves the selection as it
    // was.
    if (current.isValid() && current.column() != TValueTableModel::colVALUE)
      _view->selectionModel()->setCurrentIndex(current.siblingAtColumn(TValueTableModel::colVALUE),
                                               QItemSelectionModel::NoUpdate);
  });
  connect(_filter, &QLineEdit::textChanged, _proxy, &TValueFilterProxy::vSetText);
  auto* find = new QShortcut(QKeySequence::Find, this, [this] {
    _filter->setFocus();
    _filter->selectAll();
  });
  // Anywhere in the window while the page is shown (a hidden page's shortcut is off).
  find->setContext(Qt::WindowShortcut);
  // Each group item holds its group number as data; "All groups" holds -1.
  connect(_group, &QComboBox::currentIndexChanged, this,
          [this](int i) { _proxy->vSetGroup(_group->itemData(i).toInt()); });
  // Any edit can change the number of changed values, on which the write button depends.
  connect(_model, &QAbstractItemModel::dataChanged, this, [this] { vUpdateButtons(); });
  // A reset may bring definitions with other groups, so the group box is built again before the
  // buttons are updated.
  connect(_model, &QAbstractItemModel::modelReset, this, [this] {
    vFillGroups();
    _view->expandToDepth(0);
    vUpdateButtons();
  });

  auto* progressRow = new QHBoxLayout;
  _progress = new QProgressBar(this);
  _progress->setObjectName("valueProgress");
  _progress->setRange(0, 100);
  _progress->setValue(0);
  _progress->setAccessibleName(tr("Progress"));
  _progress_text = new TStatusLabel(tr("Progress details"), "valueProgressText", this);
  progressRow->addWidget(_progress);
  progressRow->addWidget(_progress_text, 1);
  layout->addLayout(progressRow);
  _message = new TStatusLabel(tr("Values status"), "valueMessage", this);
  _message->setWordWrap(true);
  _message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(_message);
  // Filled once at build time, so "All groups" is there before any definitions are open.
  vFillGroups();
  vFillRecent();
}

// Keeps the chosen group across a rebuild. If group 3 was chosen and the new definitions have no
// group 3, findData gives -1 and "All groups" is chosen. Signals are blocked so that clearing and
// refilling the box do not push passing groups to the proxy; the final group is pushed once at the
// end.
void TStudioValuesPage::vFillGroups() {
  // An empty box has no current data, which counts as "All groups".
  const int current = _group->currentData().isValid() ? _group->currentData().toInt() : -1;
  _group->blockSignals(true);
  _group->clear();
  _group->addItem(tr("All groups"), -1);
  for (int group : _model->Groups()) _group->addItem(tr("Group %1").arg(group), group);
  const int index = _group->findData(current);
  _group->setCurrentIndex(index < 0 ? 0 : index);
  _group->blockSignals(false);
  _proxy->vSetGroup(_group->currentData().toInt());
}

void TStudioValuesPage::vFillRecent() {
  _recent->clear();
  for (const QString& path : _settings.GetRecentDefinitions())
    _recent->addAction(path, this, [this, path] { bOpenDefinitions(path); });
  // An empty list leaves the menu disabled.
  _recent->setEnabled(!_recent->isEmpty());
}

QString TStudioValuesPage::strGetMessage() const { return _message->text(); }

void TStudioValuesPage::vSetMessage(const QString& text, bool error) {
  _message->vSetStatus(text);
  // An empty style sheet brings back the label's usual colour.
  _message->setStyleSheet(error ? "color: #b02020;" : QString());
}

// Refused while a task runs, since a new model would replace the table under it. The file is
// loaded into a fresh object and only moved in once it loads, so a missing or invalid file leaves
// the open definitions and the table as they were. Returns whether the definitions were taken.
bool TStudioValuesPage::bOpenDefinitions(const QString& path) {
  if (_busy) return false;
  const String file = path.toStdString();
  if (!InputExists(file)) {
    vSetMessage(tr("Definition file '%1' not found").arg(path), true);
    return false;
  }
  auto definitions = std::make_unique<TVelorNmsBase>();
  if (!definitions->bLoadFromFile(file)) {
    vSetMessage(
        tr("Definition file '%1' is no valid NMS ID definition file: %2").arg(path, Q(definitions->strGetLastError())),
        true);
    return false;
  }
  _definitions = std::move(definitions);
  _definitions_path = QFileInfo(path).absoluteFilePath();
  _settings.vAddRecentDefinitions(_definitions_path);
  vFillRecent();
  _definitions_label->vSetStatus(_definitions_path);
  _model->vSetDefinitions(*_definitions);
  // The table now shows the definitions with no device values, so the read button says Read values
  // again.
  _read_once = false;
  // Counts the read started just below as this connection's read, so vReadIfDue does not read a
  // second time.
  _connection_read = _connected;
  vSetMessage(tr("%n definition(s) from '%1'", nullptr, _model->i32ValueCount()).arg(QFileInfo(path).fileName()),
              false);
  // When connected, the new definitions are read at once, whether or not the page is shown.
  if (_connected) vRead();
  vUpdateButtons();
  return true;
}

void TStudioValuesPage::vSetConnected(bool connected) {
  _connected = connected;
  // Each connection reads once on its own; the port that the link opens afresh after a
  // cancelled task comes without a disconnection and reads nothing by itself.
  if (!connected) _connection_read = false;
  vUpdateButtons();
  vReadIfDue();
}

void TStudioValuesPage::vReadIfDue() {
  // Only once the page is looked at: a read of every value holds the line for seconds on a
  // cable and for minutes over a slow radio path, and whoever connects to send a file did
  // not ask for it. A page shown while a transfer or a check holds the line (it is disabled
  // then) reads when the line is free again.
  if (!_connected || _connection_read || !_definitions || _busy || !isVisible() || !isEnabled()) return;
  // Set before the read, so a show or enable event queued meanwhile finds the read done and does
  // not start another.
  _connection_read = true;
  vRead();
}

void TStudioValuesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // After the event: the tab change that shows the page is not over yet.
  QMetaObject::invokeMethod(this, &TStudioValuesPage::vReadIfDue, Qt::QueuedConnection);
}

void TStudioValuesPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Enabled again within the window's update of its actions, which a task started here
  // would enter a second time.
  if (event->type() == QEvent::EnabledChange && isEnabled())
    QMetaObject::invokeMethod(this, &TStudioValuesPage::vReadIfDue, Qt::QueuedConnection);
}

void TStudioValuesPage::vUpdateButtons() {
  // Every task needs a connection, definitions and no task running; Write also needs at least one
  // changed value in the table.
  const bool ready = _connected && _definitions && !_busy;
  _read->setEnabled(ready);
  _read->setText(_read_once ? tr("&Reload") : tr("&Read values"));
  _write->setEnabled(ready && _model->i32ChangedCount() > 0);
  _backup->setEnabled(ready);
  _restore->setEnabled(ready);
  _cancel->setEnabled(_busy);
  // Opening definitions is locked during a task, because it would reset the model the task's
  // result goes into.
  _open->setEnabled(!_busy);
  // While a task runs the table is the device's as it was: a change made now would be
  // overwritten by the task's result, or miss the write under way.
  _view->setEditTriggers(_busy ? QAbstractItemView::NoEditTriggers : kEditTriggers);
}

void TStudioValuesPage::vSetTarget(const std::optional<TdNmsTarget>& target, const QString& name) {
  // Two targets are the same when both are empty, or both are set with equal destination address
  // and sub-unit; a new name alone counts as the same device. Going from address 5, sub-unit 0 to
  // address 5, sub-unit 1 starts the table again.
  const bool same = target.has_value() == _target.has_value() &&
                    (!target || (target->u16DestinationAddress == _target->u16DestinationAddress &&
                                 target->u8SubUnit == _target->u8SubUnit));
  _target = target;
  _target_name = name;
  // The target and its name are stored even when the table is not reset: a later task uses them.
  if (same || !_definitions || _busy) return;
  // The table showed another device: it starts again from the definitions.
  _model->vSetDefinitions(*_definitions);
  _read_once = false;
  vSetMessage(target ? tr("The values of %1: Read values reads them").arg(name)
                     : tr("The values of the device at the port settings' address: Read values reads them"),
              false);
  vUpdateButtons();
}

void TStudioValuesPage::vRun(TdValueTaskRequest request, const QString& what) {
  // Refused without a word while a task runs, without a connection or without definitions.
  if (_busy || !_connected || !_definitions) return;
  request.strDefinitions = _definitions_path.toStdString();
  // Without a target, bOwnTarget is left as the caller set it and no target is copied into the
  // request.
  if (_target) {
    request.bOwnTarget = true;
    request.tdTarget = *_target;
  }
  // Busy is set and the buttons are updated before the signals go out and before the link is
  // asked, so no listener can start a second task in between.
  _busy = true;
  _task = what;
  _progress->setValue(0);
  _progress_text->vSetStatus(what);
  vSetMessage(QString(), false);
  vUpdateButtons();
  emit taskProgress(_task, QString(), 0);
  emit busyChanged(true);
  _link.vRunValueTask(request);
}

void TStudioValuesPage::vRead() {
  TdValueTaskRequest request;
  request.tdKind = TdKind::tkREAD;
  vRun(request, tr("Reading the device's values…"));
}

void TStudioValuesPage::vWriteChanged() {
  TdValueTaskRequest request;
  request.tdKind = TdKind::tkWRITE;
  request.Changes = _model->Changes();
  // With no changes no task runs; the write button is disabled then anyway.
  if (request.Changes.empty()) return;
  vRun(request, tr("Writing %n value(s)…", nullptr, static_cast<int>(request.Changes.size())));
}

void TStudioValuesPage::vBackUpTo(const QString& path) {
  TdValueTaskRequest request;
  request.tdKind = TdKind::tkBACKUP;
  request.strFile = path.toStdString();
  vRun(request, tr("Reading every value for the backup…"));
}

void TStudioValuesPage::vRestoreFrom(const QString& path) {
  TdValueTaskRequest request;
  // Only compares the file with the device; nothing is written until the plan dialog is accepted.
  request.tdKind = TdKind::tkRESTORE_PLAN;
  request.strFile = path.toStdString();
  vRun(request, tr("Comparing '%1' with the device…").arg(QFileInfo(path).fileName()));
}

void TStudioValuesPage::vCancel() {
  // Without a running task the cancel does not reach the link.
  if (_busy) _link.vCancel();
}

void TStudioValuesPage::vShowProgress(const TdValueBackupProgress& progress) {
  // Progress that arrives while this page runs no task is dropped.
  if (!_busy) return;
  _progress->setValue(progress.i32Percent);
  // Only the low byte of the state picks its text: a state of 0x0103 is worded as state 0x03.
  QString text = Q(TVelorNms::strGetStateText(static_cast<unsigned char>(progress.i32State & 0xFF)));
  // The position is added only when a count is known: id P12, index 4, count 20 gives " — P12 (4
  // of 20)".
  if (progress.u32Count > 0)
    text += tr(" — %1 (%2 of %3)").arg(Q(progress.strNmsId)).arg(progress.u32Index).arg(progress.u32Count);
  // A blank text leaves the label's last text standing, while the status line always gets the
  // trimmed text.
  if (!text.trimmed().isEmpty()) _progress_text->vSetStatus(text);
  emit taskProgress(_task, text.trimmed(), progress.i32Percent);
}

QString TStudioValuesPage::strNoAnswerLine(const TdValueTaskResult& result) {
  // With a hint the shared wording tells why the device did not answer; without one a plain line
  // is used.
  return result.bHint ? TStudioWording::strNoAnswer(result.tdNoAnswer) : tr("No answer from the device");
}

void TStudioValuesPage::vShowResult(const TdValueTaskResult& result) {
  // A result while this page runs no task is ignored; busy is cleared first, so a task started
  // from the result, such as the restore, is not refused.
  if (!_busy) return;
  _busy = false;
  _progress->setValue(100);
  _progress_text->vClear();
  const QString file = Q(result.strFile);
  QStringList lines;
  bool error = !result.strError.empty();
  // A set error replaces every line the task's kind would give.
  if (error) {
    lines << Q(result.strError);
  } else {
    switch (result.tdKind) {
      case TdKind::tkREAD:
      case TdKind::tkBACKUP: {
        // A cancelled read stops before the table is touched, so the table shows what it showed
        // before.
        if (result.bCancelled) {
          lines << (result.tdKind == TdKind::tkBACKUP
                        ? tr("The read was interrupted: '%1' was not written").arg(file)
                        : tr("The read was cancelled: the table shows what it showed before"));
          error = true;
          break;
        }
        // An empty list of values leaves the device values in the table as they were.
        if (!result.Values.empty()) {
          _model->vSetDeviceValues(result.Values);
          _read_once = true;
        }
        for (const String& refusal : result.Refusals) lines << Q(refusal);
        // When the device listed no ids there is nothing missing to report, so the missing lines
        // are skipped.
        if (result.Read.bNoIds) {
          lines << (result.Read.bNoAnswer ? strNoAnswerLine(result) : tr("The device listed no NMS ids"));
          error = true;
          break;
        }
        lines << MissingLines(result.Read);
        if (result.bNoAnswer) lines << strNoAnswerLine(result);
        if (result.tdKind == TdKind::tkBACKUP) {
          if (result.bSaved) {
            lines << tr("Saved %1 values to '%2'").arg(result.Read.u32Listed).arg(file);
          } else if (!result.Read.bWhole()) {
            QString partial;
            if (!result.strPartialFile.empty())
              partial = tr("; what was read (%1 of %2 values) is in '%3'")
                            .arg(result.Read.u32Read)
                            .arg(result.Read.u32Listed)
                            .arg(Q(result.strPartialFile));
            lines << tr("The backup is incomplete (%1): '%2' was not written")
                             .arg(Q(result.Read.strIncompleteReason), file) +
                         partial;
            error = true;
          }
        } else {
          // Prepended so the count is the first line; the message is an error unless the read was
          // whole, so 40 of 42 values read shows in red.
          lines.prepend(tr("Read %1 of %2 values").arg(result.Read.u32Read).arg(result.Read.u32Listed));
          error = !result.Read.bWhole();
        }
        if (!result.Read.NotReadable.empty())
          lines << tr("Not readable: %n value(s)", nullptr, static_cast<int>(result.Read.NotReadable.size()));
        break;
      }
      case TdKind::tkWRITE: {
        // The table takes the write outcomes and the values the task returned, before the lines
        // are built.
        _model->vApplyWrite(result.Written, result.Values);
        int written = 0;
        for (const TdValueWriteOutcome& outcome : result.Written) {
          if (outcome.bWritten)
            ++written;
          else
            lines << tr("Not written: %1: %2").arg(Q(outcome.strNmsId), Q(outcome.strReason));
        }
        vAddIncompleteArrays(result.IncompleteArrays, lines);
        for (const String& refusal : result.Refusals) lines << Q(refusal);
        if (result.bNoAnswer) lines << strNoAnswerLine(result);
        // With 5 outcomes of which 3 were written: "Wrote 3 of 5 values" and 2 failed, so the
        // message is an error. A cancel alone is no error here.
        const int failed = static_cast<int>(result.Written.size()) - written;
        lines.prepend(tr("Wrote %1 of %2 values").arg(written).arg(result.Written.size()) +
                      (result.bCancelled ? tr(" (cancelled)") : QString()));
        error = failed > 0;
        break;
      }
      case TdKind::tkRESTORE_PLAN: {
        // A cancelled plan or a silent device ends the restore here: no dialog, nothing written.
        if (result.bCancelled) {
          lines << tr("The restore was interrupted: nothing of '%1' was written").arg(file);
          error = true;
          break;
        }
        if (result.bNoAnswer) {
          lines << strNoAnswerLine(result) << tr("Nothing of '%1' was written").arg(file);
          error = true;
          break;
        }
        _plan_dialog = new TRestorePlanDialog(result, this);
        // The dialog deletes itself once closed, so the page holds no copy of it past that.
        _plan_dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Accepting starts the second step, the restore task, with the same file; busy is already
        // clear, so vRun takes it.
        connect(_plan_dialog, &QDialog::accepted, this, [this, file] {
          TdValueTaskRequest request;
          request.tdKind = TdKind::tkRESTORE;
          request.strFile = file.toStdString();
          vRun(request, tr("Writing the values of '%1'…").arg(QFileInfo(file).fileName()));
        });
        connect(_plan_dialog, &QDialog::rejected, this, [this, file] {
          // A declined restore is worded as a plain message, not as an error.
          vSetMessage(tr("Restore not confirmed: nothing of '%1' was written").arg(file), false);
        });
        lines << tr("%n value(s) of '%1' differ from the device", nullptr, TRestorePlanDialog::i32ToWrite(result))
                     .arg(file);
        // open() shows the dialog and returns at once, so this result's message is set while the
        // dialog is still up.
        _plan_dialog->open();
        emit restorePlanShown(_plan_dialog);
        break;
      }
      case TdKind::tkRESTORE: {
        const TdValueRestoreReport& report = result.Restore;
        if (!result.Values.empty()) {
          _model->vSetDeviceValues(result.Values);
          _read_once = true;
        }
        _model->vApplyWrite(result.Written, {});
        for (const String& line : report.SetErrors) lines << tr("ERROR: %1").arg(Q(line));
        for (const String& refusal : result.Refusals) lines << Q(refusal);
        vAddIncompleteArrays(result.IncompleteArrays, lines);
        // The skipped count adds the file's values without a definition to the values skipped as
        // not writable: 2 without a definition and 1 not writable give 3 skipped.
        const Uint32 failed = report.u32Count(TdRestoreOutcome::roFAILED);
        lines.prepend(tr("Wrote the values of '%1' that differ from the device: %2 written, %3 unchanged, %4 skipped, "
                         "%5 failed")
                          .arg(file)
                          .arg(report.u32Count(TdRestoreOutcome::roWRITTEN))
                          .arg(report.u32Count(TdRestoreOutcome::roUNCHANGED))
                          .arg(result.Load.u32NoDefinition + report.u32Count(TdRestoreOutcome::roSKIPPED))
                          .arg(failed) +
                      (result.bCancelled ? tr(" (cancelled)") : QString()));
        // Unlike a write, a cancelled restore is an error even when nothing failed.
        error = failed > 0 || result.bCancelled;
        break;
      }
    }
  }
  // The buttons are updated after busy was cleared, and the signals go out last, with the task's
  // kind as a number.
  vSetMessage(lines.join('\n'), error);
  vUpdateButtons();
  emit busyChanged(false);
  emit taskShown(static_cast<int>(result.tdKind));
}
