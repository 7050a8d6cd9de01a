// The studio's real main window driven by clicks and keys against the real velor-nms-sim on
// a pseudo-terminal: connect, send, refusals, a lost line, Cancel and closing mid-transfer.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "base/TThread.h"
#include "base/VelorBase.h"
#include "gui/TBlockMapView.h"
#include "gui/TLedIndicator.h"
#include "gui/TPortSetupDialog.h"
#include "gui/TPortSetupStore.h"
#include "nms/core/TNmsTransferProgress.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "studio/StudioTestSupport.h"
#include "studio/core/StudioLanguage.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/ChildProcess.h"
#include "support/Pty.h"
#include "support/TestData.h"

namespace fs = std::filesystem;
using velor_test::ChildProcess;

namespace {

/// Generous: every wait ends with the event; the limit only catches a hang.
constexpr int kLimitMs = 60000;

String FileBytes(const fs::path& p) { return FileExists(p.string()) ? ReadFileBytes(p.string()) : String("<missing>"); }

class StudioWindowTest : public ::testing::Test {
protected:
  void TearDown() override {
    window.reset();
    sim.reset();
  }

  fs::path MakeFile(const String& name, std::size_t size) {
    const fs::path path = dir / name;
    WriteFileBytes(path.string(), velor_test::SourceBytes(size));
    return path;
  }

  void StartSim(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--seed", "1"});
    sim = std::make_unique<ChildProcess>(
        velor_test::SimulatorArgv((dir / "ports").string(), (dir / "store").string(), 3, extra));
    ASSERT_TRUE(sim->bStarted());
    const std::string ready = sim->ReadLine();
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready << sim->Stderr();
  }

  void OpenWindow(const TdTransferPresets& presets = {}) {
    TdPortSetup setup;
    setup.tdLine.strPort = "3";
    setup.tdTarget.u8TimeOut = 2;
    window = std::make_unique<TStudioMainWindow>(setup, presets);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  template <typename T>
  T* Find(const char* name) const {
    T* widget = window->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  TLedIndicator* Led(const char* name) const { return Find<TLedIndicator>(name); }
  QString Text(const char* label) const { return Find<QLabel>(label)->text(); }

  /// Clicks the tool bar's button of `action`, as a user does.
  void Click(QAction* action) {
    QWidget* button = Find<QToolBar>("mainToolBar")->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << action->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kLimitMs); }

  void Connect() {
    Click(window->pGetConnectAction());
    ASSERT_TRUE(WaitFor([&] { return window->pGetDisconnectAction()->isEnabled(); })) << Text("linkText").toStdString();
    TLedIndicator* port = Led("ledPort");
    EXPECT_TRUE(port->bIsOn());
    EXPECT_EQ(port->tdGetColor().green() > port->tdGetColor().red(), true) << "open is green";
    // "<port> open" in the interface's language.
    EXPECT_TRUE(Text("linkText").endsWith(QCoreApplication::translate("TStudioMainWindow", "%1 open").arg("")))
        << Text("linkText").toStdString();
  }

  /// Types the file's path into the local file field and presses Ctrl+Return.
  void SendByKeys(const fs::path& file) {
    QComboBox* local = Find<QComboBox>("localFile");
    local->setFocus();
    QTest::keyClicks(local, QString::fromStdString(file.string()));
    ASSERT_EQ(local->currentText().toStdString(), file.string());
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(window->pGetCancelAction()->isEnabled()) << "Ctrl+Return starts the transfer";
  }

  /// Waits for the result of the transfer; its exit code.
  int WaitForResult() {
    QSignalSpy shown(window.get(), &TStudioMainWindow::transferShown);
    if (!WaitFor([&] { return shown.count() > 0; })) return -1;
    return shown.takeFirst().at(0).toInt();
  }

  velor_test::StudioTestFolder folder;
  const fs::path& dir = folder.dir;
  std::unique_ptr<ChildProcess> sim;
  std::unique_ptr<TStudioMainWindow> window;
};

TEST_F(StudioWindowTest, ActionsCarryTheirLabelsAndKeysAndEveryControlItsAccessibleName) {
  OpenWindow();
  const std::pair<QAction*, std::pair<const char*, QKeySequence>> expected[] = {
      {window->pGetPortSettingsAction(), {"Port settings…", QKeySequence(Qt::CTRL | Qt::Key_P)}},
      {window->pGetConnectAction(), {"Connect", QKeySequence(Qt::CTRL | Qt::Key_K)}},
      {window->pGetDisconnectAction(), {"Disconnect", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)}},
      {window->pGetSendAction(), {"Send file", QKeySequence(Qt::CTRL | Qt::Key_Return)}},
      {window->pGetCancelAction(), {"Cancel", QKeySequence(Qt::Key_Escape)}},
  };
  for (const auto& [action, want] : expected) {
    EXPECT_EQ(action->text(), QString::fromUtf8(want.first));
    EXPECT_EQ(action->shortcut(), want.second) << want.first;
  }
  // Whatever takes the keyboard's focus tells assistive technology what it is, on every page.
  QTabWidget* pages = window->pGetPages();
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    int focusable = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
      // A spin box's text field is part of the spin box, which carries the name.
      if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget())) continue;
      ++focusable;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      ASSERT_NE(accessible, nullptr);
      EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
          << pages->tabText(page).toStdString() << ": " << widget->metaObject()->className() << " "
          << widget->objectName().toStdString() << " in " << widget->parentWidget()->metaObject()->className();
    }
    EXPECT_GT(focusable, 8) << pages->tabText(page).toStdString();
  }
}

