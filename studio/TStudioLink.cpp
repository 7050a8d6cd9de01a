#include "studio/TStudioLink.h"

#include <signal.h>

#include <chrono>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TVelorNms.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "nms/session/PortReasons.h"
#include "studio/StudioPortSetup.h"

namespace {

constexpr const char* kComLogName = "ComLog.txt";
constexpr const char* kTransferLogName = "TransferLog.txt";
/// The receive thread's words for a line that went away under an open port.
constexpr const char* kLostPrefix = "Connection lost on ComPort ";

// The loop that follows a transfer wakes at least this often, as the tool's does.
constexpr std::chrono::milliseconds kProgressTurn{100};

QStringList ToQStringList(const TStringList& lines) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(lines.Count()));
  for (std::size_t i = 0; i < lines.Count(); ++i) list << QString::fromStdString(lines[i]);
  return list;
}

/// Whether the device holds the file already: a cancel then changes nothing, as a signal
/// after the finalising answer changes nothing for the tool.
bool bFinalised(const TVelorNms& nms) { return nms.bIsTransferFinalised() && nms.i32GetErrorCode() == 0; }

}  // namespace

/// The library's messages come on any thread; they reach the link only while it lives.
struct TStudioLink::TdSinkTarget {
  std::mutex Mutex;
  TStudioLink* pLink = nullptr;
};

TStudioLink::TStudioLink(QObject* parent) : QObject(parent), _sink(std::make_shared<TdSinkTarget>()) {
  qRegisterMetaType<TdTransferReport>();
  qRegisterMetaType<TdValueTaskResult>();
  qRegisterMetaType<TdValueBackupProgress>();
  _sink->pLink = this;
  SetErrorMessageSink([sink = _sink](const String& text) {
    std::lock_guard lock(sink->Mutex);
    if (!sink->pLink) return;
    const QString message = QString::fromStdString(text);
    if (text.rfind(kLostPrefix, 0) == 0)
      emit sink->pLink->lineLost(message);
    else
      emit sink->pLink->message(message);
  });
  _thread = std::thread([this] { vRun(); });
}

TStudioLink::~TStudioLink() {
  vCancel();
  {
    std::lock_guard lock(_queue_mutex);
    _stopping = true;
  }
  _queue_cv.notify_all();
  _thread.join();
  SetErrorMessageSink({});
  std::lock_guard lock(_sink->Mutex);
  _sink->pLink = nullptr;
}

void TStudioLink::vPost(std::function<void()> job) {
  {
    std::lock_guard lock(_queue_mutex);
    _queue.push_back(std::move(job));
  }
  _queue_cv.notify_one();
}

void TStudioLink::vRun() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(_queue_mutex);
      _queue_cv.wait(lock, [this] { return _stopping || !_queue.empty(); });
      // Requests still queued at the end are dropped: the window is gone.
      if (_stopping) break;
      job = std::move(_queue.front());
      _queue.pop_front();
    }
    job();
  }
  vDoDisconnect();
}

void TStudioLink::vConnect(const TdPortSetup& setup) {
  vPost([this, setup] { vDoConnect(setup); });
}

void TStudioLink::vDisconnect() {
  vPost([this] {
    vDoDisconnect();
    emit disconnected();
  });
}

void TStudioLink::vSendFile(const TdTransferRequest& request) {
  // Marked at once, so that a Cancel right after the request is not lost.
  _cancel_requested.store(false);
  _transfer_running.store(true);
  vPost([this, request] { vDoSendFile(request); });
}

void TStudioLink::vTest(const TdPortSetup& setup) {
  vPost([this, setup] { vDoTest(setup); });
}

void TStudioLink::vRunValueTask(const TdValueTaskRequest& request) {
  _value_cancel_asked.store(false);
  _value_task_running.store(true);
  vPost([this, request] { vDoValueTask(request); });
}

void TStudioLink::vCheckStations(const std::vector<TdStationTarget>& stations) {
  _check_cancelled.store(false);
  _check_running.store(true);
  vPost([this, stations] { vDoCheckStations(stations); });
}

void TStudioLink::vCancel() {
  if (_check_running.load()) {
    _check_cancelled.store(true);
    std::lock_guard lock(_nms_mutex);
    if (_nms_shared) _nms_shared->vInterrupt();
    return;
  }
  if (_value_task_running.load()) {
    std::lock_guard lock(_nms_mutex);
    _value_cancel_asked.store(true);
    if (_value_task_begun && _values_shared) _values_shared->vCancel();
    return;
  }
  if (!_transfer_running.load()) return;
  _cancel_requested.store(true);
  std::lock_guard lock(_nms_mutex);
  if (_nms_shared && !bFinalised(*_nms_shared)) _nms_shared->vInterrupt();
}

