// The values page of the real main window against the real velor-nms-sim on a
// pseudo-terminal, with the definition file the simulator writes: read, edit by type, write
// and read back, back up, restore after the device was changed by the values tool, a read cut
// short and a refused write. What the device holds is checked with the values tool.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <map>
#include <memory>

#include "base/VelorBase.h"
#include "storage/TXMLFile.h"
#include "studio/StudioTestSupport.h"
#include "studio/core/TStudioTaskStatus.h"
#include "studio/values/TRestorePlanDialog.h"
#include "studio/values/TStudioValuesPage.h"
#include "studio/values/TValueFilterProxy.h"
#include "studio/values/TValueTableModel.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/ChildProcess.h"
#include "support/ValueFileMap.h"

namespace fs = std::filesystem;
using velor_test::ChildProcess;
using velor_test::FileValues;

namespace {

constexpr int kLimitMs = 60000;
constexpr int kCom = 3;

class StudioValuesTest : public ::testing::Test {
protected:
  void TearDown() override {
    window.reset();
    StopSim();
  }

  /// Starts the simulator with its own table; its frame lines go to frames.txt.
  void StartSim(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--values", "builtin", "--write-definitions", definitions});
    sim = folder.StartSim(kCom, extra, true);
    ASSERT_TRUE(sim->bStarted());
    const std::string ready = sim->ReadLine();
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready;
  }
  void StopSim() {
    if (!sim) return;
    sim->Signal(SIGTERM);
    sim->Wait();
    sim.reset();
  }

