// The block map at the sizes a transfer has (one block, a few hundred, the most a row
// shows): each block drawn in its state's colour where rectBlock says, its tooltip, the
// legend, and the keyboard cursor's accessible text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "gui/TBlockMapView.h"

namespace {

// One state's number, the name the view is given for it and the colour it is drawn in. The fixture
// registers each entry through vSetStateStyle, and the tests compare pixels read from the grabbed
// widget against `colour`.
struct TdState {
  std::uint8_t u8State;
  const char* name;
  QColor colour;
};
// Entry k holds state k, because the tests index this table by `block % 5` to find a block's
// colour. State 9 is left out on purpose, so the legend test can check that an unnamed state gets
// no swatch.
const TdState kStates[] = {{0, "pending", QColor(0xd0, 0xd0, 0xd0)},
                           {1, "sent", QColor(0x30, 0x70, 0xd0)},
                           {2, "acknowledged", QColor(0x20, 0xa0, 0x40)},
                           {3, "listed missing", QColor(0xd0, 0x30, 0x30)},
                           {4, "re-sent", QColor(0xe0, 0x90, 0x10)}};

// Each TEST_P runs once for each count in INSTANTIATE_TEST_SUITE_P below: 1, 249 and 65536 blocks
// per row.
class BlockMapViewTest : public ::testing::TestWithParam<quint32> {
protected:
  // Styles are set first, then the two rows. The widget is then sized to heightForWidth(640), so
  // every test starts at the map's comfortable height for that width. The test waits until the
  // window is exposed, so grab() returns painted pixels; if the window never appears, the ASSERT
  // ends the test here.
  void SetUp() override {
    for (const TdState& state : kStates) _view.vSetStateStyle(state.u8State, state.name, state.colour);
    // These two row names reappear in parentheses in the tooltip and accessible texts that later
    // tests expect.
    _view.vSetRows({"First pass", "Re-send 1"}, GetParam());
    _view.resize(640, _view.heightForWidth(640));
    _view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&_view));
  }
  /// The colour drawn at a block's place.
  QColor colourAt(int row, quint32 block) {
    // EXPECT rather than ASSERT, so an invalid cell is reported and the function still returns a
    // colour.
    const QRect cell = _view.rectBlock(row, block);
    EXPECT_TRUE(cell.isValid()) << row << "/" << block;
    return _view.grab().toImage().pixelColor(cell.center());
  }
  TBlockMapView _view;
};

TEST_P(BlockMapViewTest, EveryBlockIsDrawnInItsStatesColourWhereItIs) {
  const quint32 count = GetParam();
  std::vector<std::uint8_t> states(count);
  // States cycle 0,1,2,3,4,0,… so block b holds state b % 5. With 249 blocks, the middle probe 124
  // holds state 4 and the last, 248, holds state 3.
  for (quint32 i = 0; i < count; ++i) states[i] = static_cast<std::uint8_t>(i % 5);
  _view.vSetRowStates(0, states);
  // Row 1 is all "listed missing" (3), and then its last block alone is set to 4 through the
  // single-block setter.
  _view.vSetRowStates(1, std::vector<std::uint8_t>(count, 3));
  _view.vSetBlockState(1, count - 1, 4);  // one block changed alone

  // One grab serves every pixel read below.
  const QImage image = _view.grab().toImage();
  const quint32 probes[] = {0, count / 2, count - 1};
  for (quint32 block : probes) {
    SCOPED_TRACE(block);
    EXPECT_EQ(image.pixelColor(_view.rectBlock(0, block).center()), kStates[block % 5].colour);
    EXPECT_EQ(_view.u8GetBlockState(0, block), block % 5);
  }
  // With one block, block 0 of row 1 is also the last block, which now holds state 4, so the check
  // for 3 is skipped.
  if (count > 1) {
    EXPECT_EQ(image.pixelColor(_view.rectBlock(1, 0).center()), kStates[3].colour);
  }
  EXPECT_EQ(image.pixelColor(_view.rectBlock(1, count - 1).center()), kStates[4].colour);

  // The blocks and the legend fit in the widget without overlapping.
  const QRect last = _view.rectBlock(1, count - 1);
  // The last block of row 0 must end above the first block of row 1, or the rows would overlap.
  EXPECT_LT(_view.rectBlock(0, count - 1).bottom(), _view.rectBlock(1, 0).top());
  for (const TdState& state : kStates) {
    const QRect swatch = _view.rectLegendSwatch(state.u8State);
    ASSERT_TRUE(swatch.isValid()) << state.name;
    EXPECT_GT(swatch.top(), last.bottom());
    EXPECT_TRUE(_view.rect().contains(swatch));
    EXPECT_EQ(image.pixelColor(swatch.center()), state.colour) << state.name;
  }
  // State 9 was never given a style.
  EXPECT_FALSE(_view.rectLegendSwatch(9).isValid());  // unnamed states are not listed
}

