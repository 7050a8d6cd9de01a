/*
 * Lists the link's tapped frames in a filtered table and shows the selected frame's decode tree
 * and hex dump, with a status line of counts. A `trafficArrived` signal only starts a single-shot
 * 50 ms timer; when it fires, `vTakeFrames` pulls everything the link has gathered in one batch.
 * While paused, frames collect in `_held`, capped at the model's row limit, and lost frames are
 * counted in `_held_dropped`; resuming passes both to the model. Selecting a row decodes its bytes
 * against the packet set and marks the failing block and bad CRCs in red. The page turns the
 * link's traffic tap on at construction and off in its destructor, only if the link still exists.
 */
#include "studio/traffic/TStudioTrafficPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/FileReplace.h"
#include "base/VelorBase.h"
#include "gui/TStatusLabel.h"
#include "protocol/TPacketDecoder.h"
#include "studio/core/StudioHelp.h"
#include "studio/traffic/TTrafficModel.h"

namespace {

/// How long frames gather before the list takes them in one batch.
constexpr int kPaceMs = 50;

// Shorthand for turning a std::string into a QString.
QString Q(const String& text) { return QString::fromStdString(text); }

// Builds 16 bytes per line, each line prefixed with its 4-digit hex offset. 20 bytes give a "0000"
// line of 16 bytes and a "0010" line of 4; no bytes give an empty string.
QString strHexDump(const String& bytes) {
  QString text;
  for (std::size_t line = 0; line < bytes.size(); line += 16) {
    if (line > 0) text += '\n';
    text += QString::number(line, 16).rightJustified(4, '0').toUpper() + "  ";
    for (std::size_t i = line; i < std::min(bytes.size(), line + 16); ++i) {
      if (i > line) text += ' ';
      // The cast to unsigned char makes bytes from 0x80 to 0xFF print as two hex digits rather
      // than as a negative number.
      text += QString::number(static_cast<unsigned char>(bytes[i]), 16).rightJustified(2, '0').toUpper();
    }
  }
  return text;
}

}  // namespace

TStudioTrafficPage::TStudioTrafficPage(TStudioLink& link, const TStudioPacketSet& definitions, QWidget* parent)
    : QWidget(parent), _link(link), _definitions(definitions), _link_alive(&link) {
  setObjectName("trafficPage");
  setProperty(kHelpTopicProperty, kHelpTopicTraffic);
  _model = new TTrafficModel(_definitions, this);
  _proxy = new TTrafficFilterProxy(this);
  // The view shows the proxy, so view rows must go through `mapToSource` before they can index the
  // model.
  _proxy->setSourceModel(_model);
  _pace = new QTimer(this);
  _pace->setSingleShot(true);
  _pace->setInterval(kPaceMs);
  connect(_pace, &QTimer::timeout, this, &TStudioTrafficPage::vTakeFrames);
  connect(&_link, &TStudioLink::trafficArrived, this, [this] {
    // Only the first arrival in a quiet spell starts the timer; later arrivals within the 50 ms
    // are collected by the same `vTakeFrames`.
    if (!_pace->isActive()) _pace->start();
  });
  connect(&_link, &TStudioLink::rawPacketSent, this, [this](bool sent, const QString& text) {
    // The send outcome stays in the status line until the next outcome, a save or a Clear replaces
    // it.
    _message = text;
    // `_composer` is a QPointer, so it is null once the dialog has closed and deleted itself.
    if (_composer) _composer->vSetStatus(text, !sent);
    vUpdateStatus();
    emit sendShown(sent, text);
  });
  vBuild();
  // Capture starts on, matching the checked Capture box.
  _link.vSetTrafficWanted(true);
}

TStudioTrafficPage::~TStudioTrafficPage() {
  // `_link_alive` is null when the link was destroyed before the page.
  if (_link_alive) _link_alive->vSetTrafficWanted(false);
}

