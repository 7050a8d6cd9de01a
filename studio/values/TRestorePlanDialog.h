#pragma once
// What a restore would change on the device, shown before anything is written: per value
// the device's value and the file's (old -> new), the elements of arrays that differ, and
// what is left out. Accepting the dialog is the one confirmation of the write.
#include <QDialog>

#include "studio/core/TStudioValueTasks.h"

class QPlainTextEdit;
class QPushButton;

class TRestorePlanDialog : public QDialog {
  Q_OBJECT
public:
  TRestorePlanDialog(const TdValueTaskResult& plan, QWidget* parent = nullptr);

  /// The plan as lines (the dialog's text).
  static QStringList PlanLines(const TdValueTaskResult& plan);
  /// Values the plan writes.
  static int i32ToWrite(const TdValueTaskResult& plan);

  QPushButton* pGetWriteButton() const { return _write; }

private:
  QPlainTextEdit* _text = nullptr;
  QPushButton* _write = nullptr;
};