bool TStudioLink::bReadSnapshot(TdLinkSnapshot& snapshot, std::uint64_t& lastGeneration) {
  // The notice is taken back first: a change after this point posts a new one.
  _progress_posted.store(false);
  std::lock_guard lock(_nms_mutex);
  if (!_nms_shared || !_port_shared) return false;
  snapshot.Progress = _nms_shared->tdGetProgress();
  const TNmsTransferProgress& model = _nms_shared->GetTransferProgress();
  snapshot.Figures = model.tdGetFigures();
  snapshot.bRowsRead = snapshot.Figures.u64Generation != lastGeneration;
  if (snapshot.bRowsRead) {
    for (std::uint32_t pass = 0; pass < TNmsTransferProgress::kPassCount; ++pass)
      snapshot.Rows[pass] = model.GetPassStates(pass);
    lastGeneration = snapshot.Figures.u64Generation;
  }
  snapshot.u32GoodFrames = _port_shared->u32GetGoodFrameCount();
  snapshot.u32CrcErrors = _port_shared->u32GetCrcErrorCount();
  return true;
}

void TStudioLink::vPostProgress() {
  if (!_progress_posted.exchange(true)) emit progressChanged();
}

void TStudioLink::vSetTrafficWanted(bool wanted) {
  std::lock_guard lock(_nms_mutex);
  _traffic_wanted = wanted;
  if (_port_shared) vFollowTrafficLocked(*_port_shared);
}

void TStudioLink::vFollowTrafficLocked(TCommPort& port) {
  if (_traffic_wanted)
    port.vSetFrameTap([this](const TdTappedFrame& frame) { vTapFrame(frame); });
  else
    port.vSetFrameTap({});
}

void TStudioLink::vTapFrame(const TdTappedFrame& frame) {
  // On the port's threads, with its receive lock held: store and go. The window takes the
  // frames in batches, woken by one signal however many came.
  {
    std::lock_guard lock(_traffic_mutex);
    if (_traffic.size() >= kTrafficLimit) {
      _traffic.pop_front();
      ++_traffic_dropped;
    }
    _traffic.push_back(frame);
  }
  if (!_traffic_posted.exchange(true)) emit trafficArrived();
}

std::vector<TdTappedFrame> TStudioLink::TakeTraffic(std::uint64_t& dropped) {
  // The notice is taken back first: a frame after this point posts a new one.
  _traffic_posted.store(false);
  std::lock_guard lock(_traffic_mutex);
  std::vector<TdTappedFrame> frames(std::make_move_iterator(_traffic.begin()), std::make_move_iterator(_traffic.end()));
  _traffic.clear();
  dropped = std::exchange(_traffic_dropped, 0);
  return frames;
}

void TStudioLink::vSinkLogLine(const String& line) {
  // On the worker's thread for every line: store and go, as a tapped frame. The window takes
  // the lines in batches, woken by one signal however many came.
  if (!_exchange_log_wanted.load()) return;
  {
    std::lock_guard lock(_exchange_log_mutex);
    if (_exchange_log.size() >= kExchangeLogLimit) _exchange_log.pop_front();
    _exchange_log.push_back(line);
  }
  if (!_exchange_log_posted.exchange(true)) emit exchangeLogGrew();
}

QStringList TStudioLink::TakeExchangeLog() {
  // The notice is taken back first: a line after this point posts a new one.
  _exchange_log_posted.store(false);
  std::deque<String> lines;
  {
    std::lock_guard lock(_exchange_log_mutex);
    lines.swap(_exchange_log);
  }
  QStringList list;
  list.reserve(static_cast<qsizetype>(lines.size()));
  for (const String& line : lines) list << QString::fromStdString(line);
  return list;
}

QString TStudioLink::strGetSendRefusal() const {
  if (_transfer_running.load()) return tr("A transfer is running: wait for its end");
  if (_value_task_running.load()) return tr("A task of the values page is running: wait for its end");
  if (_check_running.load()) return tr("The stations are being checked: wait for the end");
  std::lock_guard lock(_nms_mutex);
  if (!_port_shared) return tr("The port is closed: connect first");
  return QString();
}

