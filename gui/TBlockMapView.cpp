// The block map: a layout computed from the width alone (cell size, columns, where rows and
// the legend go), one 8-bit image per row whose colour table is the states' colours, and
// painting that scales each image to its cells. Nothing here walks the blocks when painting.
#include "gui/TBlockMapView.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// State 0 is what vSetRows gives every block, so new blocks show this colour until a state is set.
const QColor kPendingColour(0xd0, 0xd0, 0xd0);
// Used for every state without a style, and for an invalid colour passed to vSetStateStyle.
const QColor kUnnamedColour(0x90, 0x90, 0x90);

}  // namespace

// Strong focus lets keyboard and click both give the focus that the cursor keys need.
TBlockMapView::TBlockMapView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(tr("Block map"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // All 256 styles start unnamed; only state 0 then gets its own colour.
  for (TdStyle& style : _styles) style.colour = kUnnamedColour;
  _styles[0].colour = kPendingColour;
  vRelayout();
}

// --- Content ---

void TBlockMapView::vSetRows(QStringList names, quint32 blockCount) {
  // Every row gets the clamped count of states, all 0.
  _block_count = std::min(blockCount, kMaxBlockCount);
  _rows.clear();
  _rows.resize(static_cast<std::size_t>(names.size()));
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    _rows[i].strName = names[static_cast<int>(i)];
    _rows[i].states.assign(_block_count, 0);
  }
  // The old cursor may lie past the new rows or blocks, so it goes back to the first block.
  _cursor_row = 0;
  _cursor_block = 0;
  vRelayout();
  vUpdateAccessibleText();
}

void TBlockMapView::vSetRowStates(int row, const std::vector<std::uint8_t>& states) {
  if (row < 0 || row >= iGetRowCount()) return;
  TdRow& target = _rows[static_cast<std::size_t>(row)];
  // Only the overlap is copied: with 10 blocks and 4 states, blocks 0 to 3 change and 4 to 9 keep
  // their states; states past the block count are ignored.
  const std::size_t count = std::min<std::size_t>(states.size(), target.states.size());
  std::copy_n(states.begin(), count, target.states.begin());
  vRebuildImage(target);
  update();
  if (row == _cursor_row) vUpdateAccessibleText();
}

void TBlockMapView::vSetBlockState(int row, quint32 block, std::uint8_t state) {
  if (row < 0 || row >= iGetRowCount() || block >= _block_count) return;
  TdRow& target = _rows[static_cast<std::size_t>(row)];
  if (target.states[block] == state) return;
  target.states[block] = state;
  if (!target.image.isNull()) {
    const int columns = _layout.iColumns;
    target.image.scanLine(static_cast<int>(block) / columns)[static_cast<int>(block) % columns] = state;
  }
  // Grown by 3 pixels so that the focus mark, drawn 2 pixels outside the block with a 2-pixel pen,
  // is repainted too.
  update(rectBlock(row, block).adjusted(-3, -3, 3, 3));
  if (row == _cursor_row && block == _cursor_block) vUpdateAccessibleText();
}

void TBlockMapView::vSetStateStyle(std::uint8_t state, QString name, QColor colour) {
  _styles[state] = {std::move(name), colour.isValid() ? colour : kUnnamedColour};
  // The legend list is kept sorted; lower_bound gives the place for a state in it. An empty name
  // takes the state out of the legend, a name puts it in once.
  const auto where = std::lower_bound(_legend_states.begin(), _legend_states.end(), state);
  const bool listed = where != _legend_states.end() && *where == state;
  if (_styles[state].strName.isEmpty() && listed) _legend_states.erase(where);
  if (!_styles[state].strName.isEmpty() && !listed) _legend_states.insert(where, state);
  // Each image indexes the colour table, so a new colour only shows once every image gets the new
  // table.
  const QVector<QRgb> table = colourTable();
  for (TdRow& row : _rows)
    if (!row.image.isNull()) row.image.setColorTable(table);
  // The legend may have gained or lost an item, which changes the height.
  vRelayout();
}

std::uint8_t TBlockMapView::u8GetBlockState(int row, quint32 block) const {
  // Out of range reads as 0, the state of a block never set.
  if (row < 0 || row >= iGetRowCount() || block >= _block_count) return 0;
  return _rows[static_cast<std::size_t>(row)].states[block];
}

QString TBlockMapView::strStateName(std::uint8_t state) const {
  return _styles[state].strName.isEmpty() ? tr("state %1").arg(state) : _styles[state].strName;
}

