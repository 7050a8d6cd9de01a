#include "studio/transfer/TStudioTransferPage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "frontend/ToolSupport.h"
#include "gui/TBlockMapView.h"
#include "gui/TStatusLabel.h"
#include "nms/core/TNmsTransferProgress.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "studio/core/StudioWording.h"

namespace {

/// The rows of the block map, in the interface's language (read when a map is drawn, after
/// the language is chosen).
QStringList PassNames() {
  return {QCoreApplication::translate("TStudioTransferPage", "First pass"),
          QCoreApplication::translate("TStudioTransferPage", "Re-send 1"),
          QCoreApplication::translate("TStudioTransferPage", "Re-send 2"),
          QCoreApplication::translate("TStudioTransferPage", "Re-send 3")};
}

constexpr int kRefreshMs = 50;

const QColor kGreen(0x2e, 0xa0, 0x43);
const QColor kRed(0xd0, 0x30, 0x30);
const QColor kAmber(0xe0, 0x9a, 0x10);
const QColor kBlue(0x30, 0x80, 0xe0);

/// "12.3 kB/s", "830 B/s".
QString strRate(double bytesPerSecond) {
  if (bytesPerSecond >= 1000) return QString::number(bytesPerSecond / 1000, 'f', 1) + " kB/s";
  return QString::number(static_cast<int>(bytesPerSecond)) + " B/s";
}

/// "1:05", "0:07"; "--:--" while not known.
QString strDuration(double seconds) {
  if (seconds < 0) return "--:--";
  const int whole = static_cast<int>(std::lround(seconds));
  return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

/// The blocks of `row` in `state`.
int i32Count(const std::vector<std::uint8_t>& row, TdBlockState state) {
  return static_cast<int>(std::count(row.begin(), row.end(), static_cast<std::uint8_t>(state)));
}

void vDescribe(QWidget* widget, const QString& name, const QString& objectName) {
  widget->setAccessibleName(name);
  widget->setObjectName(objectName);
}

/// A page that scrolls only when the window cannot give it the least height it needs at its
/// width (`fnNeeded`); otherwise the page fills the area and its layout shares the room.
class TPageArea : public QScrollArea {
public:
  TPageArea(QWidget* page, std::function<int(int)> fnNeeded) : _needed(std::move(fnNeeded)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setWidget(page);
    // The page's own fields take the keyboard; the area scrolls to the one that has it.
    setFocusPolicy(Qt::NoFocus);
    // A change of the page's hints reaches the viewport as a layout request.
    viewport()->installEventFilter(this);
  }

  QSize sizeHint() const override { return widget()->sizeHint(); }
  QSize minimumSizeHint() const override { return {widget()->minimumSizeHint().width(), 8 * fontMetrics().height()}; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    vFit();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport() && event->type() == QEvent::LayoutRequest) vFit();
    return QScrollArea::eventFilter(watched, event);
  }

private:
  void vFit() {
    const QSize room = maximumViewportSize();
    int width = room.width();
    int height = _needed(width);
    if (height > room.height()) {
      // The scroll bar takes its width from the page.
      width -= verticalScrollBar()->sizeHint().width();
      height = _needed(width);
    }
    widget()->resize(width, std::max(height, room.height()));
  }

  std::function<int(int)> _needed;
};

}  // namespace

