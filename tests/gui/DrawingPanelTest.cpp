// The drawing panel driven as a user drives it: mouse drags, clicks, keys and its context
// menu; after every change and every undo and redo the drawing and the items on screen
// must agree with each other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

#include <cstdlib>

#include "gui/TDrawingPanel.h"
#include "gui/TStationEditor.h"

namespace {

/// A station at (x, y); the other fields as given or their defaults.
TdStation tdAt(int x, int y, std::uint32_t id = 0, TdStationKind kind = TdStationKind::skREMOTE_MODEM,
               const std::string& label = "", std::uint16_t address = 0, TdCheckState state = TdCheckState::csUNKNOWN) {
  // When `id` is 0, the drawing numbers the stations itself: the rubber-band test adds five with
  // id 0 and then refers to them as 1 to 5 in the order they were added. A nonzero id is kept as
  // given.
  TdStation station;
  station.u32Id = id;
  station.iX = x;
  station.iY = y;
  station.kind = kind;
  station.strLabel = label;
  station.u16Address = address;
  station.checkState = state;
  return station;
}

class DrawingPanelTest : public ::testing::Test {
protected:
  // The window is made active and waited for, and then given focus, so the key clicks in the tests
  // reach the panel.
  void SetUp() override {
    _panel.resize(900, 640);
    _panel.show();
    _panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&_panel));
    _panel.setFocus();
  }

  // Mouse, wheel and context-menu events go to the viewport, the scrolled surface the stations are
  // drawn on, not to the panel itself.
  QWidget* viewport() { return _panel.viewport(); }

  void vMouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The event carries the viewport position and its global equivalent, and sendEvent delivers it
    // at once, before the call returns.
    QMouseEvent event(type, QPointF(pos), QPointF(viewport()->mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(viewport(), &event);
  }
  /// Press at `from`, move there in steps (as a hand does), release at `to`.
  void vDrag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    vMouse(QEvent::MouseButtonPress, from, button, button, modifiers);
    // Five moves at fifths of the way, with the button reported as held throughout, so the last
    // move lands exactly on `to` before the release.
    for (int i = 1; i <= 5; ++i) vMouse(QEvent::MouseMove, from + (to - from) * i / 5, Qt::NoButton, button, modifiers);
    vMouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
  }
  void vClick(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    vMouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
    vMouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, modifiers);
  }
  void vKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&_panel, static_cast<Qt::Key>(key), modifiers);
  }

  QPoint ptStation(std::uint32_t id) { return _panel.ptStationInViewport(id); }
  // A default station stands in when the id is missing, so a failed EXPECT lets the test run on
  // instead of dereferencing null.
  const TdStation& station(std::uint32_t id) {
    const TdStation* found = _panel.drawing().pFindStation(id);
    EXPECT_NE(found, nullptr) << id;
    static const TdStation none;
    return found ? *found : none;
  }

  /// The items must sit where the drawing says, and an arrow stand for every link.
  void vExpectItemsFollowTheDrawing() {
    // Each station's on-screen point must equal the drawing's scene point mapped to the viewport.
    // A link whose arrow cannot be found is reported as (-1, -1).
    for (const TdStation& s : _panel.drawing().stations())
      EXPECT_EQ(ptStation(s.u32Id), _panel.mapFromScene(QPointF(s.iX, s.iY))) << "station " << s.u32Id;
    for (const TdLink& link : _panel.drawing().links())
      EXPECT_NE(_panel.ptLinkInViewport(link.u32From, link.u32To), QPoint(-1, -1))
          << link.u32From << "->" << link.u32To;
  }

  TDrawingPanel _panel;
};