QString TBlockMapView::strBlockText(int row, quint32 block) const {
  if (row < 0 || row >= iGetRowCount() || block >= _block_count) return {};
  // Blocks are counted from 1 for the reader: block 0 of 10 reads "Block 1 of 10".
  QString text =
      tr("Block %1 of %2: %3").arg(block + 1).arg(_block_count).arg(strStateName(u8GetBlockState(row, block)));
  const QString& name = _rows[static_cast<std::size_t>(row)].strName;
  if (!name.isEmpty()) text += QStringLiteral(" (%1)").arg(name);
  return text;
}

QString TBlockMapView::strBlockText(QPoint pos) const {
  const TdLayout& l = _layout;
  if (_block_count == 0 || pos.x() < l.iBlocksLeft || pos.x() >= l.iBlocksLeft + l.iColumns * l.iCell) return {};
  const int column = (pos.x() - l.iBlocksLeft) / l.iCell;
  for (int row = 0; row < iGetRowCount(); ++row) {
    const int top = l.rowTops[row];
    if (pos.y() < top || pos.y() >= top + l.iLines * l.iCell) continue;
    const qint64 block = qint64{(pos.y() - top) / l.iCell} * l.iColumns + column;
    return block < _block_count ? strBlockText(row, static_cast<quint32>(block)) : QString();
  }
  return {};
}

QRect TBlockMapView::rectBlock(int row, quint32 block) const {
  if (row < 0 || row >= iGetRowCount() || block >= _block_count) return {};
  const TdLayout& l = _layout;
  const int column = static_cast<int>(block % static_cast<quint32>(l.iColumns));
  const int line = static_cast<int>(block / static_cast<quint32>(l.iColumns));
  QRect cell(l.iBlocksLeft + column * l.iCell, l.rowTops[row] + line * l.iCell, l.iCell, l.iCell);
  // Large cells are drawn with a one-pixel gap on their right and bottom.
  if (l.iCell >= 5) cell.adjust(0, 0, -1, -1);
  return cell;
}

QRect TBlockMapView::rectLegendSwatch(std::uint8_t state) const {
  const auto where = std::find(_legend_states.begin(), _legend_states.end(), state);
  if (where == _legend_states.end()) return {};
  // legendItems is built in the order of _legend_states, so the same index finds the item.
  const QRect item = _layout.legendItems[static_cast<int>(where - _legend_states.begin())];
  const int line_height = fontMetrics().height();
  const int swatch = std::max(4, line_height * 3 / 4);
  // With a line height of 16 the swatch is 12 pixels, 2 pixels below the item's top.
  return QRect(item.left(), item.top() + (line_height - swatch) / 2, swatch, swatch);
}

int TBlockMapView::iGetCellSize() const { return _layout.iCell; }

// --- Layout ---

