// The traffic page of the real main window against the real velor-nms-sim on a
// pseudo-terminal: the frames of a transfer listed and decoded, filtered and saved; a
// composed GETVAL refused while the port is closed, then sent after its confirmation and
// answered; a damaged answer listed and marked. And the list itself: bounded, filtered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "base/VelorBase.h"
#include "comm/TNmsFrameAssembler.h"
#include "studio/StudioTestSupport.h"
#include "studio/traffic/TStudioTrafficPage.h"
#include "studio/traffic/TTrafficComposer.h"
#include "studio/traffic/TTrafficModel.h"
#include "studio/window/TStudioMainWindow.h"
#include "support/ChildProcess.h"
#include "support/TestData.h"

namespace fs = std::filesystem;
using velor_test::Bytes;
using velor_test::ChildProcess;

namespace {

// Every wait in this file gives up after this many milliseconds (60 s) through WaitFor, so a hang
// fails the test instead of blocking it.
constexpr int kLimitMs = 60000;
// The COM number that the simulator serves under the folder's ports directory; the window opens
// the same number, passed as the port string "3".
constexpr int kCom = 3;

/// A GETVAL packet as the communicator builds it: header (FType, ReqID, DestAddr, SrcAddr,
/// TTL), the command and the NMS ID.
String GetvalPacket(Uint16 requestId, Uint16 id, Uint16 destination = 0, Uint16 source = 1) {
  // The bytes in order are FType 0x00, then ReqID, DestAddr and SrcAddr, each high byte first,
  // then TTL 0x00, the command 0x3A and the NMS ID. For example, requestId 7 and id 0x2001 give 00
  // 00 07 00 00 00 01 00 3A 20 01. The tests treat "2.1" as 0x2001 and "1.3103" as 0x1C1F (1 ×
  // 4096 + 3103), so the group sits in the top four bits and the item in the low twelve.
  return Bytes({0x00, static_cast<Uint8>(requestId >> 8), static_cast<Uint8>(requestId),
                static_cast<Uint8>(destination >> 8), static_cast<Uint8>(destination), static_cast<Uint8>(source >> 8),
                static_cast<Uint8>(source), 0x00, 0x3A, static_cast<Uint8>(id >> 8), static_cast<Uint8>(id)});
}

// The one static clock moves 1 ms on each call across the whole process, so every made frame has a
// later time than the one before.
TdTappedFrame Frame(const String& bytes, bool tx, bool crcOk = true) {
  static auto time = std::chrono::steady_clock::now();
  time += std::chrono::milliseconds(1);
  return {time, tx ? TdFrameDirection::fdTX : TdFrameDirection::fdRX, bytes, crcOk};
}

// Each test gets its own folder, with the environment pointing there, and at most one simulator
// child and one main window.
class StudioTrafficTest : public ::testing::Test {
protected:
  // The window goes first so that it lets go of the line; then the simulator is ended with SIGTERM
  // and reaped, so no child outlives the test.
  void TearDown() override {
    window.reset();
    if (sim) {
      sim->Signal(SIGTERM);
      sim->Wait();
      sim.reset();
    }
  }

  void StartSim(std::vector<std::string> extra) {
    // A fixed seed goes ahead of the test's own arguments, so the simulator behaves the same on
    // every run.
    extra.insert(extra.begin(), {"--seed", "1"});
    sim = std::make_unique<ChildProcess>(
        velor_test::SimulatorArgv((dir / "ports").string(), (dir / "store").string(), kCom, extra));
    ASSERT_TRUE(sim->bStarted());
    // The simulator announces itself with a line starting "READY " before anything opens its port;
    // on a mismatch its stderr is printed.
    const std::string ready = sim->ReadLine();
    ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready << sim->Stderr();
  }

