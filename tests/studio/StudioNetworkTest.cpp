// The network page of the real main window against the real velor-nms-sim with remote
// stations: the check marks the answering stations with their answer time and the absent one
// with its reason, and the selected station is where the values page sends its requests.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "base/VelorBase.h"
#include "gui/TDrawingPanel.h"
#include "studio/StudioTestSupport.h"
#include "studio/network/TStudioNetworkPage.h"
#include "studio/values/TStudioValuesPage.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/ChildProcess.h"

using velor_test::ChildProcess;

namespace {

// The time limit is generous for a real simulator process. The COM number is given both to the
// simulator and as the window's port.
constexpr int kLimitMs = 60000;
constexpr int kCom = 3;

class StudioNetworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The simulator serves its built-in values, writes the matching definitions file and leaves
    // station 300 without an answer. It must print a line starting with "READY " before the window
    // connects.
    sim = folder.StartSim(kCom, {"--values", "builtin", "--write-definitions", definitions, "--absent-stations", "300"},
                          true);
    ASSERT_TRUE(sim->bStarted());
    ASSERT_EQ(sim->ReadLine().rfind("READY ", 0), 0u);

    TdPortSetup setup;
    setup.tdLine.strPort = std::to_string(kCom);
    // A one-second time-out makes the absent station fail quickly; the reason text expected in the
    // check test ("within 1 s") depends on it.
    setup.tdTarget.u8TimeOut = 1;
    window = std::make_unique<TStudioMainWindow>(setup, TdTransferPresets{});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    network = window->pGetNetworkPage();
    window->pGetPages()->setCurrentWidget(network);
  }
  void TearDown() override {
    // The window goes first, then the simulator is stopped and reaped; sim is null here when
    // Destinations already stopped it.
    window.reset();
    if (sim) {
      sim->Signal(SIGTERM);
      sim->Wait();
    }
  }
  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kLimitMs); }

  std::uint32_t Add(TdStationKind kind, const char* label, std::uint16_t address, std::uint8_t subUnit, int x) {
    TdStation station;
    station.kind = kind;
    station.strLabel = label;
    station.u16Address = address;
    station.u8SubUnit = subUnit;
    station.iX = x;
    return network->pGetPanel()->u32AddStation(station);
  }
  // The id must belong to a station in the drawing, because the result of the lookup is used
  // without a check.
  const TdStation& Station(std::uint32_t id) { return *network->pGetPanel()->drawing().pFindStation(id); }

  /// The destination addresses (with the sub-unit bits) of the requests the simulator saw.
  std::set<std::string> Destinations() {
    // The simulator is stopped and reaped before frames.txt is read, and sim is left null so
    // TearDown skips it.
    sim->Signal(SIGTERM);
    sim->Wait();
    sim.reset();
    const String frames = ReadFileBytes(folder.Path("frames.txt"));
    std::set<std::string> seen;
    // After each "RX: ", three 6-character fields are skipped (4 + 3 * 6) and the next 6
    // characters are taken as the destination, e.g. "\20\11".
    for (std::size_t at = frames.find("RX: "); at != String::npos; at = frames.find("RX: ", at + 1))
      seen.insert(frames.substr(at + 4 + 3 * 6, 6));
    return seen;
  }

  velor_test::StudioTestFolder folder;
  // The definitions path is built from folder, which is declared above it and so is built first;
  // SetUp passes this path to the simulator.
  String definitions = folder.Path("VelorNMS.ID");
  std::unique_ptr<ChildProcess> sim;
  std::unique_ptr<TStudioMainWindow> window;
  TStudioNetworkPage* network = nullptr;
};