namespace {
/// A worker that hands one notification to the window's thread and waits until it ran.
class NotifyingWorker : public TThread {
public:
  ~NotifyingWorker() override { vStopThread(); }
  std::atomic<bool> ranOnWindowThread{false};
  std::atomic<bool> handed{false};

protected:
  void Execute() override {
    handed = Synchronize([this] { ranOnWindowThread = QThread::currentThread() == qApp->thread(); });
  }
};
}  // namespace

TEST_F(StudioWindowTest, AWorkersNotificationRunsOnTheWindowsThreadWithoutBeingLookedFor) {
  OpenWindow();
  NotifyingWorker worker;
  worker.Resume();
  // Only the event loop runs here: the window drains the notification when it is posted.
  ASSERT_TRUE(WaitFor([&] { return worker.handed.load(); }));
  EXPECT_TRUE(worker.ranOnWindowThread);
}

TEST_F(StudioWindowTest, AFileDroppedOntoTheWindowBecomesTheLocalFile) {
  OpenWindow();
  const fs::path file = MakeFile("dropped.bin", 10);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  const QPointF where(window->width() / 2.0, window->height() / 2.0);
  QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &drop);
  EXPECT_EQ(Find<QComboBox>("localFile")->currentText().toStdString(), file.string());

  // Anything but one local file is refused.
  QMimeData remote;
  remote.setUrls({QUrl("https://example.org/fw.bin")});
  QDragEnterEvent refused(where.toPoint(), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST_F(StudioWindowTest, SendsAFileWithLostBlocksAndShowsTheResendRow) {
  // Blocks 3 and 7 are lost on their first sending: the device lists them missing once and
  // stores them on the re-send.
  const fs::path file = MakeFile("lossy.bin", 10000);
  StartSim({"--lose-blocks", "3,7", "--lose-first-pass"});
  OpenWindow();
  Connect();
  SendByKeys(file);
  EXPECT_EQ(WaitForResult(), 0) << Text("resultText").toStdString();
  EXPECT_TRUE(Text("resultText").startsWith("Transferred")) << Text("resultText").toStdString();
  EXPECT_EQ(FileBytes(dir / "store" / "LOSSY.BIN"), FileBytes(file));

  TBlockMapView* map = Find<TBlockMapView>("blockMap");
  ASSERT_EQ(map->iGetRowCount(), 4);
  ASSERT_EQ(map->u32GetBlockCount(), 41u);
  int resent = 0;
  int acknowledged = 0;
  for (quint32 block = 0; block < 41; ++block) {
    resent += map->u8GetBlockState(1, block) == static_cast<std::uint8_t>(TdBlockState::bsResent);
    acknowledged += map->u8GetBlockState(0, block) == static_cast<std::uint8_t>(TdBlockState::bsAcknowledged);
    EXPECT_EQ(map->u8GetBlockState(2, block), 0) << "no second re-send pass";
  }
  EXPECT_EQ(resent, 2);
  EXPECT_EQ(acknowledged, 41) << "the device acknowledged every block of the first pass";
  EXPECT_EQ(Text("passSummary"), "Re-send 1: 2 listed missing, 2 re-sent");
  EXPECT_EQ(Find<QProgressBar>("progressBar")->value(), 100);
  // The logs of the run, as the tool writes them, in the folder the pane shows.
  EXPECT_EQ(Text("logFolder").toStdString(), (dir / "logs").string() + "/");
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("TVelorNmsCommunicator::SetNmsValue"), String::npos);
  EXPECT_NE(FileBytes(dir / "logs" / "TransferLog.txt").find("TX: "), String::npos);
  EXPECT_TRUE(Find<QComboBox>("localFile")->findText(QString::fromStdString(file.string())) >= 0)
      << "the file is among the recent files";
}