  void OpenWindow() {
    TdPortSetup setup;
    // The window talks to the simulator's COM number, with a time-out of 1 from the set-up.
    setup.tdLine.strPort = std::to_string(kCom);
    setup.tdTarget.u8TimeOut = 1;
    window = std::make_unique<TStudioMainWindow>(setup, TdTransferPresets{});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    page = window->pGetTrafficPage();
    ASSERT_NE(page, nullptr);
    // The traffic page is made the current page, as a user would open it.
    window->pGetPages()->setCurrentWidget(page);
  }

  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kLimitMs); }

  void Connect() {
    // Connecting is asynchronous; an enabled Disconnect action is the sign that the port is open.
    window->vConnectPort();
    ASSERT_TRUE(WaitFor([&] { return window->pGetDisconnectAction()->isEnabled(); }));
  }

  /// The listed frames that match.
  std::vector<int> Rows(const std::function<bool(const TdTrafficRow&)>& match) {
    std::vector<int> rows;
    // This walks the source model, not the proxy, so the returned numbers are source rows whatever
    // filter is set.
    for (int row = 0; row < page->rGetModel().rowCount(); ++row)
      if (match(page->rGetModel().rGetRow(row))) rows.push_back(row);
    return rows;
  }

  /// Selects the listed frame `row` as a click would.
  void Select(int row) {
    // The proxy index is invalid when the current filter hides the row, and the assertion reports
    // that case.
    const QModelIndex index = page->rGetProxy().mapFromSource(page->rGetModel().index(row, 0));
    ASSERT_TRUE(index.isValid()) << "the frame is filtered out";
    page->pGetView()->setCurrentIndex(index);
  }

  /// The decode tree's item at a path of field names, or null.
  QTreeWidgetItem* TreeItem(const QStringList& path) {
    QTreeWidget* tree = page->pGetDecodeTree();
    QTreeWidgetItem* found = nullptr;
    // The walk goes one path step at a time: the first name is matched among the top-level items,
    // each later name among the children of the previous match, taking the first item whose column
    // 0 text equals it. Any step that misses gives null.
    for (const QString& name : path) {
      QTreeWidgetItem* next = nullptr;
      const int count = found ? found->childCount() : tree->topLevelItemCount();
      for (int i = 0; i < count && !next; ++i) {
        QTreeWidgetItem* item = found ? found->child(i) : tree->topLevelItem(i);
        if (item->text(0) == name) next = item;
      }
      if (!next) return nullptr;
      found = next;
    }
    return found;
  }

  /// Fills the composer, presses Send… and answers the confirmation (which must show the
  /// frame's bytes).
  void ComposeAndSend(const QString& id) {
    TTrafficComposer* composer = page->pOpenComposer();
    ASSERT_NE(composer, nullptr);
    // The composer's current fields are the starting point, and only the NMS ID is replaced.
    TdComposedFields fields = composer->tdGetFields();
    fields.strNmsId = id;
    composer->vSetFields(fields);
    // An empty frame means the fields built nothing; the composer's error says why.
    ASSERT_FALSE(composer->strGetFrame().empty()) << composer->strGetError().toStdString();
    QTest::mouseClick(composer->pGetSendButton(), Qt::LeftButton);
    QMessageBox* confirm = nullptr;
    // The confirmation box is found by its object name, once the click has made it.
    ASSERT_TRUE(WaitFor([&] { return (confirm = composer->findChild<QMessageBox*>("composerConfirm")) != nullptr; }));
    String shown;
    // The informative text is split on whitespace and each hex word becomes one byte, so the
    // rebuilt string can be compared byte for byte with the frame.
    for (const QString& word : confirm->informativeText().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
      shown += static_cast<char>(word.toUInt(nullptr, 16));
    EXPECT_EQ(HexEscape(shown), HexEscape(composer->strGetFrame())) << "the confirmation shows the frame";
    // Yes confirms, and the frame is sent.
    QTest::mouseClick(confirm->button(QMessageBox::Yes), Qt::LeftButton);
  }

  velor_test::StudioTestFolder folder;
  const fs::path& dir = folder.dir;
  std::unique_ptr<ChildProcess> sim;
  std::unique_ptr<TStudioMainWindow> window;
  TStudioTrafficPage* page = nullptr;
};

