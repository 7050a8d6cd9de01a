#pragma once
// The studio's main window: the link (port, TX, RX and error LEDs with their reasons), the
// actions and menus, the pages (transfer, values, network, traffic) and the status line of
// the task under way. All work on the line runs in TStudioLink; the pages ask it and show
// what it reports, and this window keeps one task at a time on the line.
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "gui/TPortSetup.h"
#include "studio/core/StudioPortSetup.h"
#include "studio/core/TStudioLink.h"
#include "studio/core/TStudioPacketDefinitions.h"
#include "studio/core/TStudioSettings.h"
#include "studio/transfer/TStudioTransferPage.h"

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
  static constexpr int kExchangeLogLines = TStudioTransferPage::kExchangeLogLines;

public slots:
  void vOpenPortSettings();
  void vConnectPort();
  void vDisconnectPort();
  void vSendFile();
  void vCancelTransfer();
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
  void vBuildPage(const TdTransferPresets& presets);
  void vUpdateActions();
  void vSetLinkState(TdLinkState state, const QString& text);
  void vSaveSetup();

  std::unique_ptr<TStudioLink> _link;
  TStudioSettings _settings;
  /// The packet definitions in use, handed to the traffic page and the dialog.
  TStudioPacketSet _packet_set;
  TdPortSetup _setup;
  TdLinkState _link_state = TdLinkState::lsClosed;
  QString _port_name;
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

  TStudioTransferPage* _transfer = nullptr;
  QTabWidget* _pages = nullptr;
  TStudioValuesPage* _values = nullptr;
  TStudioNetworkPage* _network = nullptr;
  TStudioTrafficPage* _traffic = nullptr;
  /// The window closes once the running value task has ended.
  bool _close_after_values = false;

  TStudioTaskStatus* _task_status = nullptr;
  QPointer<TPortSetupDialog> _dialog;
  QPointer<QMessageBox> _close_question;
};