  void OpenWindow(const TdPortSetup& preset = {}) {
    TdPortSetup setup = preset;
    setup.tdLine.strPort = std::to_string(kCom);
    // 1 s, unless the test asks for a time-out of its own.
    if (preset.tdTarget.u8TimeOut == TdPortSetup{}.tdTarget.u8TimeOut) setup.tdTarget.u8TimeOut = 1;
    window = std::make_unique<TStudioMainWindow>(setup, TdTransferPresets{});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    page = window->pGetValuesPage();
    window->pGetPages()->setCurrentWidget(page);
  }

  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kLimitMs); }

  /// Waits for the page's next task to be shown; false on a hang.
  bool WaitForTask(QSignalSpy& shown) {
    return WaitFor([&] { return shown.count() > 0; });
  }

  /// Connects with a read that stays under way: 3.2 is read element by element after
  /// everything else, and the answers from its first request on are held until the
  /// simulator gets SIGUSR1. Returns once the simulator says the request is held; `shown`
  /// (made here) counts the page's tasks shown from the connect on.
  void ConnectWithAReadHeld(std::unique_ptr<QSignalSpy>& shown) {
    StartSim({"--hold-request", "3.2=1"});
    TdPortSetup slow;
    slow.tdTarget.u8TimeOut = 30;
    OpenWindow(slow);
    ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));
    shown = std::make_unique<QSignalSpy>(page, &TStudioValuesPage::taskShown);
    window->vConnectPort();
    // The read begins once the window has heard of the open port; then the line thread
    // runs it while this thread waits for the simulator's word.
    ASSERT_TRUE(WaitFor([&] { return page->bIsBusy(); }));
    const std::string held = sim->ReadLine(std::chrono::seconds(60));
    ASSERT_EQ(held.rfind("HELD 3.2", 0), 0u) << held;
  }

  /// Connects; the page reads every value on its own. The read's message.
  QString ConnectAndRead() {
    QSignalSpy shown(page, &TStudioValuesPage::taskShown);
    window->vConnectPort();
    EXPECT_TRUE(WaitForTask(shown)) << page->strGetMessage().toStdString();
    return page->strGetMessage();
  }
  void Disconnect() {
    window->vDisconnectPort();
    ASSERT_TRUE(WaitFor(
        [&] { return window->pGetConnectAction()->isEnabled() && !window->pGetDisconnectAction()->isEnabled(); }));
  }

  QModelIndex ViewIndex(const QString& id, int column = TValueTableModel::colVALUE) {
    return page->rGetProxy().mapFromSource(page->rGetModel().indexOfId(id, column));
  }
  std::string Shown(const QString& id, int column) { return ViewIndex(id, column).data().toString().toStdString(); }

  /// Opens the editor of `index` in the view, lets `edit` work on it and presses Return.
  template <typename Editor>
  void EditWith(const QModelIndex& index, const std::function<void(Editor*)>& edit) {
    QTreeView* view = page->pGetView();
    // An element's editor opens in its value's expanded rows, as a user opens it.
    if (index.parent().isValid()) view->expand(index.parent().siblingAtColumn(0));
    QCoreApplication::processEvents();
    view->scrollTo(index);
    view->setCurrentIndex(index);
    view->edit(index);
    auto* editor = qobject_cast<Editor*>(view->indexWidget(index));
    ASSERT_NE(editor, nullptr) << "no editor of the expected kind for " << index.data().toString().toStdString();
    edit(editor);
    // Return commits the entry and closes the editor on the next turn of the event loop.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return view->indexWidget(index) == nullptr; }));
  }

  /// The device's values as the values tool reads them: id -> VALUE [elements].
  std::map<String, String> DeviceValues() {
    const String file = (folder.dir / ("device-" + std::to_string(++reads) + ".xml")).string();
    ChildProcess tool({velor_test::BinDir() + "/velor-nms-values", "comport=" + std::to_string(kCom), "timeout=1",
                       "nms_file=" + definitions, "action=read", "value_file=" + file},
                      {{"VELOR_NMS_PORT_DIR", (folder.dir / "ports").string()}});
    EXPECT_TRUE(tool.bStarted());
    EXPECT_EQ(tool.Wait(), 0) << tool.Stderr();
    return FileValues(file);
  }
  void ToolWrite(const String& file) {
    ChildProcess tool({velor_test::BinDir() + "/velor-nms-values", "comport=" + std::to_string(kCom), "timeout=1",
                       "nms_file=" + definitions, "action=write", "value_file=" + file},
                      {{"VELOR_NMS_PORT_DIR", (folder.dir / "ports").string()}});
    EXPECT_TRUE(tool.bStarted());
    EXPECT_EQ(tool.Wait(), 0) << tool.Stderr();
  }

  static String Replace(String text, const String& from, const String& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, String::npos) << from;
    if (at != String::npos) text.replace(at, from.size(), to);
    return text;
  }

  velor_test::StudioTestFolder folder;
  String definitions = folder.Path("VelorNMS.ID");
  int reads = 0;
  std::unique_ptr<ChildProcess> sim;
  std::unique_ptr<TStudioMainWindow> window;
  TStudioValuesPage* page = nullptr;
};