void TStudioLink::vSendRawPacket(const String& packet) {
  vPost([this, packet] {
    // Asked again here: the port may have closed since, and a task asked for after this
    // packet refuses it too (the window has marked it running already).
    QString refusal = strGetSendRefusal();
    if (refusal.isEmpty() && !_port) refusal = tr("The port is closed: connect first");
    if (!refusal.isEmpty()) {
      emit rawPacketSent(false, refusal);
      return;
    }
    _port->WriteString(packet);
    emit activity(true);
    emit rawPacketSent(true, tr("Sent a packet of %1 bytes").arg(packet.size()));
  });
}

void TStudioLink::vDoConnect(const TdPortSetup& setup) {
  vDoDisconnect();
  auto port = std::make_unique<TCommPort>(nullptr);
  auto nms = std::make_unique<TVelorNms>();
  // The communicator switches the port to NMS packet mode (and COM1) first; the address
  // and the line settings come after, as in the tool.
  nms->vSetCommPort(port.get());
  String reason;
  if (!bApplyPortSetup(*port, setup, reason)) {
    emit connectFailed(QString::fromStdString(reason));
    return;
  }
  // Nobody here runs CheckSynchronize: the receive thread must never wait for a notice.
  port->DisableEvents();
  port->Open();
  if (!port->bGetConnected()) {
    emit connectFailed(QString::fromStdString(strGetPortOpenFailure(*port)));
    return;
  }
  nms->vStart();
  nms->GetTransferProgress().vSetOnChange([this] { vPostProgress(); });
  nms->pGetCommunicator()->vSetLineSink([this](const String& line) { vSinkLogLine(line); });
  auto values = std::make_unique<TStudioValueTasks>(*nms, *port);
  values->vSetOnProgress([this](const TdValueBackupProgress& progress) { emit valueProgress(progress); });
  _setup = setup;
  {
    std::lock_guard lock(_nms_mutex);
    _nms_shared = nms.get();
    _port_shared = port.get();
    _values_shared = values.get();
    vFollowTrafficLocked(*port);
  }
  _values = std::move(values);
  _nms = std::move(nms);
  _port = std::move(port);
  emit connected(QString::fromStdString(strGetPortLabel(*_port)));
}

void TStudioLink::vDoDisconnect() {
  if (!_port) return;
  {
    std::lock_guard lock(_nms_mutex);
    _nms_shared = nullptr;
    _port_shared = nullptr;
    _values_shared = nullptr;
  }
  _nms->GetTransferProgress().vSetOnChange({});
  _nms->pGetCommunicator()->vSetLineSink({});
  _values.reset();
  // The facade goes first (its workers use the port), then the port closes, as in the tool.
  _nms.reset();
  _port.reset();
}

void TStudioLink::vDoSendFile(const TdTransferRequest& request) {
  if (!_nms) {
    _transfer_running.store(false);
    TdTransferReport report;
    report.Outcome.i32ExitCode = 3;
    report.Outcome.strReason = "ERROR: Cannot open comport!";
    report.i32ToolExitCode = 3;
    emit transferFinished(report);
    return;
  }
  TVelorNms& nms = *_nms;
  // The logs of this run only, as the tool's are; the window follows the exchange log from
  // the run's first line.
  nms.pGetCommunicator()->vClearLog();
  {
    std::lock_guard lock(_exchange_log_mutex);
    _exchange_log.clear();
  }
  _exchange_log_posted.store(false);
  _exchange_log_wanted.store(true);
  nms.vSetBlockSize(static_cast<unsigned short>(request.u16BlockSize));
  nms.vSetFileType(0);
  const TdNmsTarget target = tdGetTarget(request.bOwnTarget, request.tdTarget);
  const Uint16 destination = target.u16DestinationAddress;
  nms.vSetSourceAddress(target.u16SourceAddress);
  nms.vSetDestinationAddress(destination);
  nms.vSetSubUnit(target.u8SubUnit);
  // The worker's first request follows the start at once, so it must find the time-out and
  // the retry count in place.
  nms.vSetTimeOut(target.u8TimeOut);
  nms.vSetRetryCount(target.u32Retries);
  emit transferStarted();
  nms.vStartFileTransfer(request.strLocalFileName, request.strRemoteFileName);
  // A Cancel that came before the worker started ends it here.
  if (_cancel_requested.load()) vCancel();
  TdNmsProgress shown{};
  for (;;) {
    const TdNmsProgress progress = nms.tdGetProgress();
    if (progress.i32State == 1) break;
    // Steps and percentages that the block model does not tell of (the announcement) still
    // reach the window.
    if (progress.i32State != shown.i32State || progress.i32Percent != shown.i32Percent) vPostProgress();
    shown = progress;
    nms.bWaitForProgress(kProgressTurn);
  }
  vPostProgress();
  // The worker is idle: the buffer holds the run's last lines for the window to take.
  _exchange_log_wanted.store(false);

  TdTransferReport report;
  report.Outcome = tdDecideTransferOutcome(nms, *_port, destination);
  // Cancel is the studio's Ctrl-C: the tool would end with 130 unless the device held the
  // file already.
  report.i32ToolExitCode = _cancel_requested.load() && !report.Outcome.bTransferred()
                               ? i32GetInterruptedExitCode(false, SIGINT)
                               : report.Outcome.i32ExitCode;
  const TStringList comLog = nms.GetComLog();
  const TStringList trafficLog = _port->GetCommunicationBuffer();
  report.ExchangeLog = ToQStringList(comLog);
  report.TrafficLog = ToQStringList(trafficLog);
  if (!request.strLogFolder.empty()) {
    for (const auto& [lines, name] : {std::pair{&comLog, kComLogName}, std::pair{&trafficLog, kTransferLogName}}) {
      const String path = request.strLogFolder + name;
      try {
        lines->SaveToFile(path);
        report.LogFiles << QString::fromStdString(path);
      } catch (const std::exception& e) {
        report.LogWarnings << QString::fromStdString(String("WARNING: log file not written: ") + e.what());
      }
    }
  }
  // An interrupted run leaves the port's waits cancelled for good: as the tool's port, it
  // is closed, and a new connection starts afresh.
  const bool closePort = _cancel_requested.load() && !report.Outcome.bTransferred();
  if (closePort) vDoDisconnect();
  _transfer_running.store(false);
  emit transferFinished(report);
  if (closePort) emit disconnected();
}