// A local modem, two remote modems and a host, with both remotes linked to the local modem; the
// check may only start once the line is open.
TEST_F(StudioNetworkTest, CheckStationsMarksTheAnsweringOnesAndTheSilentOneWithItsReason) {
  const auto local = Add(TdStationKind::skLOCAL_MODEM, "Office", 0, 0, 0);
  const auto mast = Add(TdStationKind::skREMOTE_MODEM, "Mast 17", 17, 0, 200);
  const auto absent = Add(TdStationKind::skREMOTE_MODEM, "Mast 300", 300, 0, 400);
  const auto host = Add(TdStationKind::skHOST, "Laptop", 0, 0, -200);
  ASSERT_TRUE(network->pGetPanel()->bLinkStations(local, mast));
  ASSERT_TRUE(network->pGetPanel()->bLinkStations(local, absent));

  auto* check = network->findChild<QPushButton*>("checkStations");
  EXPECT_FALSE(check->isEnabled()) << "no line, no check";
  window->vConnectPort();
  ASSERT_TRUE(WaitFor([&] { return check->isEnabled(); }));
  QSignalSpy shown(network, &TStudioNetworkPage::checkShown);
  QTest::mouseClick(check, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
  // The signal's first argument tells whether the check was cancelled; false means it ran to the
  // end.
  EXPECT_FALSE(shown.takeFirst().at(0).toBool()) << "not cancelled";

  EXPECT_EQ(Station(local).checkState, TdCheckState::csREACHABLE) << Station(local).strCheckText;
  EXPECT_EQ(Station(mast).checkState, TdCheckState::csREACHABLE) << Station(mast).strCheckText;
  // A reachable remote's text holds its answer time and the largest block size it reported, 249
  // bytes.
  EXPECT_NE(Station(mast).strCheckText.find(" ms: largest block size 249 bytes"), std::string::npos)
      << Station(mast).strCheckText;
  EXPECT_EQ(Station(absent).checkState, TdCheckState::csUNREACHABLE);
  EXPECT_NE(Station(absent).strCheckText.find("sent the question on; the station at address 300, sub-unit 0 did "
                                              "not answer within 1 s"),
            std::string::npos)
      << Station(absent).strCheckText;
  // The host is not asked, so its state stays unknown; the count in the message below counts only
  // the three modems.
  EXPECT_EQ(Station(host).checkState, TdCheckState::csUNKNOWN) << "a host is no NMS device";
  EXPECT_EQ(network->strGetMessage().toStdString(), "2 reachable, 1 not reachable");

  // The marks are kept with the drawing.
  TNetworkDrawing kept;
  TdDrawingError error;
  // The drawing is reloaded from its file and must equal the one in memory, check states included.
  ASSERT_TRUE(kept.bLoadFromFile(network->strGetFile().toStdString(), error)) << error.strMessage();
  EXPECT_EQ(kept, network->pGetPanel()->drawing());
}

TEST_F(StudioNetworkTest, CancelStopsTheCheckAndLeavesTheRestUnasked) {
  const auto absent = Add(TdStationKind::skREMOTE_MODEM, "Mast 300", 300, 0, 0);
  const auto after = Add(TdStationKind::skREMOTE_MODEM, "Mast 17", 17, 0, 200);
  TdPortSetup slow;
  slow.tdLine.strPort = std::to_string(kCom);
  // A 60-second time-out keeps the question to the absent station 300 waiting, so Cancel comes
  // while that station's check is still open.
  slow.tdTarget.u8TimeOut = 60;
  window.reset();
  window = std::make_unique<TStudioMainWindow>(slow, TdTransferPresets{});
  window->show();
  network = window->pGetNetworkPage();
  window->pGetPages()->setCurrentWidget(network);
  // The new window must show the stations added under the old one, so the drawing outlives the
  // window.
  ASSERT_EQ(network->pGetPanel()->drawing().stations().size(), 2u) << "the drawing was kept";
  auto* check = network->findChild<QPushButton*>("checkStations");
  window->vConnectPort();
  ASSERT_TRUE(WaitFor([&] { return check->isEnabled(); }));
  QSignalSpy shown(network, &TStudioNetworkPage::checkShown);
  QTest::mouseClick(check, Qt::LeftButton);
  // The first station's question is out; its answer would take a minute.
  ASSERT_TRUE(WaitFor([&] { return window->pGetCancelAction()->isEnabled(); }));
  window->pGetCancelAction()->trigger();
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
  EXPECT_TRUE(shown.takeFirst().at(0).toBool()) << "cancelled";
  // The cancelled station stays unknown; the station after it, never asked, gets the reason "not
  // checked".
  EXPECT_EQ(Station(absent).checkState, TdCheckState::csUNKNOWN);
  EXPECT_EQ(Station(after).checkState, TdCheckState::csUNKNOWN);
  EXPECT_EQ(Station(after).strCheckText, "not checked: the check was cancelled");
  EXPECT_TRUE(network->strGetMessage().endsWith("(cancelled)")) << network->strGetMessage().toStdString();
  // The line is opened afresh and serves the next check.
  ASSERT_TRUE(WaitFor([&] { return check->isEnabled(); }));
}

TEST_F(StudioNetworkTest, TheSelectedStationIsWhereTheValuesPageReads) {
  // Sub-unit 2 and address 17: selecting this station must send the values page's requests here,
  // not to the address in the port settings.
  const auto mast = Add(TdStationKind::skREMOTE_MODEM, "Mast 17", 17, 2, 0);
  network->pGetPanel()->vSelectStation(mast);
  ASSERT_TRUE(network->tdGetDestination().has_value());
  TStudioValuesPage* values = window->pGetValuesPage();
  ASSERT_TRUE(values->bOpenDefinitions(QString::fromStdString(definitions)));
  QSignalSpy shown(values, &TStudioValuesPage::taskShown);
  window->vConnectPort();
  ASSERT_TRUE(WaitFor([&] { return window->pGetDisconnectAction()->isEnabled(); }));
  // The values are read once their page is opened.
  window->pGetPages()->setCurrentWidget(values);
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
  EXPECT_TRUE(values->strGetMessage().startsWith("Read 8 of 8 values")) << values->strGetMessage().toStdString();
  // The line is closed before Destinations stops the simulator and reads its log.
  window->vDisconnectPort();
  // DestAddr 0x2011: sub-unit 2, address 17; nothing went to the port settings' address.
  EXPECT_EQ(Destinations(), std::set<std::string>{"\\20\\11"});
}

}  // namespace