TStudioTransferPage::TStudioTransferPage(TStudioLink& link, TStudioSettings& settings, const TdTransferPresets& presets,
                                         QWidget* parent)
    : QWidget(parent), _link(link), _settings(settings) {
  auto* transferBox = new QGroupBox(tr("File transfer"), this);
  auto* form = new QFormLayout;
  auto* fileRow = new QHBoxLayout;
  _local_file = new QComboBox(transferBox);
  _local_file->setEditable(true);
  _local_file->setInsertPolicy(QComboBox::NoInsert);
  _local_file->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _local_file->addItems(_settings.GetRecentFiles());
  _local_file->setCurrentIndex(-1);
  _local_file->setCurrentText(QString());
  vDescribe(_local_file, tr("Local file"), "localFile");
  _local_file->lineEdit()->setAccessibleName(tr("Local file"));
  _local_file->lineEdit()->setPlaceholderText(tr("Choose a file, pick a recent one or drop one here"));
  connect(_local_file, &QComboBox::currentTextChanged, this, &TStudioTransferPage::localFileChanged);
  _browse = new QPushButton(tr("&Browse…"), transferBox);
  vDescribe(_browse, tr("Browse for the local file"), "browseButton");
  connect(_browse, &QPushButton::clicked, this, &TStudioTransferPage::vChooseLocalFile);
  fileRow->addWidget(_local_file, 1);
  fileRow->addWidget(_browse);
  auto* fileLabel = new QLabel(tr("&Local file:"), transferBox);
  fileLabel->setBuddy(_local_file);
  form->addRow(fileLabel, fileRow);

  _remote_name = new QLineEdit(transferBox);
  _remote_name->setMaxLength(static_cast<int>(TVelorNmsFileTransferHandler::kMaxRemoteNameLength));
  _remote_name->setPlaceholderText(tr("The local file's name"));
  vDescribe(_remote_name, tr("Remote file name"), "remoteName");
  auto* remoteLabel = new QLabel(tr("&Remote name:"), transferBox);
  remoteLabel->setBuddy(_remote_name);
  form->addRow(remoteLabel, _remote_name);

  _block_size = new QSpinBox(transferBox);
  _block_size->setRange(0, kMaxBlockData);
  _block_size->setSpecialValueText(tr("Largest the device takes"));
  _block_size->setSuffix(tr(" bytes"));
  vDescribe(_block_size, tr("Block size"), "blockSize");
  auto* blockLabel = new QLabel(tr("Block si&ze:"), transferBox);
  blockLabel->setBuddy(_block_size);
  form->addRow(blockLabel, _block_size);

  auto* buttons = new QHBoxLayout;
  _start_button = new QPushButton(tr("Start"), transferBox);
  vDescribe(_start_button, tr("Send file"), "startButton");
  connect(_start_button, &QPushButton::clicked, this, &TStudioTransferPage::startRequested);
  _cancel_button = new QPushButton(tr("Cancel"), transferBox);
  vDescribe(_cancel_button, tr("Cancel"), "cancelButton");
  connect(_cancel_button, &QPushButton::clicked, this, &TStudioTransferPage::cancelRequested);
  buttons->addWidget(_start_button);
  buttons->addWidget(_cancel_button);
  buttons->addStretch(1);

  // As tall as its rows like at the width it has when there is room (the room left goes to
  // the logs); in a small window its blocks get smaller (see TPageArea).
  _block_map = new TBlockMapView(transferBox);
  vDescribe(_block_map, tr("Block map"), "blockMap");
  // A re-send pass lists only some blocks: the others are barely drawn, so the listed ones
  // stand out.
  _block_map->vSetStateStyle(static_cast<std::uint8_t>(TdBlockState::bsNone), tr("not in this pass"),
                             QColor(0xee, 0xee, 0xee));
  _block_map->vSetStateStyle(static_cast<std::uint8_t>(TdBlockState::bsPending), tr("pending"),
                             QColor(0xb0, 0xb0, 0xb0));
  _block_map->vSetStateStyle(static_cast<std::uint8_t>(TdBlockState::bsSent), tr("sent"), kBlue);
  _block_map->vSetStateStyle(static_cast<std::uint8_t>(TdBlockState::bsAcknowledged), tr("acknowledged"), kGreen);
  _block_map->vSetStateStyle(static_cast<std::uint8_t>(TdBlockState::bsListedMissing), tr("listed missing"), kAmber);
  _block_map->vSetStateStyle(static_cast<std::uint8_t>(TdBlockState::bsResent), tr("re-sent"),
                             QColor(0x10, 0x70, 0x70));
  _block_map->vSetStateStyle(static_cast<std::uint8_t>(TdBlockState::bsFailed), tr("failed"), kRed);
  _block_map->vSetRows(PassNames(), 0);
  _pass_summary = new TStatusLabel(tr("Passes"), "passSummary", transferBox);
  _pass_summary->setWordWrap(true);

  _progress = new QProgressBar(transferBox);
  _progress->setRange(0, 100);
  _progress->setValue(0);
  vDescribe(_progress, tr("Progress"), "progressBar");
  // The lines that tell the state are read as they stand; their kind is their description.
  _progress_text = new TStatusLabel(tr("Progress details"), "progressText", transferBox);
  _result = new TStatusLabel(tr("Result"), "resultText", transferBox);
  _result->setWordWrap(true);
  _result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  auto* transferLayout = new QVBoxLayout(transferBox);
  transferLayout->addLayout(form);
  transferLayout->addLayout(buttons);
  transferLayout->addWidget(_block_map);
  transferLayout->addWidget(_pass_summary);
  transferLayout->addWidget(_progress);
  transferLayout->addWidget(_progress_text);
  transferLayout->addWidget(_result);

  // The logs of the last run and where they are saved.
  auto* logsBox = new QGroupBox(tr("Logs"), this);
  auto* logsLayout = new QVBoxLayout(logsBox);
  auto* folderRow = new QHBoxLayout;
  _log_folder = new TStatusLabel(tr("Log folder"), "logFolder", logsBox);
  // A long path is shortened on screen, not the window widened for it.
  _log_folder->vSetElided(true);
  _log_folder->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _log_folder_button = new QPushButton(tr("Log &folder…"), logsBox);
  vDescribe(_log_folder_button, tr("Choose the log folder"), "logFolderButton");
  connect(_log_folder_button, &QPushButton::clicked, this, &TStudioTransferPage::vChooseLogFolder);
  folderRow->addWidget(new QLabel(tr("Saved in:"), logsBox));
  folderRow->addWidget(_log_folder, 1);
  folderRow->addWidget(_log_folder_button);
  logsLayout->addLayout(folderRow);
  _logs = new QTabWidget(logsBox);
  vDescribe(_logs, tr("Logs of the last run"), "logTabs");
  _exchange_log = new QPlainTextEdit(_logs);
  _traffic_log = new QPlainTextEdit(_logs);
  for (QPlainTextEdit* log : {_exchange_log, _traffic_log}) {
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setMaximumBlockCount(5000);
    log->setTabChangesFocus(true);
  }
  _exchange_log->setMaximumBlockCount(kExchangeLogLines);
  vDescribe(_exchange_log, tr("Exchange log"), "exchangeLog");
  vDescribe(_traffic_log, tr("Traffic log"), "trafficLog");
  _logs->addTab(_exchange_log, tr("Exchanges (ComLog.txt)"));
  _logs->addTab(_traffic_log, tr("Traffic (TransferLog.txt)"));
  logsLayout->addWidget(_logs);
  _log_folder->vSetStatus(QDir::toNativeSeparators(strGetLogFolder()));

  // The transfer page takes the height its rows need (the block map grows with the file);
  // the logs take the rest, and at least a few lines. A window too small for that gets a
  // smaller block map, and only when even its smallest blocks do not fit does the page
  // scroll: no line is ever squeezed under another.
  logsBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  logsBox->setMinimumHeight(8 * fontMetrics().height());
  auto* transferPage = new QWidget;
  transferPage->setObjectName("transferPage");
  auto* transferPageLayout = new QVBoxLayout(transferPage);
  transferPageLayout->setContentsMargins(0, 0, 0, 0);
  transferPageLayout->addWidget(transferBox);
  transferPageLayout->addWidget(logsBox, 1);
  TBlockMapView* map = _block_map;
  auto* transferArea = new TPageArea(transferPage, [transferBox, logsBox, transferPageLayout, map](int width) {
    // The transfer box with the smallest blocks, and the logs' few lines.
    const int slack = map->sizeHint().height() - map->minimumSizeHint().height();
    return transferBox->heightForWidth(width) - slack + transferPageLayout->spacing() + logsBox->minimumHeight();
  });
  transferArea->setObjectName("transferArea");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(transferArea);

  if (!presets.strLocalFileName.empty()) vSetLocalFile(QString::fromStdString(presets.strLocalFileName));
  _remote_name->setText(presets.strRemoteFileName.empty() && presets.strLocalFileName.empty()
                            ? _settings.strGetRemoteName()
                            : QString::fromStdString(presets.strRemoteFileName));
  _block_size->setValue(presets.i32BlockSize >= 0 ? presets.i32BlockSize : _settings.i32GetBlockSize());

  // The progress signal comes up to twice a block; the display follows at most 20 times a
  // second, which the eye cannot tell from every change and which keeps the window's work
  // per second independent of the line's rate.
  _refresh = new QTimer(this);
  _refresh->setSingleShot(true);
  _refresh->setInterval(kRefreshMs);
  connect(_refresh, &QTimer::timeout, this, &TStudioTransferPage::vShowProgress);
  connect(&_link, &TStudioLink::progressChanged, this, [this] {
    if (!_refresh->isActive()) _refresh->start();
  });
  connect(&_link, &TStudioLink::transferFinished, this, &TStudioTransferPage::vShowReport);
  // The exchange log shows as it grows: the lines gather for kRefreshMs and come over in
  // one batch.
  _log_pace = new QTimer(this);
  _log_pace->setSingleShot(true);
  _log_pace->setInterval(kRefreshMs);
  connect(_log_pace, &QTimer::timeout, this, &TStudioTransferPage::vTakeExchangeLog);
  connect(&_link, &TStudioLink::transferStarted, this, [this] { _log_live = true; });
  connect(&_link, &TStudioLink::exchangeLogGrew, this, [this] {
    if (_log_live && !_log_pace->isActive()) _log_pace->start();
  });
}