TEST_F(DrawingPanelTest, EveryEditIsUndoneAndRedoneAndTheItemsFollow) {
  QSignalSpy changed(&_panel, &TDrawingPanel::drawingChanged);
  // `states` holds a snapshot after each step the user sees. The three adds share a single
  // snapshot although they are three undo steps, which is why the undo and redo loops below press
  // three times for that step.
  std::vector<TNetworkDrawing> states{_panel.drawing()};

  const std::uint32_t base = _panel.u32AddStation(TdStationKind::skLOCAL_MODEM, {0, 0});
  const std::uint32_t hill = _panel.u32AddStation(TdStationKind::skREPEATER, {250, 0});
  const std::uint32_t farm = _panel.u32AddStation(TdStationKind::skREMOTE_MODEM, {250, 200});
  ASSERT_EQ(_panel.drawing().stations().size(), 3u);
  // The default label the panel gives the second station added, a repeater.
  EXPECT_EQ(station(hill).strLabel, "Repeater 2");
  states.push_back(_panel.drawing());

  // A drag on the station moves it (by the distance on screen at 100 %).
  vDrag(ptStation(farm), ptStation(farm) + QPoint(60, 40));
  // At zoom 1.0 screen pixels equal scene units, so (250, 200) dragged by (60, 40) lands at (310,
  // 240).
  EXPECT_EQ(QPoint(station(farm).iX, station(farm).iY), QPoint(310, 240));
  states.push_back(_panel.drawing());

  // Shift-drag from one station to another draws the arrow.
  vDrag(ptStation(base), ptStation(hill), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_TRUE(_panel.drawing().bHasLink(base, hill));
  states.push_back(_panel.drawing());

  // Two stations selected one after the other, Ctrl+L links the first to the second.
  vClick(ptStation(farm));
  vClick(ptStation(hill), Qt::ControlModifier);
  // Selection keeps click order, and Ctrl+L links the first selected station to the second, so
  // only farm→hill is made, not hill→farm.
  EXPECT_EQ(_panel.selectedStations(), (std::vector<std::uint32_t>{farm, hill}));
  vKey(Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(_panel.drawing().bHasLink(farm, hill));
  EXPECT_FALSE(_panel.drawing().bHasLink(hill, farm));
  states.push_back(_panel.drawing());

  TdStation fields = station(farm);
  fields.strLabel = "Farm";
  fields.u16Address = 4095;
  fields.u8SubUnit = 15;
  fields.kind = TdStationKind::skHOST;
  // Editing several fields at once through bEditStation counts as one undo step.
  ASSERT_TRUE(_panel.bEditStation(fields));
  states.push_back(_panel.drawing());

  // Delete takes the station with both its links.
  vClick(ptStation(hill));
  vKey(Qt::Key_Delete);
  EXPECT_EQ(_panel.drawing().pFindStation(hill), nullptr);
  // Deleting hill removes base→hill and farm→hill, which were the only two links.
  EXPECT_TRUE(_panel.drawing().links().empty());
  states.push_back(_panel.drawing());
  vExpectItemsFollowTheDrawing();

  // Three adds, one move, two links, one edit and one delete make 8 commands.
  ASSERT_EQ(_panel.undoStack()->count(), 8);  // three adds, move, two links, edit, delete
  // The loop walks the snapshots backwards. After the last undo the stack is back at its clean
  // index, since setting up the fixture pushed nothing.
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    SCOPED_TRACE("undo to state " + std::to_string(i - 1));
    if (i == 1) {
      for (int k = 0; k < 3; ++k) vKey(Qt::Key_Z, Qt::ControlModifier);
    } else {
      vKey(Qt::Key_Z, Qt::ControlModifier);
    }
    EXPECT_EQ(_panel.drawing(), states[i - 1]);
    vExpectItemsFollowTheDrawing();
  }
  EXPECT_TRUE(_panel.undoStack()->isClean());
  for (std::size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE("redo to state " + std::to_string(i));
    // Ctrl+Shift+Z redoes, again three presses for the three adds.
    for (int k = 0; k < (i == 1 ? 3 : 1); ++k) vKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(_panel.drawing(), states[i]);
    vExpectItemsFollowTheDrawing();
  }
  // drawingChanged fires once for each of the 8 edits, once for each of the 8 undos and once for
  // each of the 8 redos.
  EXPECT_EQ(changed.count(), 8 + 8 + 8);
}

TEST_F(DrawingPanelTest, ArrowKeysMoveTheStationsTabSelectedAsOneUndoStep) {
  TNetworkDrawing drawing;
  // Given ids 5 and 9 are kept as they are.
  drawing.u32AddStation(tdAt(10, 10, 5));
  drawing.u32AddStation(tdAt(200, 10, 9));
  // Loading a drawing pushes no undo step; the count of 1 checked below comes from the arrow keys
  // alone.
  _panel.vSetDrawing(drawing);
  QSignalSpy selected(&_panel, &TDrawingPanel::selectionChanged);

  vKey(Qt::Key_Tab);
  EXPECT_EQ(_panel.u32GetCurrentStation(), 5u);
  vKey(Qt::Key_Tab);
  EXPECT_EQ(_panel.u32GetCurrentStation(), 9u);
  ASSERT_EQ(selected.count(), 2);
  EXPECT_EQ(selected.at(1).at(0).toUInt(), 9u);

  // Each plain arrow press moves the current station by kKeyStep, and Shift+arrow moves it by one
  // unit. Three Right presses give x = 200 + 3·kKeyStep; Shift+Down then Up give y = 10 + 1 −
  // kKeyStep.
  for (int i = 0; i < 3; ++i) vKey(Qt::Key_Right);
  vKey(Qt::Key_Down, Qt::ShiftModifier);
  vKey(Qt::Key_Up);
  EXPECT_EQ(QPoint(station(9).iX, station(9).iY),
            QPoint(200 + 3 * TDrawingPanel::kKeyStep, 10 + 1 - TDrawingPanel::kKeyStep));
  vExpectItemsFollowTheDrawing();
  // The five presses in a row merge into one move command, so a single Ctrl+Z returns the station
  // to where it was loaded.
  EXPECT_EQ(_panel.undoStack()->count(), 1) << "the key presses are one move";
  vKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(_panel.drawing(), drawing);
  vExpectItemsFollowTheDrawing();

  // Shift+Tab goes back; past the first station the panel lets the focus go.
  vKey(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(_panel.u32GetCurrentStation(), 5u);
  // A second Shift+Tab leaves the first station: the current station becomes 0 and
  // selectionChanged reports 0.
  vKey(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(_panel.u32GetCurrentStation(), 0u);
  EXPECT_EQ(selected.constLast().at(0).toUInt(), 0u);
}

TEST_F(DrawingPanelTest, RubberBandSelectsAndDeleteTakesStationsAndLinksUndoPutsThemBackInOrder) {
  TNetworkDrawing drawing;
  // Stations 1 to 5 sit at x = 0, 150, … 600, with y alternating 0 and 150. They are chained by
  // the links 1→2, 2→3, 3→4 and 4→5.
  for (int i = 0; i < 5; ++i) drawing.u32AddStation(tdAt(i * 150, (i % 2) * 150));
  for (std::uint32_t i = 1; i < 5; ++i) drawing.bAddLink(i, i + 1);
  _panel.vSetDrawing(drawing);
  // At zoom 0.5 the 600-unit spread takes 300 pixels, well inside the 900-pixel panel.
  _panel.vSetZoom(0.5);  // all of it in view

  // A band from empty space round stations 2 and 3 (a zigzag: 2 is low, 3 high) takes
  // them and the arrows it crosses.
  const QPoint two = ptStation(2);
  const QPoint three = ptStation(3);
  // The band runs from left of station 2 and above station 3 to right of station 3 and below
  // station 2. The press starts on empty space, so the drag selects instead of moving. It takes
  // stations 2 and 3 and the three arrows that touch them, but not 4→5.
  vDrag(QPoint(two.x() - 30, three.y() - 40), QPoint(three.x() + 30, two.y() + 60));
  EXPECT_EQ(_panel.selectedStations(), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(_panel.u32GetCurrentStation(), 0u) << "two selected: no one destination";
  EXPECT_EQ(_panel.selectedLinks(), (std::vector<TdLink>{{1, 2}, {2, 3}, {3, 4}}));

  // Dragging one of them moves both, as one step to undo.
  vDrag(ptStation(2), ptStation(2) + QPoint(20, 10));
  // At zoom 0.5 a drag of (20, 10) pixels is (40, 20) in the scene, moving station 2 from (150,
  // 150) and station 3 from (300, 0) by that much.
  EXPECT_EQ(QPoint(station(2).iX, station(2).iY), QPoint(150 + 40, 150 + 20));
  EXPECT_EQ(QPoint(station(3).iX, station(3).iY), QPoint(300 + 40, 0 + 20));
  EXPECT_EQ(_panel.undoStack()->count(), 1);
  vExpectItemsFollowTheDrawing();
  vKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(_panel.drawing(), drawing);
  // Undoing the move keeps the selection as it was.
  EXPECT_EQ(_panel.selectedStations(), (std::vector<std::uint32_t>{2, 3})) << "still selected";

  // Ctrl+click adds the arrow 4 -> 5, which touches neither.
  vClick(_panel.ptLinkInViewport(4, 5), Qt::ControlModifier);
  EXPECT_EQ(_panel.selectedLinks().size(), 4u);
  vKey(Qt::Key_Delete);
  EXPECT_EQ(_panel.drawing().stations().size(), 3u);
  EXPECT_TRUE(_panel.drawing().links().empty());
  vExpectItemsFollowTheDrawing();

  vKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(_panel.drawing(), drawing);
  vExpectItemsFollowTheDrawing();
}

TEST_F(DrawingPanelTest, MiddleDragPansCtrlWheelZoomsAboutThePointer) {
  TNetworkDrawing drawing;
  // Thirty stations on a 6 × 5 grid, 300 apart, make the scene wider than the viewport, so the
  // horizontal scroll bar has range.
  for (int i = 0; i < 30; ++i) drawing.u32AddStation(tdAt((i % 6) * 300, (i / 6) * 300));
  _panel.vSetDrawing(drawing);

  QScrollBar* across = _panel.horizontalScrollBar();
  // Starting 200 past the minimum leaves room for the scroll bar to move.
  across->setValue(across->minimum() + 200);
  const int before = across->value();
  const QPoint middle = viewport()->rect().center();
  // Dragging the content 120 pixels left with the middle button moves the scroll bar 120 to the
  // right.
  vDrag(middle, middle + QPoint(-120, 0), Qt::MiddleButton);
  EXPECT_EQ(across->value(), before + 120);
  EXPECT_EQ(_panel.drawing(), drawing) << "panning changes nothing";

  const std::uint32_t id = 8;
  const QPoint under = ptStation(id);
  // An angle delta of 120 is one wheel notch; with Ctrl held, it zooms from 1.0 to 1.25.
  QWheelEvent wheel(QPointF(under), QPointF(viewport()->mapToGlobal(under)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport(), &wheel);
  EXPECT_DOUBLE_EQ(_panel.dGetZoom(), 1.25);
  // A tolerance of 2 pixels allows for rounding when the zoom is applied about the pointer.
  EXPECT_LE((ptStation(id) - under).manhattanLength(), 2) << "the station stays under the pointer";

  // Ten Ctrl+Plus presses and twenty Ctrl+Minus presses are enough to reach the clamps, and Ctrl+0
  // returns to 1.0.
  for (int i = 0; i < 10; ++i) vKey(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(_panel.dGetZoom(), TDrawingPanel::kMaxZoom);
  for (int i = 0; i < 20; ++i) vKey(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(_panel.dGetZoom(), TDrawingPanel::kMinZoom);
  vKey(Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(_panel.dGetZoom(), 1.0);
}

TEST_F(DrawingPanelTest, TheContextMenuAddsAStationWhereItWasOpened) {
  _panel.vSetZoom(2.0);
  const QPoint at = viewport()->rect().center() + QPoint(100, -60);
  // The expected scene point is taken at zoom 2.0, before the menu opens.
  const QPointF expected = _panel.mapToScene(at);
  // The context menu runs while sendEvent is still in progress, so this zero-delay callback is
  // queued beforehand and runs inside the menu's loop: it picks Add station → Repeater and closes
  // the menu. An ASSERT failing in the lambda only leaves the lambda.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() != "Add station") continue;
      for (QAction* kind : action->menu()->actions())
        if (kind->text() == "Repeater") kind->trigger();
    }
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
  QApplication::sendEvent(viewport(), &event);

  ASSERT_EQ(_panel.drawing().stations().size(), 1u);
  const TdStation& added = _panel.drawing().stations().front();
  EXPECT_EQ(added.kind, TdStationKind::skREPEATER);
  EXPECT_EQ(QPoint(added.iX, added.iY), expected.toPoint());
  // The station that was just added becomes the current station.
  EXPECT_EQ(_panel.u32GetCurrentStation(), added.u32Id) << "the new station is selected";
}

TEST_F(DrawingPanelTest, CheckResultsShowOnTheIconButAreNoEdit) {
  TNetworkDrawing drawing;
  TdStation hill = tdAt(0, 0, 1, TdStationKind::skREMOTE_MODEM, "Hill", 12);
  hill.u8SubUnit = 3;
  drawing.u32AddStation(hill);
  _panel.vSetDrawing(drawing);
  QSignalSpy changed(&_panel, &TDrawingPanel::drawingChanged);
  const QImage unknown = _panel.viewport()->grab().toImage();

  // A check result changes the station's state and its tooltip but pushes no undo step and emits
  // no drawingChanged. An unknown id (2) returns false.
  ASSERT_TRUE(_panel.bSetCheckState(1, TdCheckState::csUNREACHABLE, "no answer after 3 tries"));
  EXPECT_FALSE(_panel.bSetCheckState(2, TdCheckState::csREACHABLE, ""));
  EXPECT_EQ(_panel.undoStack()->count(), 0);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(station(1).checkState, TdCheckState::csUNREACHABLE);
  // The tooltip is built from the label, the kind, the address and the sub-unit on its first line,
  // followed by the check result and its detail.
  EXPECT_EQ(_panel.strStationToolTip(1).toStdString(),
            "Hill — Remote modem, address 12, sub-unit 3\nnot reachable: no answer after 3 tries");

  // The mark changed colour on screen: red pixels where there were none.
  const QImage unreachable = _panel.viewport()->grab().toImage();
  // Counts strongly red pixels. None should appear while the state is unknown, and more than 20
  // once the station's mark shows it as unreachable.
  auto reds = [](const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        count += c.red() > 180 && c.green() < 90 && c.blue() < 90;
      }
    return count;
  };
  EXPECT_EQ(reds(unknown), 0);
  EXPECT_GT(reds(unreachable), 20);
  _panel.vSelectStation(1);
  // Once the station is selected, the panel's accessible description carries the check detail.
  EXPECT_NE(_panel.accessibleDescription().indexOf("not reachable: no answer after 3 tries"), -1)
      << _panel.accessibleDescription().toStdString();
}

TEST_F(DrawingPanelTest, TheStationEditorEditsTheSelectedStationThroughTheUndoStack) {
  TNetworkDrawing drawing;
  drawing.u32AddStation(tdAt(0, 0, 1, TdStationKind::skREPEATER, "Hill", 12));
  drawing.u32AddStation(tdAt(200, 0, 2));
  _panel.vSetDrawing(drawing);
  TStationEditor editor;
  editor.vSetPanel(&_panel);
  editor.show();
  // With no station selected, the editor's fields are disabled.
  EXPECT_FALSE(editor.labelEdit()->isEnabled()) << "nothing selected";

  _panel.vSelectStation(1);
  EXPECT_EQ(editor.labelEdit()->text(), "Hill");
  EXPECT_EQ(editor.kindBox()->currentText(), "Repeater");
  EXPECT_EQ(editor.addressBox()->value(), 12);
  EXPECT_EQ(editor.checkLabel()->text(), "Not checked");

  editor.labelEdit()->selectAll();
  // The label is committed on Return, the address on the spin box's Up key, and the kind on the
  // combo change. Each is its own undo step, three in all.
  QTest::keyClicks(editor.labelEdit(), "Ridge");
  QTest::keyClick(editor.labelEdit(), Qt::Key_Return);
  EXPECT_EQ(station(1).strLabel, "Ridge");
  QTest::keyClick(editor.addressBox(), Qt::Key_Up);
  EXPECT_EQ(station(1).u16Address, 13);
  editor.kindBox()->setCurrentIndex(editor.kindBox()->findText("Host"));
  EXPECT_EQ(station(1).kind, TdStationKind::skHOST);
  EXPECT_EQ(_panel.undoStack()->count(), 3);

  // Two undos revert the kind and then the address, and the form shows the restored values.
  _panel.undoStack()->undo();
  _panel.undoStack()->undo();
  EXPECT_EQ(editor.addressBox()->value(), 12) << "an undo shows in the form";
  EXPECT_EQ(editor.kindBox()->currentText(), "Repeater");

  // A label half typed stays while the drawing changes elsewhere, and is taken when done.
  editor.labelEdit()->selectAll();
  QTest::keyClicks(editor.labelEdit(), "Ridge top");
  ASSERT_TRUE(_panel.bMoveStation(2, {300, 0}));
  EXPECT_EQ(editor.labelEdit()->text(), "Ridge top");
  ASSERT_TRUE(_panel.bSetCheckState(1, TdCheckState::csREACHABLE, "answered in 80 ms"));
  EXPECT_EQ(editor.checkLabel()->text(), "Reachable: answered in 80 ms");
  QTest::keyClick(editor.labelEdit(), Qt::Key_Return);
  EXPECT_EQ(station(1).strLabel, "Ridge top");

  // Selecting id 0 clears the selection, which disables and empties the form.
  _panel.vSelectStation(0);
  EXPECT_FALSE(editor.addressBox()->isEnabled());
  EXPECT_EQ(editor.labelEdit()->text(), "");
}

// Only a local modem has a line; what is typed for it lands in the drawing (a fleet job
// reaches it and the stations behind it there) as one undoable change.
TEST_F(DrawingPanelTest, TheStationEditorGivesALocalModemItsLine) {
  TNetworkDrawing drawing;
  drawing.u32AddStation(tdAt(0, 0, 1, TdStationKind::skLOCAL_MODEM, "Depot", 0));
  drawing.u32AddStation(tdAt(200, 0, 2));
  _panel.vSetDrawing(drawing);
  TStationEditor editor;
  editor.vSetPanel(&_panel);
  editor.show();
  _panel.vSelectStation(2);
  // The port field is enabled only for a local modem.
  EXPECT_FALSE(editor.portEdit()->isEnabled()) << "a remote modem is reached through its local modem";
  _panel.vSelectStation(1);
  ASSERT_TRUE(editor.portEdit()->isEnabled());
  QTest::keyClicks(editor.portEdit(), "/dev/ttyUSB0");
  QTest::keyClick(editor.portEdit(), Qt::Key_Return);
  // The rate is chosen by the data stored on the combo item, not by its text.
  editor.rateBox()->setCurrentIndex(editor.rateBox()->findData(9600));
  EXPECT_EQ(station(1).strPort, "/dev/ttyUSB0");
  EXPECT_EQ(station(1).u32BaudRate, 9600u);
  _panel.undoStack()->undo();
  // One undo puts the rate back to 115200.
  EXPECT_EQ(editor.rateBox()->currentData().toUInt(), 115200u) << "an undo shows in the form";
}

// Not a check: writes a picture of a small network for a person to look at when
// VELOR_DRAWING_PICTURE names a file.
TEST_F(DrawingPanelTest, PictureOfASmallNetwork) {
  const char* file = std::getenv("VELOR_DRAWING_PICTURE");
  // Without the variable the test is skipped, and GTEST_SKIP returns from the test body.
  if (!file) GTEST_SKIP() << "set VELOR_DRAWING_PICTURE to a .png file to take the picture";
  TNetworkDrawing drawing;
  using K = TdStationKind;
  using C = TdCheckState;
  // The ids are 0, so the drawing assigns them; the returned ids are used for the links.
  const std::uint32_t host = drawing.u32AddStation(tdAt(0, 0, 0, K::skHOST, "Office PC"));
  const std::uint32_t local =
      drawing.u32AddStation(tdAt(180, 0, 0, K::skLOCAL_MODEM, "Office modem", 1, C::csREACHABLE));
  const std::uint32_t hill =
      drawing.u32AddStation(tdAt(380, -30, 0, K::skREPEATER, "Hill repeater", 20, C::csREACHABLE));
  const std::uint32_t farm =
      drawing.u32AddStation(tdAt(580, -130, 0, K::skREMOTE_MODEM, "North farm", 101, C::csREACHABLE));
  const std::uint32_t pump = drawing.u32AddStation(
      tdAt(580, 90, 0, K::skREMOTE_MODEM, "Pump station with a long name", 102, C::csUNREACHABLE));
  const std::uint32_t well = drawing.u32AddStation(tdAt(380, 170, 0, K::skREMOTE_MODEM, "Well 7", 103));
  drawing.bAddLink(host, local);
  drawing.bAddLink(local, hill);
  drawing.bAddLink(hill, farm);
  drawing.bAddLink(hill, pump);
  drawing.bAddLink(local, well);
  _panel.vSetDrawing(drawing);
  _panel.vSelectStation(hill);
  _panel.centerOn(290, 20);
  // Selects hill, centres the view on the middle of the network, and saves the whole panel; the
  // ASSERT fails if the file cannot be written.
  ASSERT_TRUE(_panel.grab().save(file));
}

}  // namespace
