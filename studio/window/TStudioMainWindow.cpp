/*
 * Builds the studio's main window: the link LEDs and state text, the transfer, values, network and
 * traffic pages that share one TStudioLink, and the menus and toolbar that drive them. Signals
 * from the link and the pages end in vSetLinkState or vUpdateActions, which recompute which
 * actions are enabled from the link state and whether any page is busy, so that one task at a time
 * uses the line. Closing while a task runs is deferred: _close_after_transfer and
 * _close_after_values make the window call close() again when that task reports its end. The link
 * must exist before the pages are built, and it is destroyed before them.
 */
#include "studio/window/TStudioMainWindow.h"

#include "studio/core/TStudioPacketDefinitions.h"
#include "studio/core/TStudioTaskStatus.h"
#include "studio/network/TStudioNetworkPage.h"
#include "studio/traffic/TStudioTrafficPage.h"
#include "studio/values/TStudioValuesPage.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/TThread.h"
#include "frontend/ToolSupport.h"
#include "gui/TBlockMapView.h"
#include "gui/TLedIndicator.h"
#include "gui/TPortSetupDialog.h"
#include "gui/TPortSetupStore.h"
#include "gui/TStatusLabel.h"
#include "nms/core/TNmsTransferProgress.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TVelorNms.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "studio/core/StudioHelp.h"
#include "studio/core/StudioWording.h"

namespace {

// The LED colours: green for the port and RX, blue for TX, red for a lost line or link error, and
// amber for CRC errors and the idle errors LED.
const QColor kGreen(0x2e, 0xa0, 0x43);
const QColor kRed(0xd0, 0x30, 0x30);
const QColor kAmber(0xe0, 0x9a, 0x10);
const QColor kBlue(0x30, 0x80, 0xe0);

/// Why a port did not open, in the interface's language.
QString strOpenFailure(const TdLinkOpenFailure& failure) {
  // A setup the port rejected outright explains the failure better than the port's own error, so
  // its text comes first.
  if (!failure.strBadSetup.empty()) return QString::fromStdString(failure.strBadSetup);
  return TStudioWording::strPortOpenFailure(failure.tdPort);
}

void vSetLed(TLedIndicator* led, const QColor& colour, bool on, const QString& text) {
  led->vSetColor(colour);
  led->vSetOn(on);
  led->vSetStateText(text);
}

}  // namespace