TEST_F(StudioWindowTest, ARefusedFileShowsTheToolsExitCodeAndReason) {
  // The same device fault, first through the tool, then through the studio: both state the
  // same result, and say the same of what happened (a refusal, silence, damaged answers),
  // the hint about the cable only where nothing usable came back.
  const fs::path file = MakeFile("refused.bin", 3000);
  const struct {
    std::vector<std::string> sim;
    bool refused;
  } cases[] = {
      {{"--error", "1.3100=5"}, true}, {{"--silent", "1.3100"}, false}, {{"--corrupt-id", "1.3100"}, false},
      {{"--error", "1.3105=5"}, true}, {{"--silent", "1.3105"}, false}, {{"--corrupt-id", "1.3105"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sim[0] + " " + c.sim[1]);
    StartSim(c.sim);
    ChildProcess tool(
        {velor_test::BinDir() + "/velor-nms-transfer", "local_filename=" + file.string(), "comport=3", "timeout=2"});
    const int toolCode = tool.Wait();
    const std::string toolOut = tool.Stdout();
    const std::string toolErr = tool.Stderr();
    const std::size_t at = toolOut.find("ERROR: File transfer failed!");
    ASSERT_NE(at, std::string::npos) << toolOut;
    const std::string toolReason = toolOut.substr(at, toolOut.find("\r\n", at) - at);
    ASSERT_EQ(toolCode, 4);
    EXPECT_EQ(toolErr.find("HINT: ") == std::string::npos, c.refused) << toolErr;

    OpenWindow();
    Connect();
    SendByKeys(file);
    EXPECT_EQ(WaitForResult(), toolCode);
    const QStringList lines = Text("resultText").split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0].toStdString(), toolReason);
    EXPECT_EQ(lines[1], "Exit code 4");
    // What the tool says on standard error, line by line.
    EXPECT_EQ(lines.mid(2).join('\n').toStdString() + "\n", toolErr);
    // (A device whose answer to the finalising write is lost on the way holds the file all
    // the same; the run cannot know it.)
    if (c.sim[1].rfind("1.3100", 0) == 0) {
      EXPECT_FALSE(fs::exists(dir / "store" / "REFUSED.BIN"));
    }
    fs::remove(dir / "store" / "REFUSED.BIN");
    EXPECT_TRUE(window->pGetSendAction()->isEnabled()) << "the port stays open for the next try";
    window.reset();
    sim.reset();
  }
}

