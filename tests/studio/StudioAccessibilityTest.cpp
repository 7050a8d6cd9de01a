// What a screen reader gets from the real main window against the real velor-nms-sim: the
// state lines of every page read as they show (their kind as the description) and announce
// each change, the station marks of the network drawing as a list with their state, the
// values table's state column as it shows; and, at the smallest window the studio is made
// for, a large transfer leaves every line of every page readable.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "base/VelorBase.h"
#include "gui/TBlockMapView.h"
#include "gui/TDrawingPanel.h"
#include "gui/TStationList.h"
#include "nms/core/TNmsTransferProgress.h"
#include "studio/StudioTestSupport.h"
#include "studio/network/TStudioNetworkPage.h"
#include "studio/traffic/TStudioTrafficPage.h"
#include "studio/values/TStudioValuesPage.h"
#include "studio/values/TValueFilterProxy.h"
#include "studio/values/TValueTableModel.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/AccessibilityRecorder.h"
#include "support/ChildProcess.h"
#include "support/TestData.h"

namespace fs = std::filesystem;
using velor_test::ChildProcess;

namespace {

constexpr int kLimitMs = 60000;
constexpr int kCom = 3;

class StudioAccessibilityTest : public ::testing::Test {
protected:
  void TearDown() override {
    window.reset();
    if (sim) {
      sim->Signal(SIGTERM);
      sim->Wait();
    }
  }

  void StartSim(std::vector<std::string> extra) {
    sim = folder.StartSim(kCom, std::move(extra));
    ASSERT_TRUE(sim->bStarted());
    ASSERT_EQ(sim->ReadLine().rfind("READY ", 0), 0u);
  }
  void OpenWindow(const TdTransferPresets& presets = {}) {
    TdPortSetup setup;
    setup.tdLine.strPort = std::to_string(kCom);
    setup.tdTarget.u8TimeOut = 1;
    window = std::make_unique<TStudioMainWindow>(setup, presets);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kLimitMs); }
  void Connect() {
    window->vConnectPort();
    ASSERT_TRUE(WaitFor([&] { return window->pGetDisconnectAction()->isEnabled(); }));
  }
  /// Sends `file` from the transfer page; the tool's exit code.
  int Send(const fs::path& file) {
    window->vSetLocalFile(QString::fromStdString(file.string()));
    QSignalSpy shown(window.get(), &TStudioMainWindow::transferShown);
    window->vSendFile();
    if (!WaitFor([&] { return shown.count() > 0; })) return -1;
    return shown.takeFirst().at(0).toInt();
  }
  QLabel* Label(QWidget* in, const char* name) {
    auto* label = in->findChild<QLabel*>(name);
    EXPECT_NE(label, nullptr) << name;
    return label;
  }

  /// The line reads as it shows, its kind is its description, and its last announcement
  /// was what it shows now.
  void ExpectReadAndAnnounced(QLabel* label, const QString& kind) {
    SCOPED_TRACE(label->objectName().toStdString());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(accessible, nullptr);
    ASSERT_FALSE(label->text().isEmpty());
    EXPECT_EQ(accessible->text(QAccessible::Name), label->text()) << "a screen reader hears the text";
    EXPECT_EQ(accessible->text(QAccessible::Description), kind);
    const QStringList announced = recorder.Names(label);
    ASSERT_FALSE(announced.isEmpty()) << "no NameChanged event";
    EXPECT_EQ(announced.back(), label->text()) << "announced: " << announced.join(" | ").toStdString();
    // The run's record of what a screen reader got, one line per state.
    std::cout << kind.toStdString() << " (" << label->objectName().toStdString() << "): read \""
              << accessible->text(QAccessible::Name).replace('\n', " / ").toStdString()
              << "\"; last event NameChanged \"" << QString(announced.back()).replace('\n', " / ").toStdString()
              << "\"\n";
  }

  velor_test::AccessibilityRecorder recorder;
  velor_test::StudioTestFolder folder;
  std::unique_ptr<ChildProcess> sim;
  std::unique_ptr<TStudioMainWindow> window;
};