void TStudioTransferPage::vNewConnection() {
  _good_frames = 0;
  _crc_errors = 0;
}

void TStudioTransferPage::vAppendMessage(const QString& text) { _exchange_log->appendPlainText(text); }

QString TStudioTransferPage::strGetLocalFile() const { return _local_file->currentText().trimmed(); }

void TStudioTransferPage::vSetActionsEnabled(bool send, bool cancel) {
  _start_button->setEnabled(send);
  _cancel_button->setEnabled(cancel);
  for (QWidget* field : std::initializer_list<QWidget*>{_local_file, _browse, _remote_name, _block_size})
    field->setEnabled(!_running);
}

void TStudioTransferPage::vCancel() {
  if (!_running) return;
  _progress_text->vSetStatus(tr("Cancelling…"));
  emit taskProgress(_transfer_task, tr("Cancelling…"), _progress->value());
  _link.vCancel();
}

QString TStudioTransferPage::strGetLogFolder() const {
  QString folder = _settings.strGetLogFolder();
  if (folder.isEmpty()) {
    String warning;
    folder = QString::fromStdString(strGetLogDirectory(warning));
  }
  if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
  return folder;
}

void TStudioTransferPage::vStart(const std::optional<TdStation>& station) {
  const QString local = strGetLocalFile();
  TdTransferRequest request;
  request.strLocalFileName = local.toStdString();
  request.strRemoteFileName = _remote_name->text().trimmed().toUpper().toStdString();
  request.u16BlockSize = static_cast<unsigned>(_block_size->value());
  request.strLogFolder = strGetLogFolder().toStdString();
  // The station selected on the network page, else the port settings' address.
  if (station) {
    request.bOwnTarget = true;
    request.tdTarget.u16DestinationAddress = station->u16Address;
    request.tdTarget.u8SubUnit = station->u8SubUnit;
  }
  _settings.vAddRecentFile(local);
  _settings.vSetRemoteName(_remote_name->text());
  _settings.vSetBlockSize(_block_size->value());
  _local_file->blockSignals(true);
  _local_file->clear();
  _local_file->addItems(_settings.GetRecentFiles());
  _local_file->setCurrentText(local);
  _local_file->blockSignals(false);

  _running = true;
  _generation = UINT64_MAX;
  _block_count = UINT32_MAX;
  _bytes_sent = 0;
  _block_map->vSetRows(PassNames(), 0);
  _pass_summary->vClear();
  _progress->setValue(0);
  _progress_text->vSetStatus(tr("Starting…"));
  _result->vClear();
  _result->setStyleSheet(QString());
  emit errorsCleared();
  // The pane shows this run from its first line (the link says when it begins).
  _exchange_log->clear();
  _traffic_log->clear();
  _log_live = false;
  _transfer_task = tr("Sending %1").arg(QFileInfo(local).fileName());
  emit taskProgress(_transfer_task, tr("Starting…"), 0);
  emit runningChanged();
  _link.vSendFile(request);
}

