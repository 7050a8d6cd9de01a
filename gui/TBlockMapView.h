#pragma once
// Named rows of blocks, each block a small square coloured by its state, with a legend of
// the states. Rows wrap to the width, and a block shrinks down to one pixel, so 1 to 65536
// blocks fit. The blocks are as large as the height the widget is given allows (no larger
// than a row of six text lines): its size hint is that comfortable height at its width, its
// minimum the height with the smallest blocks, so a small window gets a smaller map and
// never a legend cut off; each row is one 8-bit image (one pixel per block, the colour table holding the
// states' colours), scaled when painted, so a repaint costs the same for any block count and
// a state change writes one byte.
//
// The widget knows nothing of what the blocks are: states are numbers 0-255 with a name and
// a colour given by vSetStateStyle. The mouse shows a block's tooltip ("Block 17 of 249:
// acknowledged"); with keyboard focus the arrow keys, Home and End move a cursor over the
// blocks, and the accessible description reads the block under it.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <vector>

class TBlockMapView : public QWidget {
  Q_OBJECT

public:
  /// The most blocks a row shows; a larger count is cut to it.
  static constexpr quint32 kMaxBlockCount = 65536;

  explicit TBlockMapView(QWidget* parent = nullptr);

  /// Replaces the rows: one per name, each of `blockCount` blocks in state 0.
  void vSetRows(QStringList names, quint32 blockCount);
  /// Sets the first min(states.size(), block count) states of `row`; the others keep
  /// theirs. Nothing for a row that does not exist.
  void vSetRowStates(int row, const std::vector<std::uint8_t>& states);
  /// Sets one block's state (nothing out of range); repaints only that block.
  void vSetBlockState(int row, quint32 block, std::uint8_t state);
  /// Names and colours a state and shows it in the legend. Unnamed states are grey and
  /// left out of the legend.
  void vSetStateStyle(std::uint8_t state, QString name, QColor colour);

  int iGetRowCount() const { return static_cast<int>(_rows.size()); }
  quint32 u32GetBlockCount() const { return _block_count; }
  /// The state of a block; 0 out of range.
  std::uint8_t u8GetBlockState(int row, quint32 block) const;
  /// "Block <n> of <count>: <state name>" (n from 1) for the block at `pos`, with the row's
  /// name first when there are several rows ("Re-send 1, block 3 of 249: re-sent"); empty
  /// where there is no block.
  QString strBlockText(QPoint pos) const;
  /// The same text for a block given by row and index.
  QString strBlockText(int row, quint32 block) const;
  /// Where a block is drawn (widget coordinates); empty out of range.
  QRect rectBlock(int row, quint32 block) const;
  /// Where the legend's swatch of a named state is drawn; empty for a state not in it.
  QRect rectLegendSwatch(std::uint8_t state) const;
  /// The side of one block in pixels at the current width.
  int iGetCellSize() const;

  /// The comfortable height at `width` (blocks up to a small letter's size).
  int heightForWidth(int width) const override;
  /// The least height at `width` that shows every block, every row's name and the legend.
  int iGetMinimumHeight(int width) const;
  /// Hints follow the width the widget has (heightForWidth and iGetMinimumHeight there); not
  /// a height-for-width widget, so that a layout may give it less than it likes.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  /// The keyboard cursor moved.
  void currentBlockChanged(int row, quint32 block);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  struct TdRow {
    QString strName;
    std::vector<std::uint8_t> states;
    QImage image;  // Indexed8, columns x lines, one pixel per block
  };
  struct TdStyle {
    QString strName;
    QColor colour;
  };
  /// Where everything goes at one width.
  struct TdLayout {
    int iCell = 1;
    int iColumns = 1;
    int iLines = 0;
    int iNameWidth = 0;
    int iBlocksLeft = 0;
    QVector<int> rowTops;  // top of each row's blocks
    int iRowHeight = 0;
    int iLegendTop = 0;
    QVector<QRect> legendItems;  // swatch and text of each named state, in state order
    int iHeight = 0;
  };
  /// Where everything goes at `width`, with blocks as large as fit in `height`.
  TdLayout tdMakeLayout(int width, int height) const;
  /// The width the hints are for: the widget's own once it has one.
  int iHintWidth() const;
  void vRelayout();
  void vRebuildImage(TdRow& row) const;
  QVector<QRgb> colourTable() const;
  QString strStateName(std::uint8_t state) const;
  void vMoveCursor(int row, qint64 block);
  void vUpdateAccessibleText();

  std::vector<TdRow> _rows;
  quint32 _block_count = 0;
  TdStyle _styles[256];
  std::vector<std::uint8_t> _legend_states;  // named states, rising
  TdLayout _layout;
  int _cursor_row = 0;
  quint32 _cursor_block = 0;
};