TEST_F(StudioWindowTest, TheGermanStudioWordsARefusalAndASilentDeviceInGermanWhileTheToolStaysEnglish) {
  // The studio words the session's typed result in the interface's language; the same run
  // through the tool stays English (its lines are checked in English above).
  const fs::path file = MakeFile("abgelehnt.bin", 3000);
  struct TdEnglishAgain {
    ~TdEnglishAgain() { bSetStudioLanguage("en"); }
  } english_again;
  ASSERT_TRUE(bSetStudioLanguage("de"));
  const struct {
    std::vector<std::string> sim;
    QStringList expected;
  } cases[] = {
      {{"--error", "1.3100=5"},
       {"FEHLER: Dateiübertragung fehlgeschlagen! (4010: keine Antwort auf FT_FILE_NAME)", "Exit-Code 4",
        "Das Gerät lehnte FT_FILE_NAME (1.3100) mit Fehlercode 5 ab"}},
      {{"--silent", "1.3100"},
       {"FEHLER: Dateiübertragung fehlgeschlagen! (4010: keine Antwort auf FT_FILE_NAME)", "Exit-Code 4",
        "HINWEIS: keine Antwort vom Gerät an COM3 (*) mit 115200 bit/s (0 Frames mit CRC-Fehlern): prüfen Sie das "
        "Kabel, den Port, die Baudrate und daddr=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sim[0] + " " + c.sim[1]);
    StartSim(c.sim);
    OpenWindow();
    Connect();
    SendByKeys(file);
    EXPECT_EQ(WaitForResult(), 4);
    const QStringList lines = Text("resultText").split('\n');
    ASSERT_EQ(lines.size(), c.expected.size()) << Text("resultText").toStdString();
    // "*" stands for the device path of the test's port.
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QStringList parts = c.expected[i].split('*');
      EXPECT_TRUE(lines[i].startsWith(parts.front()) && lines[i].endsWith(parts.back()) &&
                  (parts.size() > 1 || lines[i] == c.expected[i]))
          << lines[i].toStdString();
    }
    EXPECT_EQ(Text("progressText"), "Fehlgeschlagen");
    window.reset();
    sim.reset();
  }
}

TEST_F(StudioWindowTest, AnUnpluggedLineTurnsThePortLedRedWithTheReasonAndThePortOpensAgain) {
  const fs::path file = MakeFile("unplugged.bin", 10000);
  StartSim({"--hangup-after", "5"});
  OpenWindow();
  Connect();
  SendByKeys(file);
  EXPECT_EQ(WaitForResult(), 4) << Text("resultText").toStdString();
  TLedIndicator* port = Led("ledPort");
  ASSERT_TRUE(WaitFor([&] { return !window->pGetDisconnectAction()->isEnabled(); })) << "the lost port is closed";
  EXPECT_TRUE(port->bIsOn());
  EXPECT_GT(port->tdGetColor().red(), port->tdGetColor().green()) << "lost is red";
  EXPECT_TRUE(Text("linkText").startsWith("Connection lost on ComPort")) << Text("linkText").toStdString();
  EXPECT_TRUE(port->strGetDescription().contains("Connection lost")) << port->strGetDescription().toStdString();
  EXPECT_TRUE(Text("resultText").startsWith("ERROR: File transfer failed! (")) << Text("resultText").toStdString();

  // The line is back (the simulator hung up and ended; a new one takes the port's place).
  sim->Wait(std::chrono::seconds(30));
  StartSim();
  Connect();
  QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(WaitForResult(), 0) << Text("resultText").toStdString();
  EXPECT_EQ(FileBytes(dir / "store" / "UNPLUGGED.BIN"), FileBytes(file));
}

TEST_F(StudioWindowTest, CancelEndsTheTransferAsCtrlCEndsTheTool) {
  // The device holds its answer to block 20; the studio would wait for it (a 120 s time-out).
  const fs::path file = MakeFile("cancel.bin", 10000);
  StartSim({"--hold-block", "20"});
  OpenWindow();
  Connect();
  SendByKeys(file);
  TBlockMapView* map = Find<TBlockMapView>("blockMap");
  ASSERT_TRUE(WaitFor([&] {
    return map->u32GetBlockCount() == 41 &&
           map->u8GetBlockState(0, 19) == static_cast<std::uint8_t>(TdBlockState::bsAcknowledged);
  }));
  QTest::mouseClick(Find<QPushButton>("cancelButton"), Qt::LeftButton);
  EXPECT_EQ(WaitForResult(), 130);
  EXPECT_TRUE(Text("resultText").startsWith("ERROR: File transfer failed! (7010: interrupted)\nExit code 130"))
      << Text("resultText").toStdString();
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("ERROR: **INTERRUPTED**"), String::npos);
  EXPECT_NE(FileBytes(dir / "logs" / "TransferLog.txt").find("TX: \\02"), String::npos);
  // The port is closed, as the tool's at its end, and can be opened again.
  ASSERT_TRUE(WaitFor([&] { return !Led("ledPort")->bIsOn(); }));
  EXPECT_EQ(Text("linkText"), "Port closed");
  EXPECT_TRUE(window->pGetConnectAction()->isEnabled());
  sim->Signal(SIGUSR1);
  Connect();
}