void TStudioLink::vDoTest(const TdPortSetup& setup) {
  // The open port is asked when the test is of its own line; any other is opened for the
  // test alone and closed again.
  std::unique_ptr<TCommPort> ownPort;
  std::unique_ptr<TVelorNmsCommunicator> ownCommunicator;
  TCommPort* port = nullptr;
  TVelorNmsCommunicator* communicator = nullptr;
  if (_port && setup.tdLine.strPort == _setup.tdLine.strPort) {
    port = _port.get();
    communicator = _nms->pGetCommunicator();
  } else {
    ownPort = std::make_unique<TCommPort>(nullptr);
    ownCommunicator = std::make_unique<TVelorNmsCommunicator>();
    ownCommunicator->vSetCommPort(ownPort.get());
    String reason;
    if (!bApplyPortSetup(*ownPort, setup, reason)) {
      emit testFinished(false, QString::fromStdString(reason));
      return;
    }
    ownPort->DisableEvents();
    ownPort->Open();
    if (!ownPort->bGetConnected()) {
      emit testFinished(false, QString::fromStdString(strGetPortOpenFailure(*ownPort)));
      return;
    }
    port = ownPort.get();
    communicator = ownCommunicator.get();
  }
  QString text;
  const bool ok = bAskLargestBlock(*communicator, *port, setup.tdTarget, text);
  emit testFinished(ok, text);
  if (ownPort) {
    ownCommunicator.reset();
    ownPort->Close();
  }
}

void TStudioLink::vDoValueTask(const TdValueTaskRequest& request) {
  using TdKind = TdValueTaskResult::TdKind;
  TdValueTaskResult result;
  result.tdKind = request.tdKind;
  String error;
  if (!_values) {
    result.strError = "No port is open: connect first";
  } else if (!_values->bUseDefinitions(request.strDefinitions, error)) {
    result.strError = error;
  } else {
    const TdNmsTarget target = tdGetTarget(request.bOwnTarget, request.tdTarget);
    bool cancelled_before = false;
    {
      // A Cancel that came while the task waited in the queue ends it before it begins;
      // any later one reaches the task itself.
      std::lock_guard lock(_nms_mutex);
      cancelled_before = _value_cancel_asked.load();
      _values->vClearCancel();
      _value_task_begun = !cancelled_before;
    }
    if (cancelled_before) {
      result.bCancelled = true;
    } else {
      result = [&] {
        switch (request.tdKind) {
          case TdKind::tkWRITE:
            return _values->tdWriteChanges(target, request.Changes);
          case TdKind::tkBACKUP:
            return _values->tdBackup(target, request.strFile);
          case TdKind::tkRESTORE_PLAN:
            return _values->tdPlanRestore(target, request.strFile);
          case TdKind::tkRESTORE:
            return _values->tdRestore(target);
          case TdKind::tkREAD:
            break;
        }
        return _values->tdReadAll(target);
      }();
      if (!result.bCancelled && result.Refusals.empty()) result.Refusals = _values->Refusals();
      std::lock_guard lock(_nms_mutex);
      _value_task_begun = false;
    }
  }
  // An exchange ended by Cancel leaves the line's waits cancelled for good: the port is
  // opened afresh, as a new connection would.
  const bool reopen = _values && _values->bCancelled();
  _value_task_running.store(false);
  emit valueTaskFinished(result);
  if (reopen) vDoConnect(_setup);
}