TEST_P(BlockMapViewTest, TooltipNamesTheBlockItsCountAndState) {
  const quint32 count = GetParam();
  // With 249 or 65536 blocks the probe is block 16, read as "Block 17"; with one block it is block
  // 0, read as "Block 1 of 1".
  const quint32 block = count > 17 ? 16 : count - 1;
  _view.vSetBlockState(0, block, 2);
  const QString expected = QStringLiteral("Block %1 of %2: acknowledged (First pass)").arg(block + 1).arg(count);
  const QPoint where = _view.rectBlock(0, block).center();
  EXPECT_EQ(_view.strBlockText(where), expected);
  // The point (1, 1) is expected to fall in the margin, where no block sits.
  EXPECT_EQ(_view.strBlockText(QPoint(1, 1)), QString());  // the margin holds no block

  // A ToolTip help event is sent straight to the widget at the block's centre. QTRY_COMPARE polls
  // until the tooltip shows the text, and hideText keeps it from lingering into later tests.
  QHelpEvent help(QEvent::ToolTip, where, _view.mapToGlobal(where));
  QApplication::sendEvent(&_view, &help);
  QTRY_COMPARE(QToolTip::text(), expected);
  QToolTip::hideText();
}

TEST_P(BlockMapViewTest, BlocksShrinkToAPixelOnlyWhenThereAreMany) {
  const int cell = _view.iGetCellSize();
  // Only the largest count at 640 pixels wide drops to one-pixel cells; the smaller counts keep
  // cells of at least 5 pixels.
  if (GetParam() == 65536) {
    EXPECT_EQ(cell, 1);
  } else {
    EXPECT_GE(cell, 5);
  }
  // The comfortable height is bounded by 20 font line heights (2 × 6 + 8), whatever the count.
  EXPECT_LE(_view.height(), 2 * 6 * _view.fontMetrics().height() + 8 * _view.fontMetrics().height());
}

TEST_P(BlockMapViewTest, GivenLessHeightTheBlocksShrinkAndEverythingStaysInside) {
  const quint32 count = GetParam();
  // The test walks from the comfortable height down to the least height the view reports for this
  // width, taking the midpoint on the way.
  const int comfortable = _view.heightForWidth(640);
  const int least = _view.iGetMinimumHeight(640);
  ASSERT_LE(least, comfortable);
  // The widget is still 640 wide here, so minimumSizeHint must agree with iGetMinimumHeight(640).
  EXPECT_EQ(_view.minimumSizeHint().height(), least) << "the minimum follows the width the map has";
  for (const int height : {comfortable, (comfortable + least) / 2, least}) {
    SCOPED_TRACE(height);
    _view.resize(640, height);
    // The resize is handled before the block and swatch rectangles are read.
    QCoreApplication::processEvents();
    // The last block of each row ends above the next row, the legend below the last row,
    // and all of it inside the widget.
    EXPECT_LT(_view.rectBlock(0, count - 1).bottom(), _view.rectBlock(1, 0).top());
    const QRect last = _view.rectBlock(1, count - 1);
    EXPECT_TRUE(_view.rect().contains(last));
    for (const TdState& state : kStates) {
      const QRect swatch = _view.rectLegendSwatch(state.u8State);
      EXPECT_GT(swatch.top(), last.bottom()) << state.name;
      EXPECT_TRUE(_view.rect().contains(swatch)) << state.name;
    }
  }
}