TEST_F(StudioValuesTest, ReadEditWriteBackUpAndRestoreKeepTheDeviceAndTheTableTrue) {
  StartSim();
  OpenWindow();
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions))) << page->strGetMessage().toStdString();
  const QString read = ConnectAndRead();
  EXPECT_TRUE(read.startsWith("Read 8 of 8 values")) << read.toStdString();

  // Every value with its definition's words: a choice by name, numbers, texts, arrays.
  EXPECT_EQ(Shown("2.7", TValueTableModel::colVALUE), "4FSK");
  EXPECT_EQ(Shown("2.1", TValueTableModel::colVALUE), "5");
  EXPECT_EQ(Shown("2.1", TValueTableModel::colTYPE), "UINT16, 0 to 65535");
  EXPECT_EQ(Shown("2.2", TValueTableModel::colVALUE), "\"VELOR-SIM\"");
  EXPECT_EQ(Shown("2.6", TValueTableModel::colSTATE), "not readable");
  EXPECT_EQ(Shown("2.4", TValueTableModel::colSTATE), "not writable");
  EXPECT_EQ(page->rGetProxy().rowCount(ViewIndex("3.1", 0)), 3);
  EXPECT_EQ(page->rGetProxy().rowCount(ViewIndex("3.2", 0)), 151);
  EXPECT_FALSE(ViewIndex("2.4").flags() & Qt::ItemIsEditable) << "a value nobody may write has no editor";
  // Whatever column a row is entered by, the keyboard's place is its value: F2 edits it.
  page->pGetView()->setCurrentIndex(ViewIndex("2.1", TValueTableModel::colID));
  EXPECT_EQ(page->pGetView()->currentIndex().column(), TValueTableModel::colVALUE);

  // Edited through the editors of their types.
  EditWith<QComboBox>(ViewIndex("2.7"), [](QComboBox* box) {
    ASSERT_EQ(box->count(), 3);
    box->setCurrentIndex(box->findText("8FSK"));
  });
  EditWith<QSpinBox>(ViewIndex("2.1"), [](QSpinBox* spin) {
    EXPECT_EQ(spin->maximum(), 65535);
    spin->setValue(12);
  });
  const QModelIndex element = page->rGetProxy().index(1, TValueTableModel::colVALUE, ViewIndex("3.1", 0));
  EditWith<QLineEdit>(element, [](QLineEdit* edit) {
    edit->selectAll();
    QTest::keyClicks(edit, "AA BB");
  });
  // A text its type refuses is shown refused and never sent.
  EXPECT_FALSE(page->rGetModel().setData(page->rGetModel().indexOfId("2.3", TValueTableModel::colVALUE), "300"));
  EXPECT_EQ(Shown("2.3", TValueTableModel::colSTATE), "refused: 300 is outside 0 to 255");
  EXPECT_EQ(page->rGetModel().i32ChangedCount(), 3)
      << Shown("2.7", TValueTableModel::colSTATE) << " / " << Shown("2.1", TValueTableModel::colSTATE) << " / "
      << Shown("3.1", TValueTableModel::colSTATE);
  EXPECT_EQ(Shown("2.7", TValueTableModel::colSTATE), "changed here");

  QSignalSpy shown(page, &TStudioValuesPage::taskShown);
  QTest::mouseClick(page->findChild<QPushButton*>("writeValues"), Qt::LeftButton);
  ASSERT_TRUE(WaitForTask(shown));
  EXPECT_TRUE(page->strGetMessage().startsWith("Wrote 3 of 3 values")) << page->strGetMessage().toStdString();
  for (const char* id : {"2.7", "2.1", "3.1"}) EXPECT_EQ(Shown(id, TValueTableModel::colSTATE), "written") << id;
  EXPECT_EQ(Shown("2.7", TValueTableModel::colDEVICE), "8FSK");
  EXPECT_EQ(page->rGetModel().i32ChangedCount(), 0);

  // Back up what the device holds now.
  const String backup = (folder.dir / "backup.xml").string();
  page->vBackUpTo(QString::fromStdString(backup));
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 1; }));
  EXPECT_TRUE(page->strGetMessage().contains("Saved 8 values to")) << page->strGetMessage().toStdString();
  Disconnect();

  // The device holds exactly the new values, and the studio's backup is the tool's format.
  const std::map<String, String> after_write = DeviceValues();
  EXPECT_EQ(after_write, FileValues(backup));
  EXPECT_EQ(after_write.at("2.7"), "\\02");
  EXPECT_EQ(after_write.at("2.1"), "\\00\\0C");
  EXPECT_NE(after_write.at("3.1").find("\\AA\\BB,"), String::npos) << after_write.at("3.1");
  EXPECT_EQ(after_write.at("2.3"), "\\1E") << "the refused entry was never sent";

  // The device is changed by the values tool; the studio restores the backup.
  const String changed = (folder.dir / "changed.xml").string();
  WriteFileBytes(changed, Replace(Replace(ReadFileBytes(backup), "<VALUE>\\00\\0C</VALUE>", "<VALUE>\\00\\63</VALUE>"),
                                  "<ITEM>\\AA\\BB</ITEM>", "<ITEM>\\01\\02</ITEM>"));
  ToolWrite(changed);
  ASSERT_NE(DeviceValues(), after_write);

  ConnectAndRead();
  EXPECT_EQ(Shown("2.1", TValueTableModel::colVALUE), "99");
  QSignalSpy plans(page, &TStudioValuesPage::restorePlanShown);
  page->vRestoreFrom(QString::fromStdString(backup));
  ASSERT_TRUE(WaitFor([&] { return plans.count() > 0; })) << page->strGetMessage().toStdString();
  auto* dialog = plans.takeFirst().at(0).value<TRestorePlanDialog*>();
  ASSERT_NE(dialog, nullptr);
  const QString plan = dialog->findChild<QPlainTextEdit*>("restorePlan")->toPlainText();
  EXPECT_TRUE(plan.contains("2.1 Radio channel: 99 → 12")) << plan.toStdString();
  EXPECT_TRUE(plan.contains("element 2: 01 02 → AA BB")) << plan.toStdString();
  EXPECT_FALSE(plan.contains("2.7")) << "unchanged values are not written";
  const int before = static_cast<int>(shown.count());
  QTest::mouseClick(dialog->pGetWriteButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return shown.count() > before; })) << page->strGetMessage().toStdString();
  EXPECT_TRUE(page->strGetMessage().contains("2 written, 5 unchanged, 1 skipped, 0 failed"))
      << page->strGetMessage().toStdString();
  EXPECT_EQ(Shown("2.1", TValueTableModel::colSTATE), "written");
  Disconnect();
  EXPECT_EQ(DeviceValues(), after_write);
}