TBlockMapView::TdLayout TBlockMapView::tdMakeLayout(int width, int height) const {
  TdLayout l;
  const QFontMetrics metrics = fontMetrics();
  const int line_height = metrics.height();
  // A line height of 16 gives a margin of 4.
  const int margin = std::max(2, line_height / 4);
  // Blocks as large as a small letter when there are few, down to one pixel for many; a
  // row grows to about six text lines before blocks get smaller, and less when the widget
  // is given less height.
  const int largest_cell = std::max(4, line_height * 3 / 4);
  const int tallest_row = 6 * line_height;

  for (const TdRow& row : _rows) l.iNameWidth = std::max(l.iNameWidth, metrics.horizontalAdvance(row.strName));
  // Zero when every name is empty, so the blocks then start one margin from the left.
  if (l.iNameWidth > 0) l.iNameWidth += 2 * margin;
  l.iBlocksLeft = margin + l.iNameWidth;
  // At least 1, so a very narrow widget still gets one column.
  const int blocks_width = std::max(1, width - l.iBlocksLeft - margin);

  // The legend: a swatch and a name per named state, wrapped to the width; placed below
  // the rows once their height is known.
  int legend_height = 0;
  if (!_legend_states.empty()) {
    const int swatch = std::max(4, line_height * 3 / 4);
    int x = margin;
    int y = margin;
    for (std::uint8_t state : _legend_states) {
      const int item_width = swatch + margin + metrics.horizontalAdvance(_styles[state].strName);
      // An item wraps when it would cross the right margin, but never as the first of a line, so
      // an item wider than the widget takes a line of its own.
      if (x > margin && x + item_width > width - margin) {
        x = margin;
        y += line_height + margin;
      }
      l.legendItems.push_back(QRect(x, y, item_width, line_height));
      x += item_width + 3 * margin;
    }
    // Measured from 0; the items are moved below the rows once the row tops are known.
    legend_height = y + line_height + margin;
  }

  // At least 1, so columns_for and lines_for never give zero columns or lines, even without
  // blocks.
  const qint64 count = std::max<qint64>(1, _block_count);
  const int rows = iGetRowCount();
  auto columns_for = [&](int cell) { return static_cast<int>(std::clamp<qint64>(blocks_width / cell, 1, count)); };
  auto lines_for = [&](int cell) { return static_cast<int>((count + columns_for(cell) - 1) / columns_for(cell)); };
  auto row_height_for = [&](int cell) { return std::max(line_height, _block_count == 0 ? 0 : lines_for(cell) * cell); };
  auto height_for = [&](int cell) { return margin + rows * (row_height_for(cell) + margin) + legend_height; };
  l.iCell = 1;
  // The largest cell whose blocks fit six lines and whose whole layout fits the height wins. With
  // a line height of 16 (largest cell 12, row limit 96), 100 pixels of width and 1000 blocks: cell
  // 4 gives 25 columns and 40 lines, 160 pixels, too tall; cell 3 gives 33 columns and 31 lines,
  // 93 pixels, and is taken if the height allows. If no cell fits, cells are 1 pixel.
  for (int cell = largest_cell; cell >= 1; --cell) {
    if (qint64{lines_for(cell)} * cell <= tallest_row && height_for(cell) <= height) {
      l.iCell = cell;
      break;
    }
  }
  l.iColumns = columns_for(l.iCell);
  // Without blocks there are no lines, so neither hit tests nor the cursor find a block band.
  l.iLines = _block_count == 0 ? 0 : lines_for(l.iCell);
  l.iRowHeight = row_height_for(l.iCell);

  int y = margin;
  for (int i = 0; i < rows; ++i) {
    l.rowTops.push_back(y);
    y += l.iRowHeight + margin;
  }
  l.iLegendTop = y;
  for (QRect& item : l.legendItems) item.translate(0, y);
  l.iHeight = y + legend_height;
  return l;
}

void TBlockMapView::vRelayout() {
  const int old_columns = _layout.iColumns;
  // Images keep their size while the column count stays, so only a missing image or a new column
  // count needs a rebuild.
  _layout = tdMakeLayout(width(), height());
  for (TdRow& row : _rows)
    if (row.image.isNull() || old_columns != _layout.iColumns) vRebuildImage(row);
  // The height hints depend on the rows and legend, not only on the width.
  updateGeometry();
  update();
}

QVector<QRgb> TBlockMapView::colourTable() const {
  QVector<QRgb> table(256);
  // Index i holds the colour of state i, so each pixel, being a state, shows its state's colour.
  for (int i = 0; i < 256; ++i) table[i] = _styles[i].colour.rgb();
  return table;
}

void TBlockMapView::vRebuildImage(TdRow& row) const {
  // A null image tells paintEvent to skip the row's blocks.
  if (_block_count == 0) {
    row.image = QImage();
    return;
  }
  const int columns = _layout.iColumns;
  const int lines = _layout.iLines;
  if (row.image.width() != columns || row.image.height() != lines) {
    row.image = QImage(columns, lines, QImage::Format_Indexed8);
    row.image.setColorTable(colourTable());
  }
  for (int line = 0; line < lines; ++line) {
    const std::size_t first = static_cast<std::size_t>(line) * static_cast<std::size_t>(columns);
    // The last line copies only the states left: 10 blocks in 4 columns make 3 lines, the last
    // taking 2. The pixels after them are not written, and paintEvent never draws them.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(columns), row.states.size() - first);
    std::memcpy(row.image.scanLine(line), row.states.data() + first, count);
  }
}

// With unlimited height only the six-line row limit picks the cell size.
int TBlockMapView::heightForWidth(int width) const { return tdMakeLayout(width, INT_MAX).iHeight; }

// No layout fits a height of 0, so this is the height with 1-pixel cells.
int TBlockMapView::iGetMinimumHeight(int width) const { return tdMakeLayout(width, 0).iHeight; }