TEST_F(StudioTrafficTest, TheFramesOfATransferAreListedDecodedFilteredAndSaved) {
  StartSim({});
  OpenWindow();
  Connect();
  const fs::path file = dir / "small.bin";
  // A 600-byte source file is sent as a transfer over the simulator.
  WriteFileBytes(file.string(), velor_test::SourceBytes(600));
  QSignalSpy shown(window.get(), &TStudioMainWindow::transferShown);
  window->vSetLocalFile(QString::fromStdString(file.string()));
  window->vSendFile();
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
  // The first argument of transferShown is the transfer's exit code; 0 means it ended well.
  ASSERT_EQ(shown.takeFirst().at(0).toInt(), 0);
  // The frames are listed once the pace of the list has let them in.
  ASSERT_TRUE(WaitFor([&] {
    return !Rows([](const TdTrafficRow& r) { return !r.bTx && r.strCommand == "VALUE"; }).empty() &&
           !Rows([](const TdTrafficRow& r) { return r.bTx && r.strNmsId == "1.3105"; }).empty();
  }));

  // Requests go out as SETVALs of the transfer's ids, and the device answers; every frame
  // decodes whole.
  for (const char* id : {"1.3100", "1.3101", "1.3103", "1.3105"})
    EXPECT_FALSE(
        Rows([&](const TdTrafficRow& r) { return r.bTx && r.strCommand == "SETVAL" && r.strNmsId == id; }).empty())
        << id;
  EXPECT_FALSE(
      Rows([](const TdTrafficRow& r) { return !r.bTx && (r.strCommand == "ACK" || r.strCommand == "VALUE"); }).empty());
  // Any bad CRC or "decode failed" summary would put a row here.
  EXPECT_TRUE(Rows([](const TdTrafficRow& r) { return !r.bCrcOk || r.strSummary.contains("decode failed"); }).empty());

  // A block's frame: its decode tree and its bytes.
  const std::vector<int> blocks =
      Rows([](const TdTrafficRow& r) { return r.bTx && r.strCommand == "SETVAL" && r.strNmsId == "1.3103"; });
  ASSERT_FALSE(blocks.empty());
  Select(blocks.front());
  QTreeWidgetItem* id = TreeItem({"Packet", "Payload", "NmsID"});
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->text(1), "1.3103");
  // The ID's offset 13 is 1 start byte, plus 2 length bytes, plus 8 header bytes, plus 1 command
  // byte, plus 1 DataLength byte.
  EXPECT_EQ(id->text(2), "13") << "offset in the frame: start, length, header, command, DataLength";
  ASSERT_NE(TreeItem({"Crc"}), nullptr);
  EXPECT_TRUE(TreeItem({"Crc"})->text(1).endsWith("(good)")) << TreeItem({"Crc"})->text(1).toStdString();
  EXPECT_TRUE(page->strGetDecodeFailure().isEmpty());
  const String& bytes = page->rGetModel().rGetRow(blocks.front()).strBytes;
  // The hex pane's first line is offset 0000, the start byte 02, then the frame's second byte in
  // upper-case hex with two digits.
  EXPECT_TRUE(page->pGetHex()->toPlainText().startsWith(
      "0000  02 " + QString::number(static_cast<Uint8>(bytes[1]), 16).rightJustified(2, '0').toUpper()))
      << page->pGetHex()->toPlainText().toStdString();

  // Filters by command and by id (an id written another way names it too).
  const int all = page->rGetProxy().rowCount();
  page->vSetCommandFilter("SETVAL");
  // "01.3103" is written another way but names the same ID, so it matches exactly the 1.3103
  // SETVAL rows.
  page->vSetNmsIdFilter("01.3103");
  EXPECT_EQ(page->rGetProxy().rowCount(), static_cast<int>(blocks.size()));
  page->vSetCommandFilter("ACK");
  // ACK rows carry no NMS ID, so an ID filter together with the ACK command leaves nothing.
  EXPECT_EQ(page->rGetProxy().rowCount(), 0) << "ACKs carry no id";
  page->vSetCommandFilter("");
  page->vSetNmsIdFilter("");
  EXPECT_EQ(page->rGetProxy().rowCount(), all);

  // The capture: one line per frame, time, direction, hex, the decoded summary.
  const fs::path capture = dir / "capture.txt";
  QString error;
  ASSERT_TRUE(page->bSaveCapture(QString::fromStdString(capture.string()), error)) << error.toStdString();
  const QStringList lines = QString::fromStdString(ReadFileBytes(capture.string())).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), page->rGetModel().rowCount());
  // There is one capture line per model row, in row order, so the block's row number indexes its
  // line.
  const QStringList block = lines[blocks.front()].split('\t');
  ASSERT_EQ(block.size(), 4) << lines[blocks.front()].toStdString();
  // The time field is seconds with exactly three decimals.
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d{3}$").match(block[0]).hasMatch()) << block[0].toStdString();
  EXPECT_EQ(block[1], "TX");
  EXPECT_TRUE(block[2].startsWith("02 ")) << block[2].toStdString();
  // The hex field holds one space-separated pair per frame byte.
  EXPECT_EQ(block[2].split(' ').size(), static_cast<int>(bytes.size()));
  EXPECT_TRUE(block[3].startsWith("SETVAL 1.3103 DataLength=")) << block[3].toStdString();
}