void TStudioTrafficPage::vBuild() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  _capture = new QCheckBox(tr("C&apture"), this);
  _capture->setObjectName("trafficCapture");
  _capture->setChecked(true);
  _capture->setToolTip(tr("Collect the frames of the link"));
  // `vSetCapturing` resets the box only when it differs, so the nested call from `toggled` finds
  // them equal and does not loop.
  connect(_capture, &QCheckBox::toggled, this, &TStudioTrafficPage::vSetCapturing);
  _pause = new QPushButton(tr("&Pause"), this);
  _pause->setObjectName("trafficPause");
  _pause->setCheckable(true);
  _pause->setToolTip(tr("Hold new frames back (they are counted) to read the list"));
  connect(_pause, &QPushButton::toggled, this, &TStudioTrafficPage::vSetPaused);
  _clear = new QPushButton(tr("C&lear"), this);
  _clear->setObjectName("trafficClear");
  connect(_clear, &QPushButton::clicked, this, &TStudioTrafficPage::vClear);
  _command_filter = new QComboBox(this);
  _command_filter->setObjectName("trafficCommandFilter");
  _command_filter->setAccessibleName(tr("Command filter"));
  // The empty data string stands for all commands and is what the proxy receives.
  _command_filter->addItem(tr("All commands"), QString());
  for (const char* command : {"GETVAL", "SETVAL", "ACK", "VALUE", "ERROR", "MULTI"})
    _command_filter->addItem(command, QString(command));
  connect(_command_filter, &QComboBox::currentIndexChanged, this,
          [this] { vSetCommandFilter(_command_filter->currentData().toString()); });
  auto* commandLabel = new QLabel(tr("Co&mmand:"), this);
  commandLabel->setBuddy(_command_filter);
  _id_filter = new QLineEdit(this);
  _id_filter->setObjectName("trafficIdFilter");
  _id_filter->setAccessibleName(tr("NMS ID filter"));
  _id_filter->setPlaceholderText(tr("any, e.g. 1.3103"));
  _id_filter->setClearButtonEnabled(true);
  _id_filter->setMaximumWidth(160);
  connect(_id_filter, &QLineEdit::textChanged, this, &TStudioTrafficPage::vSetNmsIdFilter);
  auto* idLabel = new QLabel(tr("NMS I&D:"), this);
  idLabel->setBuddy(_id_filter);
  _save = new QPushButton(tr("&Save capture…"), this);
  _save->setObjectName("trafficSave");
  connect(_save, &QPushButton::clicked, this, &TStudioTrafficPage::vSaveAs);
  _compose = new QPushButton(tr("C&ompose…"), this);
  _compose->setObjectName("trafficCompose");
  connect(_compose, &QPushButton::clicked, this, [this] { pOpenComposer(); });
  bar->addWidget(_capture);
  bar->addWidget(_pause);
  bar->addWidget(_clear);
  bar->addSpacing(12);
  bar->addWidget(commandLabel);
  bar->addWidget(_command_filter);
  bar->addWidget(idLabel);
  bar->addWidget(_id_filter);
  bar->addStretch(1);
  bar->addWidget(_save);
  bar->addWidget(_compose);
  layout->addLayout(bar);

  _view = new QTableView(this);
  _view->setObjectName("trafficView");
  _view->setAccessibleName(tr("Frames"));
  _view->setModel(_proxy);
  _view->setSelectionBehavior(QAbstractItemView::SelectRows);
  _view->setSelectionMode(QAbstractItemView::SingleSelection);
  _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _view->setWordWrap(false);
  _view->verticalHeader()->hide();
  // Fixed row heights and column widths: a batch of rows costs no measuring of their text.
  _view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A fixed row height, derived from the font, means appended rows need no measuring.
  _view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  _view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  _view->horizontalHeader()->setStretchLastSection(true);
  // Column widths are counted in digit widths, so they scale with the font.
  const int digit = fontMetrics().horizontalAdvance('0');
  _view->setColumnWidth(TTrafficModel::colTIME, digit * 11);
  _view->setColumnWidth(TTrafficModel::colDIRECTION, digit * 5);
  _view->setColumnWidth(TTrafficModel::colLENGTH, digit * 8);
  _view->setColumnWidth(TTrafficModel::colCOMMAND, digit * 12);
  _view->setColumnWidth(TTrafficModel::colNMSID, digit * 10);
  connect(_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TStudioTrafficPage::vShowSelected);

  _tree = new QTreeWidget(this);
  _tree->setObjectName("trafficDecode");
  _tree->setAccessibleName(tr("Decoded fields"));
  _tree->setHeaderLabels({tr("Field"), tr("Value"), tr("Offset"), tr("Length")});
  _tree->setColumnWidth(0, digit * 18);
  _tree->setColumnWidth(1, digit * 24);
  _failure = new TStatusLabel(tr("Decoding"), "trafficDecodeFailure", this);
  _failure->setWordWrap(true);
  _failure->setStyleSheet("color: #b00020;");
  // The failure label stays hidden until a selected frame fails to decode.
  _failure->hide();
  _hex = new QPlainTextEdit(this);
  _hex->setObjectName("trafficHex");
  _hex->setAccessibleName(tr("Frame bytes"));
  _hex->setReadOnly(true);
  _hex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* detail = new QWidget(this);
  auto* detailLayout = new QVBoxLayout(detail);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->addWidget(_failure);
  auto* detailSplit = new QSplitter(Qt::Horizontal, detail);
  detailSplit->addWidget(_tree);
  detailSplit->addWidget(_hex);
  detailSplit->setStretchFactor(0, 3);
  detailSplit->setStretchFactor(1, 2);
  detailLayout->addWidget(detailSplit, 1);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(_view);
  split->addWidget(detail);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);

  _status = new TStatusLabel(tr("Capture status"), "trafficStatus", this);
  // A long message after the counts wraps rather than widening the window.
  _status->setWordWrap(true);
  layout->addWidget(_status);
  vUpdateStatus();
}