TEST_F(StudioValuesTest, AReadCutShortKeepsTheOldBackupAndSaysWhy) {
  StartSim({"--silent", "3.2"});
  OpenWindow();
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));
  ConnectAndRead();
  const String backup = (folder.dir / "backup.xml").string();
  WriteFileBytes(backup, "the old backup");
  QSignalSpy shown(page, &TStudioValuesPage::taskShown);
  page->vBackUpTo(QString::fromStdString(backup));
  ASSERT_TRUE(WaitForTask(shown));
  const QString message = page->strGetMessage();
  EXPECT_TRUE(message.contains("The elements of IP routes (3.2) were not read")) << message.toStdString();
  EXPECT_TRUE(message.contains("The backup is incomplete")) << message.toStdString();
  EXPECT_TRUE(message.contains("was not written")) << message.toStdString();
  EXPECT_EQ(ReadFileBytes(backup), "the old backup");
  // What was read went beside it, as the values tool puts it: every value but 3.2.
  EXPECT_TRUE(message.contains("what was read (7 of 8 values) is in '" + QString::fromStdString(backup) + ".partial'"))
      << message.toStdString();
  const std::map<String, String> partial = FileValues(backup + ".partial");
  EXPECT_EQ(partial.count("2.1"), 1u);
  EXPECT_EQ(partial.count("2.7"), 1u);
}

TEST_F(StudioValuesTest, ARefusedWriteShowsTheDevicesErrorTextAndKeepsTheChange) {
  StartSim({"--error", "2.3=4"});
  OpenWindow();
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));
  ConnectAndRead();
  ASSERT_TRUE(page->rGetModel().setData(page->rGetModel().indexOfId("2.3", TValueTableModel::colVALUE), "40"));
  QSignalSpy shown(page, &TStudioValuesPage::taskShown);
  page->vWriteChanged();
  ASSERT_TRUE(WaitForTask(shown));
  EXPECT_EQ(Shown("2.3", TValueTableModel::colSTATE), "failed: Invalid value") << page->strGetMessage().toStdString();
  EXPECT_EQ(page->rGetModel().i32ChangedCount(), 1) << "the change stays to be written again";
}

