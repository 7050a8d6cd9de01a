/*
 * Shows a restore plan before anything is written: a summary label counts the values to write and
 * the unchanged ones, a read-only, unwrapped text pane holds the lines of PlanLines, and a button
 * box carries a write button with the accept role next to Cancel. The static helpers take the same
 * plan, so the values page can word its own message with i32ToWrite without building the dialog.
 */
#include "studio/values/TRestorePlanDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Q(const String& text) { return QString::fromStdString(text); }

}  // namespace

int TRestorePlanDialog::i32ToWrite(const TdValueTaskResult& plan) {
  return static_cast<int>(plan.Restore.u32Count(TdRestoreOutcome::roWRITE));
}

// Lines come in three runs: first each value to write with its old and new text and, indented
// under it, its differing elements; then the skipped values; then one line counting the file's
// values without a definition, left out when that count is zero.
QStringList TRestorePlanDialog::PlanLines(const TdValueTaskResult& plan) {
  QStringList lines;
  for (const TdRestoredValue& value : plan.Restore.Values) {
    if (value.tdOutcome != TdRestoreOutcome::roWRITE) continue;
    lines << tr("%1 %2: %3 → %4")
                 .arg(Q(value.tdValue.strNmsId), Q(value.tdValue.strDescription), Q(value.strOldText),
                      Q(value.strNewText));
    // Element indexes are shown counting from one: a u32Index of 0 reads as element 1.
    for (const TdRestoredValue::TdElementChange& change : value.ElementChanges)
      lines << tr("    element %1: %2 → %3").arg(change.u32Index + 1).arg(Q(change.strOld), Q(change.strNew));
  }
  for (const TdRestoredValue& value : plan.Restore.Values)
    if (value.tdOutcome == TdRestoreOutcome::roSKIPPED)
      lines << tr("Skipped (not writable): %1 %2").arg(Q(value.tdValue.strNmsId), Q(value.tdValue.strDescription));
  if (plan.Load.u32NoDefinition > 0)
    lines << tr("Left out (no definition): %n value(s) of the file", nullptr,
                static_cast<int>(plan.Load.u32NoDefinition));
  return lines;
}

TRestorePlanDialog::TRestorePlanDialog(const TdValueTaskResult& plan, QWidget* parent) : QDialog(parent) {
  setObjectName("restorePlanDialog");
  setWindowTitle(tr("Restore values"));
  auto* layout = new QVBoxLayout(this);
  const int writes = i32ToWrite(plan);
  const int unchanged = static_cast<int>(plan.Restore.u32Count(TdRestoreOutcome::roUNCHANGED));
  auto* summary =
      new QLabel(writes == 0 ? tr("The device holds every value of '%1' already: nothing to write.")
                                   .arg(QFileInfo(Q(plan.strFile)).fileName())
                             : tr("Writing '%1' changes %n value(s) on the device (%2 unchanged).", nullptr, writes)
                                   .arg(QFileInfo(Q(plan.strFile)).fileName())
                                   .arg(unchanged),
                 this);
  summary->setObjectName("restoreSummary");
  summary->setWordWrap(true);
  layout->addWidget(summary);
  _text = new QPlainTextEdit(this);
  _text->setObjectName("restorePlan");
  _text->setAccessibleName(tr("Differences with the device"));
  _text->setReadOnly(true);
  _text->setLineWrapMode(QPlainTextEdit::NoWrap);
  _text->setPlainText(PlanLines(plan).join('\n'));
  layout->addWidget(_text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  _write = buttons->addButton(tr("Write to the device"), QDialogButtonBox::AcceptRole);
  _write->setObjectName("restoreWrite");
  // With nothing to write the button stays disabled, so the write cannot be confirmed from the
  // dialog and only Cancel is left.
  _write->setEnabled(writes > 0);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(640, 420);
}