TdNmsTarget TStudioLink::tdGetTarget(bool ownTarget, const TdNmsTarget& station) const {
  TdNmsTarget target = _setup.tdTarget;
  if (ownTarget) {
    target.u16DestinationAddress = station.u16DestinationAddress;
    target.u8SubUnit = station.u8SubUnit;
  }
  return target;
}

bool TStudioLink::bAskLargestBlock(TVelorNmsCommunicator& communicator, const TCommPort& port,
                                   const TdNmsTarget& target, QString& text) {
  const unsigned destination = target.u16DestinationAddress;
  const unsigned subUnit = target.u8SubUnit;
  communicator.u16SourceAddress.store(target.u16SourceAddress);
  communicator.u16DestinationAddress.store(target.u16DestinationAddress);
  communicator.u8SubUnit.store(target.u8SubUnit);
  communicator.u8TimeOut.store(target.u8TimeOut);
  communicator.u32RetryCount.store(target.u32Retries);
  emit activity(true);
  const std::uint32_t frames_before = port.u32GetGoodFrameCount();
  const auto start = std::chrono::steady_clock::now();
  const TValueString answer = communicator.GetNmsValueRetry(MAX_BLOCK_SIZE);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const TdExchangeOutcome outcome = communicator.tdGetLastOutcome();
  if (outcome != TdExchangeOutcome::eoNO_ANSWER && outcome != TdExchangeOutcome::eoCANCELLED) emit activity(false);
  const String label = strGetPortLabel(port);
  if (!answer.bIsEmpty()) {
    text = QString::fromStdString("The device on " + label + " answers in " + std::to_string(elapsed.count()) +
                                  " ms: largest block size " + std::to_string(answer.u32GetValue()) + " bytes");
    return true;
  }
  if (outcome == TdExchangeOutcome::eoREFUSED) {
    const Uint16 code = communicator.u16LastErrorCode.load();
    text = QString::fromStdString("The device on " + label + " refused the question: error " + std::to_string(code) +
                                  ": " + communicator.strGetErrorText(code));
    return false;
  }
  if (outcome == TdExchangeOutcome::eoCANCELLED) {
    text = QString::fromStdString("Cancelled");
    return false;
  }
  // A remote station that does not answer: the local modem still acknowledges that it
  // sent the question on, which tells the radio link from the cable.
  if (destination != 0 && port.u32GetGoodFrameCount() != frames_before) {
    text = QString::fromStdString("The local modem on " + label + " sent the question on; the station at address " +
                                  std::to_string(destination) + ", sub-unit " + std::to_string(subUnit) +
                                  " did not answer within " + std::to_string(target.u8TimeOut) + " s");
    return false;
  }
  String hint = strGetNoAnswerHint(port, static_cast<Uint16>(destination), communicator.tdGetLastExchange());
  if (hint.empty()) hint = "No answer from the device on " + label;
  text = QString::fromStdString(hint);
  return false;
}

void TStudioLink::vDoCheckStations(const std::vector<TdStationTarget>& stations) {
  bool cancelled = !_nms;
  for (const TdStationTarget& station : stations) {
    if (cancelled || _check_cancelled.load()) {
      cancelled = true;
      break;
    }
    QString text;
    const bool reachable =
        bAskLargestBlock(*_nms->pGetCommunicator(), *_port, tdGetTarget(true, station.tdTarget), text);
    if (_check_cancelled.load() && !reachable) {
      cancelled = true;
      break;
    }
    emit stationChecked(station.u32Station, reachable, text);
  }
  cancelled = cancelled || _check_cancelled.load();
  // A cancelled exchange leaves the line's waits cancelled for good: the port opens afresh.
  const bool reopen = _nms && _nms->pGetCommunicator()->bGetCancelled();
  _check_running.store(false);
  emit stationsChecked(cancelled);
  if (reopen) vDoConnect(_setup);
}