TEST_F(StudioTrafficTest, AComposedGetvalIsRefusedWhileClosedThenConfirmedSentAndAnswered) {
  // Each GETVAL is answered by an ACK and a VALUE; every fourth answer frame (the second
  // VALUE) has a wrong CRC.
  StartSim({"--values", "builtin", "--corrupt-every", "4"});
  OpenWindow();
  TTrafficComposer* composer = page->pOpenComposer();
  // The fields are a GETVAL of 2.1 with no value, source 1, destination 0, sub-unit 0 and request
  // ID 7.
  composer->vSetFields({false, "2.1", "", {1, 0, 0}, 7});
  EXPECT_EQ(HexEscape(composer->strGetFrame()), HexEscape(strBuildNmsFrame(GetvalPacket(7, 0x2001))))
      << "the frame is built as the communicator frames a GETVAL";
  QTest::mouseClick(composer->pGetSendButton(), Qt::LeftButton);
  // With the port closed the click is refused at once, so no confirmation box is ever made.
  EXPECT_EQ(composer->findChild<QMessageBox*>("composerConfirm"), nullptr) << "nothing to confirm: refused at once";
  EXPECT_EQ(composer->strGetStatus(), "Not sent: The port is closed: connect first");

  Connect();
  // The boolean argument of sendShown tells whether the send succeeded.
  QSignalSpy sent(page, &TStudioTrafficPage::sendShown);
  ComposeAndSend("2.1");
  ASSERT_TRUE(WaitFor([&] { return sent.count() == 1; }));
  EXPECT_TRUE(sent.takeFirst().at(0).toBool());
  ASSERT_TRUE(WaitFor([&] { return page->rGetModel().rowCount() >= 3; }));
  // The list was empty before this send, so rows 0 to 2 are the request, its ACK and its VALUE.
  const TdTrafficRow& request = page->rGetModel().rGetRow(0);
  EXPECT_TRUE(request.bTx);
  EXPECT_EQ(HexEscape(request.strBytes), HexEscape(strBuildNmsFrame(GetvalPacket(7, 0x2001))));
  EXPECT_EQ(page->rGetModel().rGetRow(1).strCommand, "ACK");
  EXPECT_TRUE(page->rGetModel().rGetRow(1).strSummary.startsWith("AckCmd=GETVAL"));
  const TdTrafficRow& answer = page->rGetModel().rGetRow(2);
  EXPECT_FALSE(answer.bTx);
  EXPECT_TRUE(answer.bCrcOk);
  EXPECT_EQ(answer.strCommand, "VALUE");
  EXPECT_EQ(answer.strNmsId, "2.1");
  // 00 05 is the value the simulator's built-in table holds for 2.1.
  EXPECT_TRUE(answer.strSummary.endsWith("ValueData=00 05")) << answer.strSummary.toStdString();

  // The second answer comes damaged: listed, marked red, and its decode says where.
  ComposeAndSend("2.1");
  ASSERT_TRUE(WaitFor([&] { return page->rGetModel().rowCount() >= 6; }));
  // Rows 3 to 5 are the second request, its ACK and its VALUE. Counting answer frames ACK, VALUE,
  // ACK, VALUE, the fourth one, at row 5, is the one with the wrong CRC.
  const int damaged = 5;
  // The composer moved its request ID from 7 to 8 after the first send.
  EXPECT_EQ(HexEscape(page->rGetModel().rGetRow(3).strBytes), HexEscape(strBuildNmsFrame(GetvalPacket(8, 0x2001))))
      << "the next request ID";
  EXPECT_FALSE(page->rGetModel().rGetRow(damaged).bCrcOk);
  const QBrush red =
      page->rGetModel().index(damaged, TTrafficModel::colCOMMAND).data(Qt::ForegroundRole).value<QBrush>();
  // A red mark is taken to mean that the red channel exceeds the green by more than 100.
  EXPECT_GT(red.color().red(), red.color().green() + 100);
  EXPECT_FALSE(page->rGetModel().index(1, 0).data(Qt::ForegroundRole).isValid()) << "a good frame is not marked";
  EXPECT_TRUE(page->strGetStatus().contains("1 with CRC errors")) << page->strGetStatus().toStdString();
  Select(damaged);
  EXPECT_TRUE(page->strGetDecodeFailure().contains("block \"Crc\": CRC mismatch"))
      << page->strGetDecodeFailure().toStdString();
}