TEST_F(StudioValuesTest, ARemoteModemIsReadAndWrittenAtTheSetUpsAddressAndSubUnit) {
  StartSim();
  TdPortSetup remote;
  remote.tdTarget.u16DestinationAddress = 0x123;
  remote.tdTarget.u8SubUnit = 2;
  OpenWindow(remote);
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));
  const QString read = ConnectAndRead();
  EXPECT_TRUE(read.startsWith("Read 8 of 8 values")) << read.toStdString();
  ASSERT_TRUE(page->rGetModel().setData(page->rGetModel().indexOfId("2.3", TValueTableModel::colVALUE), "40"));
  QSignalSpy shown(page, &TStudioValuesPage::taskShown);
  page->vWriteChanged();
  ASSERT_TRUE(WaitForTask(shown));
  EXPECT_EQ(Shown("2.3", TValueTableModel::colSTATE), "written");
  StopSim();
  // Every request went to the sub-unit and address of the set-up: DestAddr 0x2123, from 1.
  const String frames = ReadFileBytes((folder.dir / "frames.txt").string());
  std::size_t requests = 0;
  std::size_t elsewhere = 0;
  for (std::size_t at = frames.find("RX: "); at != String::npos; at = frames.find("RX: ", at + 1)) {
    // "RX: " then start byte, length, 3 header bytes; three characters a byte.
    const String destination = frames.substr(at + 4 + 3 * 6, 6);
    ++requests;
    if (destination != "\\21\\23") ++elsewhere;
  }
  EXPECT_GT(requests, 20u);
  EXPECT_EQ(elsewhere, 0u) << frames.substr(0, 2000);
}

TEST_F(StudioValuesTest, AnIdTheDefinitionsDoNotKnowIsListedWithItsBytesAndNoEditor) {
  StartSim();
  OpenWindow();
  // The definitions without 2.3: the device still lists it.
  String text = ReadFileBytes(definitions);
  const auto id = text.find("<NMS_ID>2.3</NMS_ID>");
  ASSERT_NE(id, String::npos);
  const auto begin = text.rfind("<NMS_ID>", id - 1);
  const auto end = text.find("</NMS_ID>", text.find("</STATIC_CHOISES>", id)) + 9;
  text.erase(begin, end - begin);
  const String fewer = (folder.dir / "fewer.ID").string();
  WriteFileBytes(fewer, text);
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(fewer))) << page->strGetMessage().toStdString();
  const QString read = ConnectAndRead();
  EXPECT_EQ(Shown("2.3", TValueTableModel::colDESCRIPTION), "Unsupported NMS ID") << read.toStdString();
  EXPECT_EQ(Shown("2.3", TValueTableModel::colVALUE), "1E");
  EXPECT_FALSE(ViewIndex("2.3").flags() & Qt::ItemIsEditable);
}

TEST_F(StudioValuesTest, CancelEndsAReadAtOnceAndTheLineServesTheNextOne) {
  std::unique_ptr<QSignalSpy> spy;
  ConnectWithAReadHeld(spy);
  ASSERT_TRUE(spy);
  QSignalSpy& shown = *spy;
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitForTask(shown));
  EXPECT_TRUE(page->strGetMessage().startsWith("The read was cancelled")) << page->strGetMessage().toStdString();
  // The line is opened afresh and reads the next time.
  sim->Signal(SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return page->findChild<QPushButton*>("readValues")->isEnabled(); }));
  page->vRead();
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 1; }));
  EXPECT_TRUE(page->strGetMessage().startsWith("Read 8 of 8 values")) << page->strGetMessage().toStdString();
}

TEST_F(StudioValuesTest, ASendRightAfterConnectStartsAtOnceAndTheValuesAreReadOnceTheirPageIsOpen) {
  StartSim();
  OpenWindow();
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));
  // On the transfer page: connect and send straight away, as a field engineer does.
  window->pGetPages()->setCurrentIndex(0);
  const String file = folder.Path("fw.bin");
  WriteFileBytes(file, String(5000, 'x'));
  window->vSetLocalFile(QString::fromStdString(file));
  window->vConnectPort();
  ASSERT_TRUE(WaitFor([&] { return window->pGetDisconnectAction()->isEnabled(); }));
  ASSERT_TRUE(window->pGetSendAction()->isEnabled()) << window->pGetTaskStatus()->strGetText().toStdString();
  window->pGetSendAction()->trigger();
  ASSERT_TRUE(window->rGetLink().bIsTransferRunning());
  EXPECT_TRUE(window->pGetTaskStatus()->strGetText().startsWith("Sending fw.bin"))
      << window->pGetTaskStatus()->strGetText().toStdString();

  // The values page opened while the file goes waits for the line; it reads when the
  // transfer is over, not before.
  QSignalSpy busy(page, &TStudioValuesPage::busyChanged);
  int busyAtTheEnd = -1;
  int exitCode = -1;
  QObject::connect(window.get(), &TStudioMainWindow::transferShown, page, [&](int code) {
    exitCode = code;
    busyAtTheEnd = static_cast<int>(busy.count());
  });
  window->pGetPages()->setCurrentWidget(page);
  QSignalSpy shown(page, &TStudioValuesPage::taskShown);
  ASSERT_TRUE(WaitForTask(shown)) << page->strGetMessage().toStdString();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(busyAtTheEnd, 0) << "no read began while the file was sent";
  EXPECT_TRUE(page->strGetMessage().startsWith("Read 8 of 8 values")) << page->strGetMessage().toStdString();
  EXPECT_FALSE(window->pGetTaskStatus()->isVisible()) << "the line is idle";
}