TEST_F(StudioAccessibilityTest, TheTransferPagesLinesReadTheResultAsTheToolStatesIt) {
  const fs::path file = folder.dir / "firmware.bin";
  WriteFileBytes(file.string(), velor_test::SourceBytes(3000));
  const struct {
    const char* what;
    std::vector<std::string> sim;
    int exitCode;
    const char* result;    // how the result line begins, and so what is read
    const char* progress;  // the progress details at the end
  } cases[] = {
      {"accepted", {}, 0, "Transferred (exit code 0)", "Finished"},
      {"refused", {"--error", "1.3100=5"}, 4, "ERROR: File transfer failed! (", "Failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartSim(c.sim);
    OpenWindow();
    Connect();
    EXPECT_EQ(Send(file), c.exitCode);
    QLabel* result = Label(window.get(), "resultText");
    EXPECT_TRUE(result->text().startsWith(c.result)) << result->text().toStdString();
    ExpectReadAndAnnounced(result, "Result");
    EXPECT_EQ(Label(window.get(), "progressText")->text(), c.progress);
    ExpectReadAndAnnounced(Label(window.get(), "progressText"), "Progress details");
    QLabel* link = Label(window.get(), "linkText");
    EXPECT_TRUE(link->text().contains(" open")) << link->text().toStdString();
    ExpectReadAndAnnounced(link, "Link state");
    // The traffic page counted the frames of the run on its status line.
    QLabel* traffic = Label(window->pGetTrafficPage(), "trafficStatus");
    ASSERT_TRUE(WaitFor([&] { return !traffic->text().startsWith("0 frames"); })) << traffic->text().toStdString();
    ExpectReadAndAnnounced(traffic, "Capture status");
    TearDown();
    recorder.Clear();
  }
}

TEST_F(StudioAccessibilityTest, TheValuesPagesStatusAndStateColumnReadAsTheyShow) {
  const std::string definitions = folder.Path("VelorNMS.ID");
  StartSim({"--values", "builtin", "--write-definitions", definitions});
  OpenWindow();
  TStudioValuesPage* page = window->pGetValuesPage();
  window->pGetPages()->setCurrentWidget(page);
  ASSERT_TRUE(page->bOpenDefinitions(QString::fromStdString(definitions)));
  QSignalSpy shown(page, &TStudioValuesPage::taskShown);
  Connect();
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
  QLabel* message = Label(page, "valueMessage");
  EXPECT_TRUE(message->text().startsWith("Read ")) << message->text().toStdString();
  ExpectReadAndAnnounced(message, "Values status");

  // The state column: the cell a screen reader reads is the text the column shows.
  QTreeView* view = page->pGetView();
  view->expandAll();
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  int states = 0;
  for (int row = 0; row < table->tableInterface()->rowCount(); ++row) {
    QAccessibleInterface* id = table->tableInterface()->cellAt(row, TValueTableModel::colID);
    QAccessibleInterface* state = table->tableInterface()->cellAt(row, TValueTableModel::colSTATE);
    ASSERT_TRUE(id && state) << row;
    const QModelIndex index = page->rGetProxy().mapFromSource(
        page->rGetModel().indexOfId(id->text(QAccessible::Name), TValueTableModel::colSTATE));
    if (!index.isValid()) continue;  // a group's row
    SCOPED_TRACE(id->text(QAccessible::Name).toStdString());
    EXPECT_EQ(state->text(QAccessible::Name), index.data().toString());
    EXPECT_FALSE(state->text(QAccessible::Name).isEmpty());
    ++states;
  }
  EXPECT_GT(states, 5);
}

TEST_F(StudioAccessibilityTest, TheStationsAndTheirCheckAreReadFromTheListBesideTheDrawing) {
  StartSim({"--absent-stations", "300"});
  OpenWindow();
  TStudioNetworkPage* network = window->pGetNetworkPage();
  window->pGetPages()->setCurrentWidget(network);
  auto add = [&](const char* label, std::uint16_t address, int x) {
    TdStation station;
    station.kind = TdStationKind::skREMOTE_MODEM;
    station.strLabel = label;
    station.u16Address = address;
    station.iX = x;
    return network->pGetPanel()->u32AddStation(station);
  };
  const std::uint32_t mast = add("Mast 17", 17, 0);
  const std::uint32_t absent = add("Mast 300", 300, 200);
  auto* list = network->findChild<TStationList*>("stationList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);

  Connect();
  QSignalSpy shown(network, &TStudioNetworkPage::checkShown);
  network->vCheckStations();
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
  ExpectReadAndAnnounced(Label(network, "networkMessage"), "Network status");
  EXPECT_EQ(Label(network, "networkMessage")->text(), "1 reachable, 1 not reachable");

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Stations");
  ASSERT_NE(accessible->tableInterface(), nullptr);
  const struct {
    std::uint32_t station;
    const char* read;  // the start of the station's state in what its line reads
  } expected[] = {{mast, "Mast 17 — Remote modem, address 17, sub-unit 0; reachable: "},
                  {absent, "Mast 300 — Remote modem, address 300, sub-unit 0; not reachable: "}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.read);
    const int row = list->iRowOf(e.station);
    ASSERT_GE(row, 0);
    QAccessibleInterface* line = accessible->tableInterface()->cellAt(row, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text(QAccessible::Name).startsWith(QString::fromUtf8(e.read)))
        << line->text(QAccessible::Name).toStdString();
    // The check's answer was announced as the line's new name.
    bool announced = false;
    for (const auto& event : recorder.events)
      announced |= event.type == QAccessible::NameChanged && event.name == line->text(QAccessible::Name);
    EXPECT_TRUE(announced);
  }
  // Choosing a line of the list chooses the station, as a click on its icon does.
  list->setCurrentRow(list->iRowOf(absent));
  EXPECT_EQ(network->pGetPanel()->u32GetCurrentStation(), absent);
  ExpectReadAndAnnounced(Label(network, "networkDestination"), "Destination");
}

/// Where a visible widget or label is drawn over another, cut by its parent, or too small
/// for its text; empty when every line is readable.
QStringList Overlaps(QWidget* top) {
  QStringList problems;
  auto name = [](const QWidget* w) {
    return QStringLiteral("%1 '%2'").arg(w->metaObject()->className(), w->objectName());
  };
  for (QWidget* widget : top->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(top) || widget->isWindow()) continue;
    QWidget* parent = widget->parentWidget();
    // A page in a scroll area is larger than its viewport by design: that is the scrolling.
    const bool scrolled = parent && qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
                          static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
    if (parent && !scrolled && !parent->rect().contains(widget->geometry()))
      problems << name(widget) + " is cut by " + name(parent);
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
      const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      if (label->height() < needed || (!label->wordWrap() && label->width() < label->minimumSizeHint().width()))
        problems << name(widget) + " is too small for '" + label->text() + "'";
    }
    // A scroll area's own parts (viewport, scroll bars) are laid out by the area itself, a
    // moment after its content grows (the log pane fills while the test looks): not ours.
    if (!parent || qobject_cast<QAbstractScrollArea*>(parent)) continue;
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (sibling == widget || !sibling->isVisibleTo(top) || sibling->isWindow() || sibling < widget) continue;
      if (widget->geometry().intersects(sibling->geometry())) problems << name(widget) + " overlaps " + name(sibling);
    }
  }
  return problems;
}