TEST_F(StudioTrafficTest, PauseHoldsFramesBackAndCountsThemAndSendingWaitsForATransfer) {
  StartSim({"--values", "builtin"});
  OpenWindow();
  Connect();
  // Pausing happens before the send, so every frame of this exchange arrives while paused.
  page->vSetPaused(true);
  QSignalSpy sent(page, &TStudioTrafficPage::sendShown);
  ComposeAndSend("2.1");
  // The request, its ACK and its VALUE are held, not listed.
  ASSERT_TRUE(WaitFor([&] { return page->uGetHeld() == 3; })) << page->strGetStatus().toStdString();
  EXPECT_EQ(page->rGetModel().rowCount(), 0);
  EXPECT_TRUE(page->strGetStatus().contains("paused: 3 new frames held")) << page->strGetStatus().toStdString();
  // Unpausing lists the held frames at once: the count is checked without waiting.
  page->vSetPaused(false);
  EXPECT_EQ(page->rGetModel().rowCount(), 3);
  EXPECT_EQ(page->uGetHeld(), 0u);
  page->vClear();
  EXPECT_EQ(page->rGetModel().rowCount(), 0);

  // While a transfer runs the composer refuses at once, and says why.
  const fs::path file = dir / "large.bin";
  // The file is large enough (200000 bytes) that the transfer is still running when the composer
  // tries to send.
  WriteFileBytes(file.string(), velor_test::SourceBytes(200000));
  QSignalSpy shown(window.get(), &TStudioMainWindow::transferShown);
  window->vSetLocalFile(QString::fromStdString(file.string()));
  window->vSendFile();
  TTrafficComposer* composer = page->pOpenComposer();
  QTest::mouseClick(composer->pGetSendButton(), Qt::LeftButton);
  EXPECT_EQ(composer->strGetStatus(), "Not sent: A transfer is running: wait for its end");
  EXPECT_EQ(composer->findChild<QMessageBox*>("composerConfirm"), nullptr);
  // The transfer is cancelled and its end is awaited, so the test finishes with no transfer under
  // way.
  window->vCancelTransfer();
  ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
}