void TStudioTransferPage::vShowProgress() {
  TdLinkSnapshot snapshot;
  if (!_link.bReadSnapshot(snapshot, _generation)) return;
  const TdTransferFigures& figures = snapshot.Figures;
  if (snapshot.u32GoodFrames != _good_frames) emit activity(false);
  if (figures.u64BytesSent != _bytes_sent) emit activity(true);
  if (snapshot.u32CrcErrors != _crc_errors)
    emit crcErrorsSeen(tr("%n frame(s) failed their CRC", nullptr, static_cast<int>(snapshot.u32CrcErrors)));
  _good_frames = snapshot.u32GoodFrames;
  _bytes_sent = figures.u64BytesSent;
  _crc_errors = snapshot.u32CrcErrors;
  if (!_running) return;

  if (snapshot.bRowsRead) {
    if (figures.u32BlockCount != _block_count) {
      _block_count = figures.u32BlockCount;
      _block_map->vSetRows(PassNames(), _block_count);
    }
    QStringList summary;
    for (std::uint32_t pass = 0; pass < TNmsTransferProgress::kPassCount; ++pass) {
      const std::vector<std::uint8_t>& row = snapshot.Rows[pass];
      if (row.empty()) continue;
      _block_map->vSetRowStates(static_cast<int>(pass), row);
      if (pass == 0) continue;
      const int listed = static_cast<int>(row.size()) - i32Count(row, TdBlockState::bsNone);
      if (listed == 0) continue;
      const int failed = i32Count(row, TdBlockState::bsFailed);
      summary << tr("%1: %2 listed missing, %3 re-sent%4")
                     .arg(PassNames()[static_cast<int>(pass)])
                     .arg(listed)
                     .arg(i32Count(row, TdBlockState::bsResent))
                     .arg(failed ? tr(", %1 failed").arg(failed) : QString());
    }
    _pass_summary->vSetStatus(summary.join("\n"));
  }
  const int state = snapshot.Progress.i32State;
  if (state != 1) {
    _progress->setValue(snapshot.Progress.i32Percent);
    QString text = TStudioWording::strStep(state);
    emit taskProgress(_transfer_task, text, snapshot.Progress.i32Percent);
    if (figures.u32BlockCount > 0)
      text += tr(" — %1 of %2 bytes, %3, %4 left")
                  .arg(figures.u64BytesSent)
                  .arg(figures.u64FileSize)
                  .arg(strRate(figures.dBytesPerSecond))
                  .arg(strDuration(figures.dSecondsLeft));
    _progress_text->vSetStatus(text);
  }
}