void TStudioTrafficPage::vSetCapturing(bool capturing) {
  // The box is kept in step when this is called from code; setting it emits `toggled`, whose
  // nested call changes nothing more.
  if (_capture->isChecked() != capturing) _capture->setChecked(capturing);
  _link.vSetTrafficWanted(capturing);
  vUpdateStatus();
}

void TStudioTrafficPage::vSetPaused(bool paused) {
  if (_pause->isChecked() != paused) _pause->setChecked(paused);
  // After the nested `toggled` call has done the work, the outer call returns here, so a pause or
  // resume runs only once.
  if (_paused == paused) return;
  _paused = paused;
  _pause->setText(paused ? tr("Res&ume") : tr("&Pause"));
  if (!paused) {
    // `std::exchange` hands over the held frames and their lost count and resets both in one step.
    _model->vAddDropped(std::exchange(_held_dropped, 0));
    vAdd(std::exchange(_held, {}));
  }
  vUpdateStatus();
}

void TStudioTrafficPage::vClear() {
  // Frames still waiting at the link are taken first and then discarded with the rest, so they
  // cannot appear after the Clear.
  vTakeFrames();
  _held.clear();
  _held_dropped = 0;
  _model->vClear();
  _message.clear();
  vShowSelected();
  vUpdateStatus();
}

void TStudioTrafficPage::vSetCommandFilter(const QString& command) {
  const int index = _command_filter->findData(command);
  // The combo box moves only when it differs; the nested call from its signal then sets the same
  // filter again. A command not in the box still filters the proxy.
  if (index >= 0 && index != _command_filter->currentIndex()) _command_filter->setCurrentIndex(index);
  _proxy->vSetCommand(command);
  vUpdateStatus();
}

void TStudioTrafficPage::vSetNmsIdFilter(const QString& id) {
  // As with the command filter, setting the text re-enters once through `textChanged`.
  if (_id_filter->text() != id) _id_filter->setText(id);
  _proxy->vSetNmsId(id);
  vUpdateStatus();
}