// _link is created in the initializer list because vBuildPage hands *_link to every page by
// reference.
TStudioMainWindow::TStudioMainWindow(const TdPortSetup& setup, const TdTransferPresets& transfer, QWidget* parent)
    : QMainWindow(parent), _link(std::make_unique<TStudioLink>()), _setup(setup) {
  setWindowTitle(tr("Velor NMS Studio"));
  setObjectName("studioMainWindow");
  // A worker that hands a notification to this thread (TThread::Synchronize) waits until it
  // has run: it is posted to the event loop the moment it is queued, never looked for.
  SetSynchronizeWakeUp([] {
    // The call is queued to the application object, so CheckSynchronize runs on the GUI thread's
    // event loop whichever thread calls the wake-up.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
  // Drops are accepted window-wide; dragEnterEvent and dropEvent decide which ones count.
  setAcceptDrops(true);
  // Actions come before the page because vBuildPage connects page signals to _send and _cancel.
  vBuildActions();
  vBuildPage(transfer);

  // The values page exists only after vBuildPage, so the preset definition file is opened here; a
  // failure to open it is not acted on.
  if (!transfer.strDefinitionFile.empty())
    _values->bOpenDefinitions(QString::fromStdString(transfer.strDefinitionFile));

  TStudioLink* link = _link.get();
  // A new connection resets the transfer page and clears any earlier error, then enables the
  // line-bound pages.
  connect(link, &TStudioLink::connected, this, [this](const QString& name) {
    _port_name = name;
    _transfer->vNewConnection();
    vSetLed(_led_errors, kAmber, false, tr("No errors"));
    vSetLinkState(TdLinkState::lsOpen, tr("%1 open").arg(name));
    _values->vSetConnected(true);
    _network->vSetConnected(true);
  });
  // A failed open is shown as a lost line, red LED and reason, rather than as closed.
  connect(link, &TStudioLink::connectFailed, this,
          [this](const TdLinkOpenFailure& failure) { vSetLinkState(TdLinkState::lsLost, strOpenFailure(failure)); });
  // When the port closes after lineLost, the state stays lsLost, so only the actions are refreshed
  // and the red reason survives.
  connect(link, &TStudioLink::disconnected, this, [this] {
    _values->vSetConnected(false);
    _network->vSetConnected(false);
    // A lost line keeps its red LED and its reason until the next connection.
    if (_link_state == TdLinkState::lsLost)
      vUpdateActions();
    else
      vSetLinkState(TdLinkState::lsClosed, tr("Port closed"));
  });
  // Pages are told first, so vUpdateActions inside vSetLinkState already sees them disconnected.
  connect(link, &TStudioLink::lineLost, this, [this](const TdLineLost& lost) {
    const QString reason = TStudioWording::strLineLost(lost);
    _values->vSetConnected(false);
    _network->vSetConnected(false);
    vSetLinkState(TdLinkState::lsLost, reason);
    statusBar()->showMessage(reason);
    // The port is of no use any more; closing it lets it be opened again once the line is
    // back.
    _link->vDisconnect();
  });
  // Both the link and the transfer page pulse the same TX/RX LEDs.
  connect(link, &TStudioLink::activity, this, [this](bool tx) { (tx ? _led_tx : _led_rx)->vPulse(); });
  connect(link, &TStudioLink::message, this, [this](const QString& text) {
    _transfer->vAppendMessage(text);
    statusBar()->showMessage(text);
  });
  // The result of a test started from the port dialog: an open failure uses the port wording,
  // anything else the probe wording.
  connect(link, &TStudioLink::testFinished, this, [this](const TdLinkProbe& probe) {
    const QString text = probe.bOpenFailed ? strOpenFailure(probe.tdOpenFailure)
                                           : TStudioWording::strProbe(probe.tdProbe, probe.tdTarget);
    if (_dialog) _dialog->vShowTestResult(probe.bAnswered(), text);
    statusBar()->showMessage(text);
    // A device that did not answer is the link's error as much as a transfer's.
    if (probe.bProbed && probe.tdProbe.bNoAnswer) vSetLed(_led_errors, kRed, true, text);
  });
  // Setting the first state also runs vUpdateActions, which needs every page and action built
  // above.
  vSetLinkState(TdLinkState::lsClosed, tr("Port closed"));
  vInstallStudioHelp(this);
}

// Settings are synced first, while the pages that write them still exist.
TStudioMainWindow::~TStudioMainWindow() {
  _settings.vSync();
  // The line goes before the widgets it signals to.
  _link.reset();
  // With the link gone, no worker is left to wake, and no wake-up may post into a window being
  // destroyed.
  SetSynchronizeWakeUp({});
}

void TStudioMainWindow::vBuildActions() {
  // Each action's tooltip carries its shortcut, e.g. "Connect (Ctrl+K)", and the action is added
  // to the window so its shortcut works from the window.
  auto make = [this](const QString& text, const QKeySequence& keys, const QString& name, auto slot) {
    auto* action = new QAction(text, this);
    action->setShortcut(keys);
    action->setObjectName(name);
    action->setToolTip(text + " (" + keys.toString(QKeySequence::NativeText) + ")");
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
  };
  _port_settings = make(tr("Port settings…"), QKeySequence(Qt::CTRL | Qt::Key_P), "actionPortSettings",
                        &TStudioMainWindow::vOpenPortSettings);
  _connect = make(tr("Connect"), QKeySequence(Qt::CTRL | Qt::Key_K), "actionConnect", &TStudioMainWindow::vConnectPort);
  _disconnect = make(tr("Disconnect"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), "actionDisconnect",
                     &TStudioMainWindow::vDisconnectPort);
  _send =
      make(tr("Send file"), QKeySequence(Qt::CTRL | Qt::Key_Return), "actionSendFile", &TStudioMainWindow::vSendFile);
  _cancel = make(tr("Cancel"), QKeySequence(Qt::Key_Escape), "actionCancel", &TStudioMainWindow::vCancelTransfer);

  QMenu* connection = menuBar()->addMenu(tr("&Connection"));
  connection->addAction(_port_settings);
  connection->addSeparator();
  connection->addAction(_connect);
  connection->addAction(_disconnect);
  connection->addSeparator();
  // Quit goes through close(), so closeEvent's rules for running tasks apply to it too.
  QAction* quit = connection->addAction(tr("Quit"), QKeySequence::Quit, this, &QWidget::close);
  quit->setObjectName("actionQuit");
  QMenu* transfer = menuBar()->addMenu(tr("&Transfer"));
  transfer->addAction(_send);
  transfer->addAction(_cancel);
  QMenu* tools = menuBar()->addMenu(tr("T&ools"));
  // The dialog edits _packet_set, the same set the traffic page is given below, and deletes itself
  // when closed.
  QAction* packets = tools->addAction(tr("Packet definitions…"), this, [this] {
    auto* dialog = new TStudioPacketDefinitions(&_packet_set, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  });
  packets->setObjectName("actionPacketDefinitions");

  QToolBar* bar = addToolBar(tr("Main"));
  bar->setObjectName("mainToolBar");
  bar->setAccessibleName(tr("Main actions"));
  // Menu and toolbar share the same action objects, so enabling one in vUpdateActions enables
  // both.
  for (QAction* action : {_port_settings, _connect, _disconnect, _send, _cancel}) bar->addAction(action);
}

void TStudioMainWindow::vBuildPage(const TdTransferPresets& presets) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // The link: one LED each for the port, what goes out, what comes in and what went wrong.
  auto* linkBox = new QGroupBox(tr("Link"), central);
  auto* linkLayout = new QHBoxLayout(linkBox);
  // Each LED takes tab focus and is its label's buddy, so it can be reached by keyboard and its
  // text is announced with it.
  auto addLed = [&](const QString& label, const QString& objectName) {
    auto* led = new TLedIndicator(linkBox);
    led->setObjectName(objectName);
    led->vSetLabel(label);
    led->setFocusPolicy(Qt::TabFocus);
    auto* text = new QLabel(label, linkBox);
    text->setBuddy(led);
    linkLayout->addWidget(led);
    linkLayout->addWidget(text);
    return led;
  };
  _led_port = addLed(tr("Port"), "ledPort");
  _led_tx = addLed(tr("TX"), "ledTx");
  _led_rx = addLed(tr("RX"), "ledRx");
  _led_errors = addLed(tr("Errors"), "ledErrors");
  vSetLed(_led_tx, kBlue, false, tr("Frames sent"));
  vSetLed(_led_rx, kGreen, false, tr("Frames received"));
  vSetLed(_led_errors, kAmber, false, tr("No errors"));
  _link_text = new TStatusLabel(tr("Link state"), "linkText", linkBox);
  _link_text->setWordWrap(true);
  _link_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  linkLayout->addWidget(_link_text, 1);
  layout->addWidget(linkBox);

  // The transfer page's buttons trigger the window's actions rather than acting themselves, so
  // vSendFile and vCancelTransfer's checks apply to them.
  _transfer = new TStudioTransferPage(*_link, _settings, presets, central);
  connect(_transfer, &TStudioTransferPage::startRequested, _send, &QAction::trigger);
  connect(_transfer, &TStudioTransferPage::cancelRequested, _cancel, &QAction::trigger);
  connect(_transfer, &TStudioTransferPage::localFileChanged, this, &TStudioMainWindow::vUpdateActions);
  connect(_transfer, &TStudioTransferPage::activity, this, [this](bool tx) { (tx ? _led_tx : _led_rx)->vPulse(); });
  connect(_transfer, &TStudioTransferPage::crcErrorsSeen, this,
          [this](const QString& text) { vSetLed(_led_errors, kAmber, true, text); });
  connect(_transfer, &TStudioTransferPage::linkError, this,
          [this](const QString& text) { vSetLed(_led_errors, kRed, true, text); });
  connect(_transfer, &TStudioTransferPage::errorsCleared, this,
          [this] { vSetLed(_led_errors, kAmber, false, tr("No errors")); });
  connect(_transfer, &TStudioTransferPage::message, this,
          [this](const QString& text) { statusBar()->showMessage(text); });
  // The exit code is passed on; a close requested during the transfer happens only now, after the
  // page has shown its outcome.
  connect(_transfer, &TStudioTransferPage::transferShown, this, [this](int exitCode) {
    emit transferShown(exitCode);
    if (_close_after_transfer) close();
  });
  _values = new TStudioValuesPage(*_link, _settings, central);
  _task_status = new TStudioTaskStatus(this);
  connect(_transfer, &TStudioTransferPage::taskProgress, _task_status, &TStudioTaskStatus::vShow);
  connect(_transfer, &TStudioTransferPage::runningChanged, this, &TStudioMainWindow::vUpdateActions);
  connect(_task_status, &TStudioTaskStatus::cancelRequested, this, &TStudioMainWindow::vCancelTransfer);
  connect(_values, &TStudioValuesPage::taskProgress, _task_status, &TStudioTaskStatus::vShow);
  // A close deferred by closeEvent completes here once the values task has ended.
  connect(_values, &TStudioValuesPage::busyChanged, this, [this](bool busy) {
    vUpdateActions();
    if (!busy && _close_after_values) close();
  });
  _network = new TStudioNetworkPage(*_link, QString(), central);
  connect(_network, &TStudioNetworkPage::taskProgress, _task_status, &TStudioTaskStatus::vShow);
  // The network page shares _close_after_values; close() runs closeEvent again, so if the values
  // page is still busy the window keeps waiting for it.
  connect(_network, &TStudioNetworkPage::busyChanged, this, [this](bool busy) {
    vUpdateActions();
    if (!busy && _close_after_values) close();
  });
  // With no station selected the values page gets no target and an empty label.
  connect(_network, &TStudioNetworkPage::destinationChanged, this, [this] {
    const std::optional<TdStation> station = _network->tdGetDestination();
    std::optional<TdNmsTarget> target;
    if (station) {
      target = TdNmsTarget{};
      target->u16DestinationAddress = station->u16Address;
      target->u8SubUnit = station->u8SubUnit;
    }
    _values->vSetTarget(target, station ? QString::fromStdString(station->strLabel) : QString());
  });
  _pages = new QTabWidget(central);
  _pages->setObjectName("pages");
  _pages->setAccessibleName(tr("Pages"));
  _pages->addTab(_transfer, tr("&Transfer"));
  _pages->addTab(_values, tr("&Values"));
  _pages->addTab(_network, tr("&Network"));
  _traffic = new TStudioTrafficPage(*_link, _packet_set, central);
  // The composer's addresses: the port settings', or the station selected on the network page.
  _traffic->vSetComposerDefaults([this] {
    TdComposedFields fields;
    fields.strNmsId = "1.3108";
    fields.tdTarget = _setup.tdTarget;
    if (const std::optional<TdStation> station = _network->tdGetDestination()) {
      fields.tdTarget.u16DestinationAddress = station->u16Address;
      fields.tdTarget.u8SubUnit = station->u8SubUnit;
    }
    return fields;
  });
  // Alt+T belongs to the transfer page and menu already.
  _pages->addTab(_traffic, tr("Traff&ic"));
  layout->addWidget(_pages, 1);
  setCentralWidget(central);
  statusBar()->setObjectName("statusBar");
  // Beside the messages, not under them: a message must not hide the running task.
  statusBar()->addPermanentWidget(_task_status, 1);
  resize(960, 820);
}

QString TStudioMainWindow::strGetLogFolder() const { return _transfer->strGetLogFolder(); }

void TStudioMainWindow::vSetLocalFile(const QString& path) { _transfer->vSetLocalFile(path); }

// Example: port open, no transfer, values task running: settings, connect, disconnect and send are
// off, cancel is on, and the values page stays enabled to follow its own task.
void TStudioMainWindow::vUpdateActions() {
  const bool open = _link_state == TdLinkState::lsOpen;
  // One task at a time on the line: a transfer or a task of the values page.
  const bool transferring = _transfer->bIsRunning();
  const bool busy = transferring || (_values && _values->bIsBusy()) || (_network && _network->bIsBusy());
  _port_settings->setEnabled(!busy);
  _connect->setEnabled(!busy && _link_state != TdLinkState::lsOpening);
  _disconnect->setEnabled(!busy && open);
  _send->setEnabled(open && !busy && !_transfer->strGetLocalFile().isEmpty());
  _cancel->setEnabled(busy);
  // The values page is disabled only by a transfer or a network task.
  if (_values) _values->setEnabled(!transferring && !_network->bIsBusy());
  _transfer->vSetActionsEnabled(_send->isEnabled(), _cancel->isEnabled());
  // Once nothing runs, the last task's progress is cleared.
  if (!busy) _task_status->vClear();
}

void TStudioMainWindow::vSetLinkState(TdLinkState state, const QString& text) {
  _link_state = state;
  // Only lsOpening blinks; every other state stops the blinking before setting the LED.
  switch (state) {
    case TdLinkState::lsClosed:
      _led_port->vSetBlinking(false);
      vSetLed(_led_port, kGreen, false, text);
      break;
    case TdLinkState::lsOpening:
      vSetLed(_led_port, kGreen, true, text);
      _led_port->vSetBlinking(true);
      break;
    case TdLinkState::lsOpen:
      _led_port->vSetBlinking(false);
      vSetLed(_led_port, kGreen, true, text);
      break;
    case TdLinkState::lsLost:
      _led_port->vSetBlinking(false);
      vSetLed(_led_port, kRed, true, text);
      break;
  }
  _link_text->vSetStatus(text);
  vUpdateActions();
}

void TStudioMainWindow::vOpenPortSettings() {
  // One port dialog at a time: a second request just raises it.
  if (_dialog) {
    _dialog->raise();
    return;
  }
  _dialog = new TPortSetupDialog(this);
  _dialog->setAttribute(Qt::WA_DeleteOnClose);
  _dialog->vSetSetup(_setup);
  // The test runs on the link; its answer comes back through testFinished.
  connect(_dialog, &TPortSetupDialog::testRequested, this, [this](const TdPortSetup& setup) { _link->vTest(setup); });
  // The accepted setup is kept and saved; the next Connect opens the port with it.
  connect(_dialog, &QDialog::accepted, this, [this] {
    _setup = _dialog->tdGetSetup();
    vSaveSetup();
  });
  _dialog->open();
}

void TStudioMainWindow::vSaveSetup() {
  String error;
  TPortSetupStore store;
  // A failed save is only reported in the status bar; the setup stays in use.
  if (!store.bSave(_setup, error)) statusBar()->showMessage(QString::fromStdString(error));
}

void TStudioMainWindow::vConnectPort() {
  // Returns quietly while any task uses the line, matching the disabled action.
  if (_transfer->bIsRunning() || _values->bIsBusy() || _network->bIsBusy()) return;
  // Errors from an earlier attempt are cleared before the port is opened again.
  vSetLed(_led_errors, kAmber, false, tr("No errors"));
  vSetLinkState(TdLinkState::lsOpening, tr("Opening %1…").arg(QString::fromStdString(_setup.tdLine.strPort)));
  _link->vConnect(_setup);
}

void TStudioMainWindow::vDisconnectPort() {
  // Disconnect applies only to an open, idle link; a lost line is closed from lineLost.
  if (_transfer->bIsRunning() || _values->bIsBusy() || _network->bIsBusy() || _link_state != TdLinkState::lsOpen)
    return;
  _link->vDisconnect();
}

void TStudioMainWindow::vSendFile() {
  // Returns unless vUpdateActions allowed sending: an open, idle link and a local file.
  if (!_send->isEnabled()) return;
  // A transfer started here must not close the window when it ends, even if a close had been
  // requested before.
  _close_after_transfer = false;
  _transfer->vStart(_network->tdGetDestination());
}

// Cancel goes to the page that is busy, network first, then values, else the transfer.
void TStudioMainWindow::vCancelTransfer() {
  if (_network->bIsBusy()) {
    _network->vCancel();
    return;
  }
  if (_values->bIsBusy()) {
    _values->vCancel();
    return;
  }
  _transfer->vCancel();
}

void TStudioMainWindow::closeEvent(QCloseEvent* event) {
  // A value task is cancelled as Cancel does (an array under way is finished first), and
  // the window closes when it has ended.
  if (_values->bIsBusy() || _network->bIsBusy()) {
    // The close is refused now and retried from the busyChanged handlers once the tasks have
    // ended.
    event->ignore();
    _close_after_values = true;
    _values->vCancel();
    _network->vCancel();
    return;
  }
  if (!_transfer->bIsRunning()) {
    event->accept();
    return;
  }
  // The transfer ends as Ctrl-C ends the tool, and the window closes once its logs are
  // written; the question never blocks the line.
  event->ignore();
  // While the question is open, further close requests only wait for its answer.
  if (_close_question) return;
  _close_question = new QMessageBox(QMessageBox::Question, tr("Transfer running"),
                                    tr("A file transfer is running. End it and close the studio?"),
                                    QMessageBox::Yes | QMessageBox::No, this);
  _close_question->setObjectName("closeQuestion");
  _close_question->setAttribute(Qt::WA_DeleteOnClose);
  _close_question->setDefaultButton(QMessageBox::No);
  // If the transfer ended while the question was open, the window closes at once; otherwise it
  // closes from transferShown after the cancel.
  connect(_close_question, &QMessageBox::finished, this, [this](int answer) {
    if (answer != QMessageBox::Yes) return;
    if (!_transfer->bIsRunning()) {
      close();
      return;
    }
    _close_after_transfer = true;
    vCancelTransfer();
  });
  _close_question->open();
}

// A signal's request skips the question: an open question is closed and the transfer is cancelled
// as a Yes would. close() still passes closeEvent, so a busy values or network task is cancelled
// there.
void TStudioMainWindow::vEndOnRequest() {
  if (_close_question) _close_question->close();
  if (!_transfer->bIsRunning()) {
    close();
    return;
  }
  _close_after_transfer = true;
  vCancelTransfer();
}

void TStudioMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only a single local file is accepted, and only while no transfer runs.
  if (!_transfer->bIsRunning() && urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TStudioMainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The conditions are checked again because a transfer may have started during the drag.
  if (_transfer->bIsRunning() || urls.size() != 1 || !urls.front().isLocalFile()) return;
  vSetLocalFile(urls.front().toLocalFile());
  event->acceptProposedAction();
}