void TStudioTransferPage::vShowReport(const TdTransferReport& report) {
  // The last changes of the run first, so the map shows how it ended.
  _refresh->stop();
  vShowProgress();
  _running = false;
  const TdTransferOutcome& outcome = report.Outcome;
  QStringList lines;
  if (outcome.bTransferred()) {
    _progress->setValue(100);
    lines << tr("Transferred (exit code %1)").arg(report.i32ToolExitCode);
    _result->setStyleSheet(QString("color: %1").arg(kGreen.name()));
  } else {
    lines << (report.bNoPort ? tr("ERROR: Cannot open comport!") : TStudioWording::strTransferReason(outcome))
          << tr("Exit code %1").arg(report.i32ToolExitCode);
    _result->setStyleSheet(QString("color: %1").arg(kRed.name()));
  }
  // The warning, the refusal and the hint, as the tool writes them on standard error; a
  // refusal or silence is the link's error too.
  const QStringList details = TStudioWording::Details(outcome);
  lines << details;
  if (outcome.bRefused || outcome.bNoAnswer) emit linkError(details.back());
  for (const TdLogNotWritten& log : report.LogsNotWritten) lines << TStudioWording::strLogNotWritten(log.strError);
  _result->vSetStatus(lines.join("\n"));
  _progress_text->vSetStatus(outcome.bTransferred() ? tr("Finished") : tr("Failed"));
  // The pane has followed the run; the lines after its last batch are waiting in the link.
  _log_pace->stop();
  vTakeExchangeLog();
  _log_live = false;
  _traffic_log->setPlainText(report.TrafficLog.join("\n"));
  if (!report.LogFiles.isEmpty()) emit message(tr("Logs saved: %1").arg(report.LogFiles.join(", ")));
  emit runningChanged();
  emit transferShown(report.i32ToolExitCode);
}

void TStudioTransferPage::vTakeExchangeLog() {
  if (!_log_live) return;
  // One append a batch: the pane lays out once, and keeps the end in view if it was there.
  const QStringList lines = _link.TakeExchangeLog();
  if (lines.isEmpty()) return;
  // The pane follows the newest lines unless the user has scrolled back to read.
  QScrollBar* bar = _exchange_log->verticalScrollBar();
  const bool following = bar->value() >= bar->maximum();
  _exchange_log->appendPlainText(lines.join('\n'));
  if (following) bar->setValue(bar->maximum());
}

void TStudioTransferPage::vChooseLocalFile() {
  const QString start = strGetLocalFile().isEmpty() ? QDir::homePath() : QFileInfo(strGetLocalFile()).absolutePath();
  const QString file = QFileDialog::getOpenFileName(this, tr("Local file"), start);
  if (!file.isEmpty()) vSetLocalFile(file);
}

void TStudioTransferPage::vSetLocalFile(const QString& path) {
  _local_file->setCurrentText(path);
  emit localFileChanged();
}

void TStudioTransferPage::vChooseLogFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, tr("Log folder"), strGetLogFolder());
  if (folder.isEmpty()) return;
  _settings.vSetLogFolder(folder);
  _settings.vSync();
  _log_folder->vSetStatus(QDir::toNativeSeparators(strGetLogFolder()));
}