// One block, a few hundred, and the most one row shows.
INSTANTIATE_TEST_SUITE_P(Counts, BlockMapViewTest, ::testing::Values(1u, 249u, 65536u));

TEST(BlockMapView, OneUnnamedRowReadsAsTheBlockAlone) {
  TBlockMapView view;
  view.vSetStateStyle(2, "acknowledged", Qt::green);
  // An empty row name: the texts below carry no "(…)" suffix.
  view.vSetRows({QString()}, 249);
  view.resize(500, view.heightForWidth(500));
  view.vSetBlockState(0, 16, 2);
  EXPECT_EQ(view.strBlockText(view.rectBlock(0, 16).center()), "Block 17 of 249: acknowledged");
  // The (row, block) overload of strBlockText. Block 3 was never set, so it holds 0, and state 0
  // has no style here, so it reads as "state 0".
  EXPECT_EQ(view.strBlockText(0, 3), "Block 4 of 249: state 0");
}

// Right moves from block 0 to block 1 in row 0, and PageDown moves to row 1 at the same block.
// Block (1, 1) is "sent", which gives "Block 2 of 249: sent (Re-send 1)".
TEST(BlockMapView, KeyboardCursorMovesAndIsReadOut) {
  TBlockMapView view;
  view.vSetStateStyle(1, "sent", Qt::blue);
  view.vSetRows({"First pass", "Re-send 1"}, 249);
  view.vSetBlockState(1, 1, 1);
  view.resize(400, view.heightForWidth(400));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.setFocus();
  EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
  EXPECT_FALSE(view.accessibleName().isEmpty());
  // Each emission carries the row (as an int) and the block (as an unsigned) of the new cursor.
  QSignalSpy moved(&view, &TBlockMapView::currentBlockChanged);

  QTest::keyClick(&view, Qt::Key_Right);
  QTest::keyClick(&view, Qt::Key_PageDown);
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved.last().at(0).toInt(), 1);
  EXPECT_EQ(moved.last().at(1).toUInt(), 1u);
  EXPECT_EQ(view.accessibleDescription(), "Block 2 of 249: sent (Re-send 1)");
  // End jumps to block 248 of the current row. The Right press after it finds no block beyond and
  // emits nothing, so the count stays at 3.
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(view.accessibleDescription(), "Block 249 of 249: state 0 (Re-send 1)");
  QTest::keyClick(&view, Qt::Key_Right);  // stays on the last block
  EXPECT_EQ(moved.count(), 3);
}

TEST(BlockMapView, CountsBeyondTheLargestAreCut) {
  TBlockMapView view;
  // A count above the limit is cut to kMaxBlockCount rather than refused.
  view.vSetRows({"a"}, 1'000'000);
  EXPECT_EQ(view.u32GetBlockCount(), TBlockMapView::kMaxBlockCount);
  // A row or block index out of range is ignored without effect.
  view.vSetRowStates(5, {1, 2});                                 // no such row
  view.vSetBlockState(0, 70'000, 1);                             // no such block
  // States beyond the block count are dropped; index 65535 still takes its value, so it lies
  // inside the cut count.
  view.vSetRowStates(0, std::vector<std::uint8_t>(100'000, 1));  // the rest is ignored
  EXPECT_EQ(view.u8GetBlockState(0, 65535), 1);
  // With no rows and no blocks, every point maps to no block and yields an empty text.
  view.vSetRows({}, 0);
  EXPECT_EQ(view.strBlockText(QPoint(10, 10)), QString());
}

}  // namespace
