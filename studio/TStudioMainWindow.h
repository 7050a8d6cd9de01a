#pragma once
// The studio's main window: the link (port, TX, RX and error LEDs with their reasons), the
// transfer page (local file, remote name, block size, the block map of every pass, the
// progress and the result as the tool states it), and the logs of the last run with the
// folder they are saved in. All work on the line runs in TStudioLink; this window only
// asks and shows.
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "gui/TPortSetup.h"
#include "studio/StudioPortSetup.h"
#include "studio/TStudioLink.h"
#include "studio/TStudioSettings.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TBlockMapView;
class TLedIndicator;
class TPortSetupDialog;
class TStudioNetworkPage;
class TStudioTaskStatus;
class TStudioTrafficPage;
class TStatusLabel;
class TStudioValuesPage;

class TStudioMainWindow : public QMainWindow {
  Q_OBJECT
public:
  /// `setup` and `transfer` preset the port and the page (the stored set-up with the
  /// command line's arguments over it).
  TStudioMainWindow(const TdPortSetup& setup, const TdTransferPresets& transfer, QWidget* parent = nullptr);
  ~TStudioMainWindow() override;

  TdPortSetup tdGetSetup() const { return _setup; }
  /// The line, for hosts that watch it (the benchmark).
  TStudioLink& rGetLink() { return *_link; }
  /// The folder the logs of the next run go to, with a trailing "/"; empty when none can be.
  QString strGetLogFolder() const;

  // The actions, labelled as the user sees them.
  QAction* pGetPortSettingsAction() const { return _port_settings; }
  QAction* pGetConnectAction() const { return _connect; }
  QAction* pGetDisconnectAction() const { return _disconnect; }
  QAction* pGetSendAction() const { return _send; }
  QAction* pGetCancelAction() const { return _cancel; }
  TStudioValuesPage* pGetValuesPage() const { return _values; }
  TStudioNetworkPage* pGetNetworkPage() const { return _network; }
  TStudioTrafficPage* pGetTrafficPage() const { return _traffic; }
  QTabWidget* pGetPages() const { return _pages; }
  /// The status line of the task under way (a transfer, a values task, a check).
  TStudioTaskStatus* pGetTaskStatus() const { return _task_status; }

  /// Lines the exchange log pane keeps; the oldest go beyond them (the log files are
  /// written from the library's log, not from the pane).
  static constexpr int kExchangeLogLines = static_cast<int>(TStudioLink::kExchangeLogLimit);

public slots:
  void vOpenPortSettings();
  void vConnectPort();
  void vDisconnectPort();
  void vSendFile();
  void vCancelTransfer();
  void vChooseLocalFile();
  void vChooseLogFolder();
  /// Ends the studio without asking (a signal): a running transfer first, as Cancel ends it.
  void vEndOnRequest();
  /// Puts `path` into the local file field (a dropped or chosen file).
  void vSetLocalFile(const QString& path);

signals:
  /// The result of a transfer is shown.
  void transferShown(int exitCode);

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  enum class TdLinkState { lsClosed, lsOpening, lsOpen, lsLost };

  void vBuildActions();
  void vBuildPage();
  void vUpdateActions();
  void vSetLinkState(TdLinkState state, const QString& text);
  void vShowProgress();
  void vShowReport(const TdTransferReport& report);
  /// Appends the new lines of the running transfer's exchange log to its pane.
  void vTakeExchangeLog();
  void vSaveSetup();
  QString strGetLocalFile() const;

  std::unique_ptr<TStudioLink> _link;
  TStudioSettings _settings;
  TdPortSetup _setup;
  TdLinkState _link_state = TdLinkState::lsClosed;
  QString _port_name;
  bool _transfer_running = false;
  bool _close_after_transfer = false;

  QAction* _port_settings = nullptr;
  QAction* _connect = nullptr;
  QAction* _disconnect = nullptr;
  QAction* _send = nullptr;
  QAction* _cancel = nullptr;

  TLedIndicator* _led_port = nullptr;
  TLedIndicator* _led_tx = nullptr;
  TLedIndicator* _led_rx = nullptr;
  TLedIndicator* _led_errors = nullptr;
  TStatusLabel* _link_text = nullptr;

  QComboBox* _local_file = nullptr;
  QPushButton* _browse = nullptr;
  QLineEdit* _remote_name = nullptr;
  QSpinBox* _block_size = nullptr;
  QPushButton* _start_button = nullptr;
  QPushButton* _cancel_button = nullptr;
  TBlockMapView* _block_map = nullptr;
  TStatusLabel* _pass_summary = nullptr;
  QProgressBar* _progress = nullptr;
  TStatusLabel* _progress_text = nullptr;
  TStatusLabel* _result = nullptr;

  QTabWidget* _pages = nullptr;
  TStudioValuesPage* _values = nullptr;
  TStudioNetworkPage* _network = nullptr;
  TStudioTrafficPage* _traffic = nullptr;
  /// The window closes once the running value task has ended.
  bool _close_after_values = false;

  QTabWidget* _logs = nullptr;
  QPlainTextEdit* _exchange_log = nullptr;
  QPlainTextEdit* _traffic_log = nullptr;
  /// Gathers the exchange log's lines into batches, as the traffic page gathers frames.
  QTimer* _log_pace = nullptr;
  /// The pane follows the running transfer's exchange log.
  bool _log_live = false;
  TStudioTaskStatus* _task_status = nullptr;
  /// What the status line calls the running transfer.
  QString _transfer_task;
  TStatusLabel* _log_folder = nullptr;
  QPushButton* _log_folder_button = nullptr;

  /// Paces the display: at most one refresh per kRefreshMs, whatever the line's pace.
  QTimer* _refresh = nullptr;
  QPointer<TPortSetupDialog> _dialog;
  QPointer<QMessageBox> _close_question;

  // What the last snapshot showed, to tell activity from it.
  std::uint64_t _generation = UINT64_MAX;
  std::uint32_t _block_count = UINT32_MAX;
  std::uint64_t _bytes_sent = 0;
  std::uint32_t _good_frames = 0;
  std::uint32_t _crc_errors = 0;
};
