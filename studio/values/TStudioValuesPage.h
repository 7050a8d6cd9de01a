#pragma once
// The values page: the NMS ID definitions (recent files, the last opened again at start),
// the device's values in a table that can be filtered and edited by type, and the tasks
// that read, write, back up and restore them over the link. The page only asks and shows:
// every task runs on the link's thread, and its end comes back as one result.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "studio/core/TStudioLink.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;
class TRestorePlanDialog;
class TStatusLabel;
class TStudioSettings;
class TValueFilterProxy;
class TValueTableModel;
class TVelorNmsBase;

class TStudioValuesPage : public QWidget {
  Q_OBJECT
public:
  TStudioValuesPage(TStudioLink& link, TStudioSettings& settings, QWidget* parent = nullptr);
  ~TStudioValuesPage() override;

  /// Loads an NMS ID definition file; false (the reason shown, the table as it was) when it
  /// does not load.
  bool bOpenDefinitions(const QString& path);
  /// The port opened or closed. With definitions, each connection reads every value once,
  /// when the page is first shown while the line is free.
  void vSetConnected(bool connected);

  void vRead();
  void vWriteChanged();
  /// Reads the device and writes `path` only when the read is whole.
  void vBackUpTo(const QString& path);
  /// Loads `path`, compares it with the device and asks before writing.
  void vRestoreFrom(const QString& path);
  void vCancel();
  /// Sends the page's requests to `target` (a station of the network, named `name`), or to
  /// the port settings' address when unset; the table then waits for a read of that device.
  void vSetTarget(const std::optional<TdNmsTarget>& target, const QString& name);

  bool bIsBusy() const { return _busy; }
  TValueTableModel& rGetModel() { return *_model; }
  TValueFilterProxy& rGetProxy() { return *_proxy; }
  QTreeView* pGetView() const { return _view; }
  QString strGetDefinitions() const { return _definitions_path; }
  /// The last line the page showed about a task or a file.
  QString strGetMessage() const;

signals:
  /// A task ended and its result is shown.
  void taskShown(int kind);
  /// The page starts or ends a task (the window keeps the transfer from starting).
  void busyChanged(bool busy);
  /// A restore plan is shown for confirmation.
  void restorePlanShown(TRestorePlanDialog* dialog);
  /// The running task (named as the page names it), where it is (may be empty) and its
  /// percentage: for the window's status line.
  void taskProgress(const QString& task, const QString& detail, int percent);

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  /// Starts this connection's read of every value if it is due and the page is in sight.
  void vReadIfDue();
  void vBuild();
  void vRun(TdValueTaskRequest request, const QString& what);
  void vShowResult(const TdValueTaskResult& result);
  /// Why the device did not answer, in the interface's language.
  static QString strNoAnswerLine(const TdValueTaskResult& result);
  void vShowProgress(const TdValueBackupProgress& progress);
  void vSetMessage(const QString& text, bool error);
  static void vAddIncompleteArrays(const std::vector<String>& arrays, QStringList& lines);
  void vUpdateButtons();
  void vFillGroups();
  void vFillRecent();

  TStudioLink& _link;
  TStudioSettings& _settings;
  std::unique_ptr<TVelorNmsBase> _definitions;
  QString _definitions_path;
  bool _connected = false;
  bool _busy = false;
  bool _read_once = false;
  std::optional<TdNmsTarget> _target;
  QString _target_name;
  /// This connection has read the device on its own.
  bool _connection_read = false;
  /// What the running task is, as vRun was told.
  QString _task;

  TValueTableModel* _model = nullptr;
  TValueFilterProxy* _proxy = nullptr;
  TStatusLabel* _definitions_label = nullptr;
  QToolButton* _open = nullptr;
  QMenu* _recent = nullptr;
  QPushButton* _read = nullptr;
  QPushButton* _write = nullptr;
  QPushButton* _backup = nullptr;
  QPushButton* _restore = nullptr;
  QPushButton* _cancel = nullptr;
  QLineEdit* _filter = nullptr;
  QComboBox* _group = nullptr;
  QTreeView* _view = nullptr;
  QProgressBar* _progress = nullptr;
  TStatusLabel* _progress_text = nullptr;
  TStatusLabel* _message = nullptr;
  QPointer<TRestorePlanDialog> _plan_dialog;
};