int TBlockMapView::iHintWidth() const {
  // Before the first layout the widget's width means nothing yet.
  return testAttribute(Qt::WA_Resized) || testAttribute(Qt::WA_WState_Visible) ? width()
                                                                               : 40 * fontMetrics().averageCharWidth();
}

// The width hint stays fixed; the height follows the width the widget has, or would have.
QSize TBlockMapView::sizeHint() const { return {40 * fontMetrics().averageCharWidth(), heightForWidth(iHintWidth())}; }

QSize TBlockMapView::minimumSizeHint() const {
  return {12 * fontMetrics().averageCharWidth(), iGetMinimumHeight(iHintWidth())};
}

void TBlockMapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int old_columns = _layout.iColumns;
  // Same relayout as vRelayout, but the geometry is only updated when the width changed.
  _layout = tdMakeLayout(width(), height());
  for (TdRow& row : _rows)
    if (row.image.isNull() || old_columns != _layout.iColumns) vRebuildImage(row);
  // The hints follow the width: a new width asks the layout again (a new height alone
  // changes nothing the layout asked for).
  if (event->size().width() != event->oldSize().width()) updateGeometry();
  update();
}

void TBlockMapView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new font changes the line height, the name widths and so the cell sizes.
  if (event->type() == QEvent::FontChange) vRelayout();
}

// --- Painting ---

void TBlockMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TdLayout& l = _layout;
  const QPalette& colours = palette();
  const int line_height = fontMetrics().height();
  painter.setPen(colours.color(QPalette::WindowText));
  for (int i = 0; i < iGetRowCount(); ++i) {
    const TdRow& row = _rows[static_cast<std::size_t>(i)];
    const int top = l.rowTops[i];
    if (!row.strName.isEmpty())
      painter.drawText(QRect(fontMetrics().height() / 4, top, l.iNameWidth, line_height),
                       Qt::AlignLeft | Qt::AlignVCenter, row.strName);
    if (row.image.isNull()) continue;
    // Whole lines at once, then what the last line holds.
    const int full_lines = static_cast<int>(_block_count / static_cast<quint32>(l.iColumns));
    if (full_lines > 0)
      painter.drawImage(QRect(l.iBlocksLeft, top, l.iColumns * l.iCell, full_lines * l.iCell), row.image,
                        QRect(0, 0, l.iColumns, full_lines));
    const int rest = static_cast<int>(_block_count % static_cast<quint32>(l.iColumns));
    if (rest > 0)
      painter.drawImage(QRect(l.iBlocksLeft, top + full_lines * l.iCell, rest * l.iCell, l.iCell), row.image,
                        QRect(0, full_lines, rest, 1));
    if (l.iCell >= 5) {
      // The gaps between large blocks, drawn over the scaled image: one line per column
      // and per line of blocks, whatever the block count.
      // Only where there are blocks: past the last block of a short last line there is
      // nothing to separate.
      painter.setPen(colours.color(QPalette::Window));
      const int right = l.iBlocksLeft + l.iColumns * l.iCell;
      const int full_bottom = top + full_lines * l.iCell;
      const int bottom = full_bottom + (rest > 0 ? l.iCell : 0);
      for (int c = 1; c <= l.iColumns; ++c) {
        // x is the last pixel column of cell column c, the pixel rectBlock leaves out.
        const int x = l.iBlocksLeft + c * l.iCell - 1;
        // With rest 2, the lines of columns 1 and 2 reach into the short last line, those of
        // columns 3 and 4 stop at the last full line.
        const int end = c <= rest ? bottom : full_bottom;
        if (end > top) painter.drawLine(x, top, x, end - 1);
      }
      for (int r = 1; r <= full_lines; ++r)
        painter.drawLine(l.iBlocksLeft, top + r * l.iCell - 1, right - 1, top + r * l.iCell - 1);
      if (rest > 0) painter.drawLine(l.iBlocksLeft, bottom - 1, l.iBlocksLeft + rest * l.iCell - 1, bottom - 1);
      painter.setPen(colours.color(QPalette::WindowText));
    }
  }

  for (int i = 0; i < l.legendItems.size(); ++i) {
    const std::uint8_t state = _legend_states[static_cast<std::size_t>(i)];
    const QRect item = l.legendItems[i];
    const QRect box = rectLegendSwatch(state);
    const int swatch = box.width();
    painter.fillRect(box, _styles[state].colour);
    // The outline uses the text colour still set on the pen; the name starts one margin after the
    // swatch.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.drawText(
        QRect(box.right() + 1 + std::max(2, line_height / 4), item.top(), item.width() - swatch, line_height),
        Qt::AlignLeft | Qt::AlignVCenter, _styles[state].strName);
  }

  if (hasFocus()) {
    const QRect cursor = rectBlock(_cursor_row, _cursor_block);
    // With no row or no block rectBlock is empty, so the whole widget is outlined to show the
    // focus.
    QRect mark = cursor.isValid() ? cursor.adjusted(-2, -2, 2, 2) : rect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(mark);
  }
}