void TStudioTrafficPage::vTakeFrames() {
  // A direct call also cancels any pending timeout, so the same gathering is not taken twice.
  _pace->stop();
  std::uint64_t dropped = 0;
  std::vector<TdTappedFrame> frames = _link.TakeTraffic(dropped);
  if (_paused) {
    // Held back, bounded as the list is: the oldest held go first.
    _held_dropped += dropped;
    _held.insert(_held.end(), std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    // The cap keeps the newest frames: with a cap of N and N+3 held, the first 3 are erased and
    // counted as dropped.
    if (_held.size() > TTrafficModel::kMaxRows) {
      const std::size_t excess = _held.size() - TTrafficModel::kMaxRows;
      _held.erase(_held.begin(), _held.begin() + static_cast<std::ptrdiff_t>(excess));
      _held_dropped += excess;
    }
    vUpdateStatus();
    return;
  }
  _model->vAddDropped(dropped);
  vAdd(frames);
}

void TStudioTrafficPage::vAdd(const std::vector<TdTappedFrame>& frames) {
  if (frames.empty()) {
    vUpdateStatus();
    return;
  }
  // The list follows the newest frames while it is scrolled to its end.
  QScrollBar* bar = _view->verticalScrollBar();
  // Whether the view was at the end is read before the append, because the append raises the
  // scroll maximum.
  const bool follow = bar->value() >= bar->maximum();
  _model->vAppend(frames);
  if (follow) _view->scrollToBottom();
  vUpdateStatus();
  emit framesAdded(static_cast<int>(frames.size()));
}

QString TStudioTrafficPage::strGetDecodeFailure() const { return _failure->isVisible() ? _failure->text() : QString(); }

void TStudioTrafficPage::vShowSelected() {
  _tree->clear();
  _hex->clear();
  _failure->vClear();
  _failure->setVisible(false);
  // The index is invalid when no row is current, for example after a Clear, and then the detail
  // stays empty.
  const QModelIndex current = _proxy->mapToSource(_view->currentIndex());
  if (!current.isValid()) return;
  const TdTrafficRow& row = _model->rGetRow(current.row());
  _hex->setPlainText(strHexDump(row.strBytes));
  // The frame is decoded again on every selection; the row keeps only its bytes.
  const TPacketDecodeResult decoded = tdDecodeFrame(_definitions.Set(), row.strBytes);
  if (!decoded.bOk()) {
    _failure->vSetStatus(tr("Does not decode: %1").arg(Q(decoded.strGetFailureText())));
    _failure->setVisible(true);
  }
  // The failing block's path is passed only when decoding failed; otherwise an empty path matches
  // no field.
  vAddFields(nullptr, decoded.Fields, String(), decoded.bOk() ? String() : decoded.strFailedBlock);
  _tree->expandAll();
}

void TStudioTrafficPage::vAddFields(QTreeWidgetItem* parent, const std::vector<TDecodedField>& fields,
                                    const String& path, const String& failedBlock) {
  for (const TDecodedField& field : fields) {
    // Paths are joined with dots, such as "Packet.Payload.NmsID", which is the form compared with
    // `failedBlock`.
    const String field_path = path.empty() ? field.strName : path + "." + field.strName;
    // A leaf shows its value; a field with children shows its definition instead.
    QStringList columns{Q(field.strName), field.Children.empty() ? Q(field.strGetValueText()) : Q(field.strDefinition),
                        QString::number(field.u32Offset), QString::number(field.u32Length)};
    auto* item = parent ? new QTreeWidgetItem(parent, columns) : new QTreeWidgetItem(_tree, columns);
    // A field is red when it is the block where decoding stopped or a CRC16 whose check failed.
    const bool failed = field_path == failedBlock || (field.tdType == TdBlockType::CRC16 && !field.bCrcOk);
    if (failed)
      for (int column = 0; column < 4; ++column) item->setForeground(column, QColor(0xB0, 0x00, 0x20));
    vAddFields(item, field.Children, field_path, failedBlock);
  }
}

void TStudioTrafficPage::vUpdateStatus() {
  QString text = tr("%1 frames, %2 shown, %3 with CRC errors")
                     .arg(_model->rowCount())
                     .arg(_proxy->rowCount())
                     .arg(_model->u64GetCrcErrors());
  if (_model->u64GetDropped() > 0) text += tr(", %1 oldest dropped").arg(_model->u64GetDropped());
  // The held count includes frames dropped while paused, so it reports every frame that arrived.
  if (_paused) text += tr(" · paused: %1 new frames held").arg(_held.size() + _held_dropped);
  if (!_capture->isChecked()) text += tr(" · not capturing");
  if (!_message.isEmpty()) text += " · " + _message;
  _status->vSetStatus(text);
}

QString TStudioTrafficPage::strGetStatus() const { return _status->text(); }

bool TStudioTrafficPage::bSaveCapture(const QString& path, QString& error) {
  String text;
  // Every row of the model is written, whatever the filters hide.
  for (int row = 0; row < _model->rowCount(); ++row) text += _model->strGetCaptureLine(row).toStdString() + "\n";
  try {
    // The bytes are written to the temporary name `vReplaceFile` supplies; any exception from it
    // becomes the error text and a false result.
    vReplaceFile(path.toStdString(), [&text](const String& tempName) { WriteFileBytes(tempName, text); });
  } catch (const std::exception& e) {
    error = tr("The capture was not saved: %1").arg(Q(e.what()));
    return false;
  }
  return true;
}

void TStudioTrafficPage::vSaveAs() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Save capture"), QString(), tr("Text files (*.txt)"));
  if (path.isEmpty()) return;
  QString error;
  // The result goes into `_message`, so it stays after the frame counts in the status line.
  _message = bSaveCapture(path, error) ? tr("Saved %1 frames to %2").arg(_model->rowCount()).arg(path) : error;
  vUpdateStatus();
}

TTrafficComposer* TStudioTrafficPage::pOpenComposer() {
  // Only one composer exists at a time; a second request brings the open one to the front.
  if (_composer) {
    _composer->raise();
    _composer->activateWindow();
    return _composer;
  }
  TdComposedFields fields;
  // The harmless question: the largest block size.
  fields.strNmsId = "1.3108";
  if (_composer_defaults) fields = _composer_defaults();
  _composer = new TTrafficComposer(fields, _definitions, this);
  // Once closed, the dialog is deleted and the QPointer clears, so the next request builds a new
  // one.
  _composer->setAttribute(Qt::WA_DeleteOnClose);
  // The refusal is asked for when Send is pressed, so it reflects the link's state at that moment.
  _composer->fnSendRefusal = [this] { return _link.strGetSendRefusal(); };
  connect(_composer, &TTrafficComposer::sendConfirmed, this,
          [this](const String& packet, const String&) { _link.vSendRawPacket(packet); });
  _composer->show();
  return _composer;
}
