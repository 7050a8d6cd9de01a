#pragma once
// The foot of the window while the line is busy: which task runs (a transfer, a read of the
// values, a check of the stations), how far it is, and Cancel, whatever page is shown, so
// that a grey action always has its reason in sight. Hidden while the line is idle.
#include <QString>
#include <QWidget>

class TStatusLabel;
class QProgressBar;
class QPushButton;

class TStudioTaskStatus : public QWidget {
  Q_OBJECT
public:
  explicit TStudioTaskStatus(QWidget* parent = nullptr);

  /// Shows `task` (what runs), `detail` (where it is; may be empty) and `percent` (0 to 100;
  /// below 0 while not known).
  void vShow(const QString& task, const QString& detail, int percent);
  /// The line is idle again.
  void vClear();
  /// What the line says: the task, and the detail after a dash.
  QString strGetText() const;

signals:
  void cancelRequested();

private:
  TStatusLabel* _text = nullptr;
  QProgressBar* _progress = nullptr;
  QPushButton* _cancel = nullptr;
};