TEST_F(StudioWindowTest, ClosingTheWindowMidTransferAsksThenEndsItWithItsLogs) {
  const fs::path file = MakeFile("close.bin", 10000);
  StartSim({"--hold-block", "20"});
  OpenWindow();
  Connect();
  SendByKeys(file);
  TBlockMapView* map = Find<TBlockMapView>("blockMap");
  ASSERT_TRUE(
      WaitFor([&] { return map->u8GetBlockState(0, 19) == static_cast<std::uint8_t>(TdBlockState::bsAcknowledged); }));
  window->close();
  QMessageBox* question = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (question = window->findChild<QMessageBox*>("closeQuestion")) != nullptr; }));
  EXPECT_TRUE(window->isVisible()) << "nothing ends before the answer";
  EXPECT_TRUE(window->pGetCancelAction()->isEnabled());
  QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_NE(FileBytes(dir / "logs" / "ComLog.txt").find("ERROR: **INTERRUPTED**"), String::npos);
}

namespace {
/// A log as the pane shows it: one entry per line of text ("\r\n" inside a line of the
/// library's log is a line break of its own, as in the file).
QStringList PaneLines(const QString& text) {
  QString lines = text;
  lines.replace("\r\n", "\n");
  return lines.split('\n');
}
QStringList FileLines(const String& bytes) {
  QStringList lines = PaneLines(QString::fromStdString(bytes));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}
}  // namespace

TEST_F(StudioWindowTest, TheExchangeLogShowsWhileTheTransferRunsAndTheFileStaysWhole) {
  // The device holds its answer to block 20 until it is told: the run cannot end before.
  const fs::path file = MakeFile("live.bin", 10000);
  StartSim({"--hold-block", "20"});
  OpenWindow();
  Connect();
  SendByKeys(file);
  QSignalSpy shown(window.get(), &TStudioMainWindow::transferShown);
  auto* pane = Find<QPlainTextEdit>("exchangeLog");
  // The announcement (four values) and blocks 0 to 19 have had their exchanges by then.
  const auto exchanges = [&] { return pane->toPlainText().count("TVelorNmsCommunicator::SetNmsValue"); };
  ASSERT_TRUE(WaitFor([&] { return exchanges() >= 24; })) << pane->toPlainText().toStdString();
  EXPECT_EQ(shown.count(), 0);
  EXPECT_TRUE(window->pGetCancelAction()->isEnabled()) << "the transfer still runs";
  // The pane follows the newest lines.
  EXPECT_GT(pane->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());

  sim->Signal(SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
  ASSERT_EQ(shown.takeFirst().at(0).toInt(), 0) << Text("resultText").toStdString();
  // Every line of the run once, in order: the pane's batches and the end of the run join up
  // to what the file holds.
  const String comLog = FileBytes(dir / "logs" / "ComLog.txt");
  EXPECT_NE(comLog.find("TVelorNmsCommunicator::SetNmsValue"), String::npos);
  EXPECT_EQ(PaneLines(pane->toPlainText()), FileLines(comLog));
}

TEST_F(StudioWindowTest, ThePaneKeepsTheNewestTenThousandLinesAndTheFileItsOwn) {
  // Blocks of 16 bytes: some 1300 exchanges, far more lines than the pane keeps.
  const fs::path file = MakeFile("long.bin", 20000);
  StartSim();
  OpenWindow();
  Connect();
  Find<QSpinBox>("blockSize")->setValue(16);
  SendByKeys(file);
  ASSERT_EQ(WaitForResult(), 0) << Text("resultText").toStdString();
  auto* pane = Find<QPlainTextEdit>("exchangeLog");
  EXPECT_EQ(pane->blockCount(), TStudioMainWindow::kExchangeLogLines);
  const QStringList shownLines = PaneLines(pane->toPlainText());
  // The file is the library's log, as the tool writes it: its newest lines, up to the end of
  // the run, which the pane ends with too.
  const QStringList fileLines = FileLines(FileBytes(dir / "logs" / "ComLog.txt"));
  ASSERT_GE(fileLines.size(), static_cast<qsizetype>(TVelorNmsCommunicator::kLogLimit));
  EXPECT_EQ(shownLines.mid(shownLines.size() - fileLines.size()), fileLines);
  EXPECT_EQ(FileBytes(dir / "store" / "LONG.BIN"), FileBytes(file));
}

TEST_F(StudioWindowTest, TestInThePortSettingsAsksTheDeviceOrSaysWhyNot) {
  StartSim({"--max-block", "200"});
  OpenWindow();
  QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
  TPortSetupDialog* dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (dialog = window->findChild<TPortSetupDialog*>()) && dialog->isVisible(); }));
  const struct {
    const char* port;
    bool ok;
    const char* text;
  } cases[] = {
      {"3", true, "largest block size 200 bytes"},
      // A port text that names no port: the settings' reason, and no port is tried.
      {"relative/path", false, "relative/path"},
      // The tools' own reason for a port that is not there.
      {"9", false, "COM9 ("},
  };
  for (const auto& c : cases) {
    TdPortSetup setup = dialog->tdGetSetup();
    setup.tdLine.strPort = c.port;
    dialog->vSetSetup(setup);
    QPushButton* test = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text().remove('&') == "Test") test = button;
    ASSERT_NE(test, nullptr);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return test->isEnabled() && !dialog->strGetResultText().isEmpty(); })) << c.port;
    EXPECT_TRUE(dialog->strGetResultText().contains(c.text)) << dialog->strGetResultText().toStdString();
    EXPECT_EQ(dialog->strGetResultText().contains("answers"), c.ok);
  }
  // OK keeps the settings for this run and the next start.
  QTest::keyClick(dialog, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return window->findChild<TPortSetupDialog*>() == nullptr; }));
  EXPECT_EQ(window->tdGetSetup().tdLine.strPort, "9");
  TdPortSetup stored;
  std::string error;
  ASSERT_TRUE(TPortSetupStore().bLoad(stored, error)) << error;
  EXPECT_EQ(stored, window->tdGetSetup());
  EXPECT_TRUE(fs::exists(dir / "config" / "velor-nms" / "studio.xml"));
}