// --- Interaction ---

bool TBlockMapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = strBlockText(help->pos());
    // True is returned in both cases, so QWidget never shows a tooltip of its own.
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      // The 1-by-1 area makes the tooltip go away once the mouse moves, so the next block gets its
      // own text.
      QToolTip::showText(help->globalPos(), text, this,
                         rectBlock(0, 0).isValid() ? QRect(help->pos(), QSize(1, 1)) : QRect());
    }
    return true;
  }
  return QWidget::event(event);
}

void TBlockMapView::vMoveCursor(int row, qint64 block) {
  if (_rows.empty() || _block_count == 0) return;
  row = std::clamp(row, 0, iGetRowCount() - 1);
  // The block is signed, so a move before block 0 clamps to 0 instead of wrapping round.
  block = std::clamp<qint64>(block, 0, qint64{_block_count} - 1);
  // Nothing is repainted or emitted unless the cursor really moves.
  if (row == _cursor_row && block == _cursor_block) return;
  // The old mark and the new are both repainted, grown by 3 pixels like in vSetBlockState.
  update(rectBlock(_cursor_row, _cursor_block).adjusted(-3, -3, 3, 3));
  _cursor_row = row;
  _cursor_block = static_cast<quint32>(block);
  update(rectBlock(_cursor_row, _cursor_block).adjusted(-3, -3, 3, 3));
  vUpdateAccessibleText();
  emit currentBlockChanged(_cursor_row, _cursor_block);
}

void TBlockMapView::keyPressEvent(QKeyEvent* event) {
  const qint64 block = _cursor_block;
  const qint64 columns = _layout.iColumns;
  switch (event->key()) {
    case Qt::Key_Left:
      vMoveCursor(_cursor_row, block - 1);
      break;
    case Qt::Key_Right:
      vMoveCursor(_cursor_row, block + 1);
      break;
    case Qt::Key_Up:
      // Up and Down move by one line of columns; with 25 columns, Up from block 10 clamps to 0.
      // Page keys change row and keep the block index.
      vMoveCursor(_cursor_row, block - columns);
      break;
    case Qt::Key_Down:
      vMoveCursor(_cursor_row, block + columns);
      break;
    case Qt::Key_PageUp:
      vMoveCursor(_cursor_row - 1, block);
      break;
    case Qt::Key_PageDown:
      vMoveCursor(_cursor_row + 1, block);
      break;
    case Qt::Key_Home:
      vMoveCursor(_cursor_row, 0);
      break;
    case Qt::Key_End:
      vMoveCursor(_cursor_row, qint64{_block_count} - 1);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TBlockMapView::mousePressEvent(QMouseEvent* event) {
  const TdLayout& l = _layout;
  const QPoint pos = event->position().toPoint();
  for (int row = 0; row < iGetRowCount(); ++row) {
    // A point on no block leaves the cursor where it is; a point on a block matches the band of
    // exactly one row, so only that row moves the cursor.
    if (strBlockText(pos).isEmpty()) break;
    const int top = l.rowTops[row];
    if (pos.y() < top || pos.y() >= top + l.iLines * l.iCell) continue;
    vMoveCursor(row, qint64{(pos.y() - top) / l.iCell} * l.iColumns + (pos.x() - l.iBlocksLeft) / l.iCell);
  }
  // The press goes on to QWidget, which gives the focus for the click focus policy.
  QWidget::mousePressEvent(event);
}

void TBlockMapView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The description is refreshed on focus in, so a screen reader reads the current block then.
  vUpdateAccessibleText();
  update();
}

void TBlockMapView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TBlockMapView::vUpdateAccessibleText() {
  const QString text = strBlockText(_cursor_row, _cursor_block);
  // An unchanged text sends no event, so repeated updates of the same block stay quiet.
  if (text == accessibleDescription()) return;
  setAccessibleDescription(text);
  // The event is only built when an accessibility client is active.
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}