TEST_F(StudioValuesTest, TheStatusLineNamesTheReadUnderWayOnEveryPageAndCancelsIt) {
  std::unique_ptr<QSignalSpy> spy;
  ConnectWithAReadHeld(spy);
  ASSERT_TRUE(spy);
  QSignalSpy& shown = *spy;
  TStudioTaskStatus* status = window->pGetTaskStatus();
  auto* cancel = status->findChild<QPushButton*>("taskStatusCancel");
  ASSERT_NE(cancel, nullptr);
  for (int at : {0, 2, 3}) {
    window->pGetPages()->setCurrentIndex(at);
    // The task's name, and where it is once the first progress came.
    ASSERT_TRUE(WaitFor([&] { return status->strGetText().contains(" — "); })) << status->strGetText().toStdString();
    EXPECT_TRUE(status->isVisible()) << window->pGetPages()->tabText(at).toStdString();
    EXPECT_TRUE(status->strGetText().startsWith("Reading the device's values")) << status->strGetText().toStdString();
    EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
    // A screen reader reads the line itself, not the name of its kind.
    auto* line = status->findChild<QLabel*>("taskStatusText");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), status->strGetText());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Description), "Task under way");
  }
  EXPECT_FALSE(window->pGetSendAction()->isEnabled()) << "one task at a time on the line";
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(WaitForTask(shown));
  EXPECT_TRUE(page->strGetMessage().startsWith("The read was cancelled")) << page->strGetMessage().toStdString();
  EXPECT_FALSE(status->isVisible());
  sim->Signal(SIGUSR1);
}

TEST_F(StudioValuesTest, ADefinitionFileThatDoesNotLoadIsNamedAndTheTableStays) {
  StartSim();
  OpenWindow();
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));
  const int shown = page->rGetModel().i32ValueCount();
  const String broken = (folder.dir / "broken.ID").string();
  WriteFileBytes(broken, "<NMS_ID_LIST><NMS_ID>");
  EXPECT_FALSE(page->bOpenDefinitions(QString::fromStdString(broken)));
  EXPECT_TRUE(page->strGetMessage().contains("broken.ID' is no valid NMS ID definition file"))
      << page->strGetMessage().toStdString();
  EXPECT_EQ(page->rGetModel().i32ValueCount(), shown);
  EXPECT_EQ(page->strGetDefinitions().toStdString(), fs::path(definitions).string());

  // The same definitions in the protected container, as the values tool packs them.
  const String packed = folder.Path("packed.ID");
  ChildProcess pack(
      {velor_test::BinDir() + "/velor-nms-values", "action=pack", "nms_file=" + definitions, "out_file=" + packed});
  ASSERT_EQ(pack.Wait(), 0) << pack.Stderr();
  ASSERT_NE(ReadFileBytes(packed), ReadFileBytes(definitions));
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(packed))) << page->strGetMessage().toStdString();
  EXPECT_EQ(page->rGetModel().i32ValueCount(), shown);
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));

  // The last file that loaded opens again with the next window.
  window.reset();
  OpenWindow();
  EXPECT_EQ(page->strGetDefinitions().toStdString(), definitions);
  EXPECT_EQ(page->rGetModel().i32ValueCount(), shown);
}

}  // namespace