TEST_F(StudioWindowTest, ALineLostWhileIdleTurnsThePortLedRed) {
  StartSim();
  OpenWindow();
  Connect();
  // The simulator ends and takes its pseudo-terminal with it: the adapter is gone.
  sim->Signal(SIGTERM);
  sim->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(WaitFor([&] { return !window->pGetDisconnectAction()->isEnabled(); }));
  TLedIndicator* port = Led("ledPort");
  EXPECT_TRUE(port->bIsOn());
  EXPECT_GT(port->tdGetColor().red(), port->tdGetColor().green());
  EXPECT_TRUE(Text("linkText").startsWith("Connection lost on ComPort COM3")) << Text("linkText").toStdString();
  EXPECT_TRUE(window->pGetConnectAction()->isEnabled());
}

TEST(StudioCommandLineTest, AnswersHelpAndVersionAndRefusesWhatTheToolRefuses) {
  const std::string studio = velor_test::BinDir() + "/velor-nms-studio";
  ChildProcess version({studio, "--version"});
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.Stdout().rfind("velor-nms-studio ", 0), 0u) << version.Stdout();
  ChildProcess help({studio, "--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.Stdout().find("comport="), std::string::npos) << help.Stdout();
  ChildProcess bad({studio, "retries=11"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_NE(bad.Stderr().find("retries=11 is out of range: the retries are 0 to 10\n"), std::string::npos)
      << bad.Stderr();
}

TEST(StudioCommandLineTest, ASignalEndsTheStudioAsItEndsTheTool) {
  const fs::path config = fs::temp_directory_path() / ("velor-studio-signal-" + std::to_string(getpid()));
  ChildProcess studio({velor_test::BinDir() + "/velor-nms-studio"},
                      {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_HOME", config.string()}});
  // The signals are blocked (and so taken by the studio) once its main thread says so.
  const auto blocked = [&] {
    std::ifstream status("/proc/" + std::to_string(studio.Pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    return false;
  };
  ASSERT_TRUE(velor_test::WaitUntil(blocked));
  studio.Signal(SIGTERM);
  EXPECT_EQ(studio.Wait(std::chrono::seconds(30)), 128 + SIGTERM) << studio.Stderr();
  fs::remove_all(config);
}

}  // namespace
