#pragma once
// The transfer page: the local file, the remote name and the block size; the block map of
// every pass with its summary, the progress and the result of a run worded from the
// session's typed outcome; and the logs of the last run with the folder they are saved in.
// It asks the line for a transfer and shows what the line reports; the window owns the
// actions, the link's LEDs and the status line, and hears of the page through its signals.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "network/TNetworkDrawing.h"
#include "studio/core/StudioPortSetup.h"
#include "studio/core/TStudioLink.h"
#include "studio/core/TStudioSettings.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TBlockMapView;
class TStatusLabel;

class TStudioTransferPage : public QWidget {
  Q_OBJECT
public:
  /// `presets` fill the fields (the command line's), else the last run's settings.
  TStudioTransferPage(TStudioLink& link, TStudioSettings& settings, const TdTransferPresets& presets,
                      QWidget* parent = nullptr);

  /// Lines the exchange log pane keeps; the oldest go beyond them (the log files are
  /// written from the library's log, not from the pane).
  static constexpr int kExchangeLogLines = static_cast<int>(TStudioLink::kExchangeLogLimit);

  bool bIsRunning() const { return _running; }
  QString strGetLocalFile() const;
  /// Puts `path` into the local file field (a dropped or chosen file).
  void vSetLocalFile(const QString& path);
  /// The folder the logs of the next run go to, with a trailing "/"; empty when none can be.
  QString strGetLogFolder() const;

  /// Sends the local file to `station` (the port settings' address when unset).
  void vStart(const std::optional<TdStation>& station);
  /// Ends the running transfer as Ctrl-C ends the tool.
  void vCancel();
  /// The window's actions decide the page's buttons; the fields are locked while it runs.
  void vSetActionsEnabled(bool send, bool cancel);
  /// A new connection: the frame counters start again.
  void vNewConnection();
  /// A message of the library, shown among the exchange log's lines.
  void vAppendMessage(const QString& text);

signals:
  void startRequested();
  void cancelRequested();
  void localFileChanged();
  /// A transfer began or ended.
  void runningChanged();
  /// What the status line shows of the running transfer.
  void taskProgress(const QString& task, const QString& text, int percent);
  /// A frame went out (tx) or came in.
  void activity(bool tx);
  /// Frames failed their CRC (the words for the errors LED).
  void crcErrorsSeen(const QString& text);
  /// A refusal or a silent device: the link's error as much as the transfer's.
  void linkError(const QString& text);
  /// A new run: no errors yet.
  void errorsCleared();
  /// A line for the status bar.
  void message(const QString& text);
  /// The result of a transfer is shown.
  void transferShown(int exitCode);

private:
  void vShowProgress();
  void vShowReport(const TdTransferReport& report);
  /// Appends the new lines of the running transfer's exchange log to its pane.
  void vTakeExchangeLog();
  void vChooseLocalFile();
  void vChooseLogFolder();

  TStudioLink& _link;
  TStudioSettings& _settings;
  bool _running = false;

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

  QTabWidget* _logs = nullptr;
  QPlainTextEdit* _exchange_log = nullptr;
  QPlainTextEdit* _traffic_log = nullptr;
  /// Gathers the exchange log's lines into batches, as the traffic page gathers frames.
  QTimer* _log_pace = nullptr;
  /// The pane follows the running transfer's exchange log.
  bool _log_live = false;
  /// What the status line calls the running transfer.
  QString _transfer_task;
  TStatusLabel* _log_folder = nullptr;
  QPushButton* _log_folder_button = nullptr;

  /// Paces the display: at most one refresh per kRefreshMs, whatever the line's pace.
  QTimer* _refresh = nullptr;

  // What the last snapshot showed, to tell activity from it.
  std::uint64_t _generation = UINT64_MAX;
  std::uint32_t _block_count = UINT32_MAX;
  std::uint64_t _bytes_sent = 0;
  std::uint32_t _good_frames = 0;
  std::uint32_t _crc_errors = 0;
};