TEST(TrafficModelTest, TheListIsBoundedCountsWhatItDropsAndFiltersByCommandAndId) {
  const TStudioPacketSet definitions(TPacketDefinitionSet::Shipped());
  TTrafficModel model(definitions);
  TTrafficFilterProxy proxy;
  proxy.setSourceModel(&model);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  std::vector<TdTappedFrame> batch;
  // Each batch holds 15000 GETVALs, with odd i going to 0x2001 (2.1) and even i to 0x1C1F
  // (1.3103).
  for (int i = 0; i < 15000; ++i)
    batch.push_back(Frame(strBuildNmsFrame(GetvalPacket(static_cast<Uint16>(i), i % 2 ? 0x2001 : 0x1C1F)), true));
  model.vAppend(batch);
  // A whole batch arrives as one rowsInserted signal.
  EXPECT_EQ(inserted.count(), 1) << "one insertion per batch";
  model.vAppend(batch);
  // 30000 frames were appended and 10000 dropped, so kMaxRows works out to 20000. The oldest rows
  // went first, leaving batch[10000..14999] followed by the whole second batch.
  ASSERT_EQ(model.rowCount(), static_cast<int>(TTrafficModel::kMaxRows));
  EXPECT_EQ(model.u64GetDropped(), 10000u);
  // The oldest went: the list now begins with request 10000 of the first batch.
  EXPECT_EQ(model.rGetRow(0).strBytes, batch[10000].strBytes);

  proxy.vSetCommand("GETVAL");
  proxy.vSetNmsId("2.0001");
  // The odd i among the kept rows are 2500 from the first batch plus 7500 from the second, which
  // makes 10000 rows of 2.1.
  EXPECT_EQ(proxy.rowCount(), 10000);
  proxy.vSetNmsId("1.3103");
  EXPECT_EQ(proxy.rowCount(), 10000);
  proxy.vSetCommand("VALUE");
  // Every frame is a GETVAL, so the VALUE filter leaves none.
  EXPECT_EQ(proxy.rowCount(), 0);

  // What does not decode still lists, saying where it stops fitting.
  model.vClear();
  // The length field 0x0009 promises more bytes than the two that follow; the frame is received
  // and flagged with a bad CRC.
  model.vAppend({Frame(String("\x02\x00\x09\x00\x00", 5), false, false)});
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_TRUE(model.rGetRow(0).strCommand.isEmpty());
  EXPECT_TRUE(model.rGetRow(0).strSummary.contains("decode failed: block \"Packet\""))
      << model.rGetRow(0).strSummary.toStdString();
  // The capture line still carries the time, RX and the raw bytes, even though the frame does not
  // decode.
  EXPECT_TRUE(model.strGetCaptureLine(0).startsWith("0.000\tRX\t02 00 09 00 00\t"))
      << model.strGetCaptureLine(0).toStdString();
}

TEST(TrafficComposerTest, FieldsThatBuildNoFrameSayWhy) {
  // Each case pairs fields that build no frame with the exact error text they must give.
  const struct {
    TdComposedFields fields;
    const char* error;
  } cases[] = {
      {{false, "2", "", {1, 0, 0}, 1}, "\"2\" is no NMS ID (group.item, such as 2.1)"},
      {{false, "2.5000", "", {1, 0, 0}, 1}, "\"2.5000\" is no NMS ID (group.item, such as 2.1)"},
      {{false, "x.1", "", {1, 0, 0}, 1}, "\"x.1\" is no NMS ID (group.item, such as 2.1)"},
      {{true, "2.1", "0", {1, 0, 0}, 1}, "The value is not hex bytes (such as 00 05)"},
      {{true, "2.1", QString(254 * 2, '0'), {1, 0, 0}, 1}, "The value has 254 bytes; at most 253 fit"},
  };
  for (const auto& c : cases) {
    String frame;
    String packet;
    QString error;
    EXPECT_FALSE(bComposeFrame(TPacketDefinitionSet::Shipped(), c.fields, frame, packet, error)) << c.error;
    EXPECT_EQ(error.toStdString(), c.error);
  }
  // A SETVAL to a station: the sub-unit in the top bits of the destination.
  String frame;
  String packet;
  QString error;
  // The fields are a SETVAL of 02.0001 with value 00 2A, source 0x10, destination 0x123, sub-unit
  // 5 and request 9.
  ASSERT_TRUE(bComposeFrame(TPacketDefinitionSet::Shipped(), {true, "02.0001", "00 2A", {0x10, 0x123, 5}, 9}, frame,
                            packet, error))
      << error.toStdString();
  // The packet reads ReqID 00 09, then DestAddr 0x5123 (sub-unit 5 in the top four bits over
  // 0x123), then SrcAddr 00 10 and TTL 00. After that come the SETVAL command 0x45 and DataLength
  // 04 (2 ID bytes plus 2 value bytes), the ID 20 01 and the value 00 2A.
  EXPECT_EQ(HexEscape(packet),
            HexEscape(Bytes({0x00, 0x00, 0x09, 0x51, 0x23, 0x00, 0x10, 0x00, 0x45, 0x04, 0x20, 0x01, 0x00, 0x2A})));
  // The frame is exactly the packet framed by strBuildNmsFrame.
  EXPECT_EQ(frame, strBuildNmsFrame(packet));
}

}  // namespace