TEST_F(StudioAccessibilityTest, ALargeTransferInTheSmallestWindowLeavesEveryLineReadable) {
  // 2000 blocks of 30 bytes, two of them re-sent: four rows of blocks, a legend and the
  // summary of the re-send all on the page.
  const fs::path file = folder.dir / "large.bin";
  WriteFileBytes(file.string(), velor_test::SourceBytes(60000));
  StartSim({"--lose-blocks", "9,1200", "--lose-first-pass"});
  OpenWindow();
  window->resize(800, 600);
  QCoreApplication::processEvents();
  Connect();
  window->findChild<QWidget*>("blockSize")->setProperty("value", 30);
  ASSERT_EQ(Send(file), 0);
  ASSERT_TRUE(WaitFor([&] { return window->size() == QSize(800, 600); }))
      << window->width() << "x" << window->height() << ": the window cannot be as small as 800x600";

  TBlockMapView* map = window->findChild<TBlockMapView*>("blockMap");
  ASSERT_EQ(map->u32GetBlockCount(), 2000u);
  QTabWidget* pages = window->pGetPages();
  for (int page = 0; page < pages->count(); ++page) {
    SCOPED_TRACE(pages->tabText(page).toStdString());
    pages->setCurrentIndex(page);
    QCoreApplication::processEvents();
    const QStringList problems = Overlaps(window.get());
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
  }
  // The map's own rows and legend inside it: nothing of it drawn over the summary below.
  pages->setCurrentIndex(0);
  QCoreApplication::processEvents();
  const QRect last = map->rectBlock(3, 1999);
  EXPECT_TRUE(map->rect().contains(last));
  const QRect swatch = map->rectLegendSwatch(static_cast<std::uint8_t>(TdBlockState::bsFailed));
  EXPECT_TRUE(map->rect().contains(swatch)) << swatch.bottom() << " in a map of height " << map->height();
  EXPECT_GT(swatch.top(), last.bottom());
  EXPECT_EQ(Label(window.get(), "passSummary")->text(), "Re-send 1: 2 listed missing, 2 re-sent");
}

}  // namespace
