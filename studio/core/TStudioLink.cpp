#include "studio/core/TStudioLink.h"

#include <signal.h>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/facade/TVelorNms.h"
#include "nms/session/PortReasons.h"

namespace {

constexpr const char* kComLogName = "ComLog.txt";
constexpr const char* kTransferLogName = "TransferLog.txt";

QStringList ToQStringList(const TStringList& lines) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(lines.Count()));
  for (std::size_t i = 0; i < lines.Count(); ++i) list << QString::fromStdString(lines[i]);
  return list;
}

/// The link's words for a line that did not open: the settings' fault, or the port's.
TdLinkOpenFailure tdGetLinkOpenFailure(const TdLineOpenFailure& open) {
  TdLinkOpenFailure failure;
  if (open.bBadSettings)
    failure.strBadSetup = open.strDetail;
  else
    failure.tdPort = open.tdPort;
  return failure;
}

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
  qRegisterMetaType<TdLinkOpenFailure>();
  qRegisterMetaType<TdLinkProbe>();
  qRegisterMetaType<TdLineLost>();
  _sink->pLink = this;
  // A lost line comes as its own event (the session's); what else the library says goes
  // to the logs pane as it is.
  SetErrorMessageSink([sink = _sink](const String& text) {
    std::lock_guard lock(sink->Mutex);
    if (sink->pLink) emit sink->pLink->message(QString::fromStdString(text));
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
  _cancel_asked.store(false);
  _busy.store(TdBusy::bTRANSFER);
  vPost([this, request] { vDoSendFile(request); });
}

void TStudioLink::vTest(const TdPortSetup& setup) {
  vPost([this, setup] { vDoTest(setup); });
}

void TStudioLink::vRunValueTask(const TdValueTaskRequest& request) {
  _cancel_asked.store(false);
  _busy.store(TdBusy::bVALUES);
  vPost([this, request] { vDoValueTask(request); });
}

void TStudioLink::vCheckStations(const std::vector<TdStationTarget>& stations) {
  _cancel_asked.store(false);
  _busy.store(TdBusy::bCHECK);
  vPost([this, stations] { vDoCheckStations(stations); });
}

void TStudioLink::vCancel() {
  const TdBusy busy = _busy.load();
  if (busy == TdBusy::bNONE) return;
  std::lock_guard lock(_session_mutex);
  _cancel_asked.store(true);
  if (busy == TdBusy::bVALUES) {
    // The value task's own cancel: the first lets an array under way finish.
    if (_value_task_begun && _values_shared) _values_shared->vCancel();
    return;
  }
  // A transfer the device holds already is not undone (the session knows); a check ends
  // with the question under way.
  if (_session_shared) _session_shared->vCancel();
}

bool TStudioLink::bReadSnapshot(TdLinkSnapshot& snapshot, std::uint64_t& lastGeneration) {
  // The notice is taken back first: a change after this point posts a new one.
  _progress_posted.store(false);
  std::lock_guard lock(_session_mutex);
  if (!_session_shared || !_session_shared->pGetPort()) return false;
  TVelorNms& nms = _session_shared->Nms();
  snapshot.Progress = nms.tdGetProgress();
  const TNmsTransferProgress& model = nms.GetTransferProgress();
  snapshot.Figures = model.tdGetFigures();
  snapshot.bRowsRead = snapshot.Figures.u64Generation != lastGeneration;
  if (snapshot.bRowsRead) {
    for (std::uint32_t pass = 0; pass < TNmsTransferProgress::kPassCount; ++pass)
      snapshot.Rows[pass] = model.GetPassStates(pass);
    lastGeneration = snapshot.Figures.u64Generation;
  }
  snapshot.u32GoodFrames = _session_shared->pGetPort()->u32GetGoodFrameCount();
  snapshot.u32CrcErrors = _session_shared->pGetPort()->u32GetCrcErrorCount();
  return true;
}

void TStudioLink::vPostProgress() {
  if (!_progress_posted.exchange(true)) emit progressChanged();
}

void TStudioLink::vSetTrafficWanted(bool wanted) {
  std::lock_guard lock(_session_mutex);
  _traffic_wanted = wanted;
  if (_session_shared && _session_shared->pGetPort()) vFollowTrafficLocked(*_session_shared->pGetPort());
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
  switch (_busy.load()) {
    case TdBusy::bTRANSFER:
      return tr("A transfer is running: wait for its end");
    case TdBusy::bVALUES:
      return tr("A task of the values page is running: wait for its end");
    case TdBusy::bCHECK:
      return tr("The stations are being checked: wait for the end");
    case TdBusy::bNONE:
      break;
  }
  std::lock_guard lock(_session_mutex);
  if (!_session_shared) return tr("The port is closed: connect first");
  return QString();
}

void TStudioLink::vSendRawPacket(const String& packet) {
  vPost([this, packet] {
    // Asked again here: the port may have closed since, and a task asked for after this
    // packet refuses it too (the window has marked it running already).
    QString refusal = strGetSendRefusal();
    if (refusal.isEmpty() && !_session) refusal = tr("The port is closed: connect first");
    if (!refusal.isEmpty()) {
      emit rawPacketSent(false, refusal);
      return;
    }
    _session->pGetPort()->WriteString(packet);
    emit activity(true);
    emit rawPacketSent(true, tr("Sent a packet of %1 bytes").arg(packet.size()));
  });
}

void TStudioLink::vDoConnect(const TdPortSetup& setup) {
  vDoDisconnect();
  auto session = std::make_unique<TNmsSession>();
  // Told from the first moment the line is open: a line lost at once is no message.
  session->vSetOnLineLost([this](const TdLineLost& lost) { emit lineLost(lost); });
  TdLineOpenFailure open_failure;
  if (!session->bOpen(setup.tdLine, open_failure)) {
    emit connectFailed(tdGetLinkOpenFailure(open_failure));
    return;
  }
  session->Nms().GetTransferProgress().vSetOnChange([this] { vPostProgress(); });
  session->Nms().pGetCommunicator()->vSetLineSink([this](const String& line) { vSinkLogLine(line); });
  auto values = std::make_unique<TStudioValueTasks>(*session);
  values->vSetOnProgress([this](const TdValueBackupProgress& progress) { emit valueProgress(progress); });
  _setup = setup;
  {
    std::lock_guard lock(_session_mutex);
    _session_shared = session.get();
    _values_shared = values.get();
    vFollowTrafficLocked(*session->pGetPort());
  }
  _values = std::move(values);
  _session = std::move(session);
  emit connected(QString::fromStdString(strGetPortLabel(*_session->pGetPort())));
}

void TStudioLink::vDoDisconnect() {
  if (!_session) return;
  {
    std::lock_guard lock(_session_mutex);
    _session_shared = nullptr;
    _values_shared = nullptr;
  }
  _session->vSetOnLineLost({});
  _session->Nms().GetTransferProgress().vSetOnChange({});
  _session->Nms().pGetCommunicator()->vSetLineSink({});
  _values.reset();
  // The session stops the facade's workers before its port closes.
  _session.reset();
}

TdNmsTarget TStudioLink::tdGetTarget(bool ownTarget, const TdNmsTarget& station) const {
  TdNmsTarget target = _setup.tdTarget;
  if (ownTarget) {
    target.u16DestinationAddress = station.u16DestinationAddress;
    target.u8SubUnit = station.u8SubUnit;
  }
  return target;
}

void TStudioLink::vDoSendFile(const TdTransferRequest& request) {
  TdTransferReport report;
  if (!_session) {
    report.bNoPort = true;
    report.Outcome.i32ExitCode = EXIT_PORT_NOT_OPENED;
    report.Outcome.strReason = "ERROR: Cannot open comport!";
    report.i32ToolExitCode = EXIT_PORT_NOT_OPENED;
    vSetIdle();
    emit transferFinished(report);
    return;
  }
  TNmsSession& session = *_session;
  // The logs of this run only, as the tool's are; the window follows the exchange log from
  // the run's first line.
  session.Nms().pGetCommunicator()->vClearLog();
  {
    std::lock_guard lock(_exchange_log_mutex);
    _exchange_log.clear();
  }
  _exchange_log_posted.store(false);
  _exchange_log_wanted.store(true);
  TdTransferSettings settings;
  settings.tdTarget = tdGetTarget(request.bOwnTarget, request.tdTarget);
  settings.u16BlockSize = static_cast<Uint16>(request.u16BlockSize);
  settings.strLocalFileName = request.strLocalFileName;
  settings.strRemoteFileName = request.strRemoteFileName;
  emit transferStarted();
  // A Cancel that came before this point reaches the session's run through its flag.
  if (_cancel_asked.load()) session.vCancel();
  // Steps and percentages that the block model does not tell of (the announcement) still
  // reach the window.
  const TdTransferResult result =
      session.tdRunTransfer(settings, [this](const TdSessionProgress&) { vPostProgress(); });
  vPostProgress();
  // The worker is idle: the buffer holds the run's last lines for the window to take.
  _exchange_log_wanted.store(false);

  report.Outcome = result.tdOutcome;
  report.u64BytesSent = result.u64BytesSent;
  report.u32BlocksResent = result.u32BlocksResent;
  report.dSeconds = result.dSeconds;
  const bool interrupted = (result.bCancelled || _cancel_asked.load()) && !report.Outcome.bTransferred();
  // Cancel is the studio's Ctrl-C: the tool would end with 130 unless the device held the
  // file already.
  report.i32ToolExitCode = interrupted ? i32GetInterruptedExitCode(false, SIGINT) : report.Outcome.i32ExitCode;
  report.ExchangeLog = ToQStringList(result.ExchangeLog);
  report.TrafficLog = ToQStringList(result.TrafficLog);
  if (!request.strLogFolder.empty()) {
    for (const auto& [lines, name] :
         {std::pair{&result.ExchangeLog, kComLogName}, std::pair{&result.TrafficLog, kTransferLogName}}) {
      const String path = request.strLogFolder + name;
      try {
        lines->SaveToFile(path);
        report.LogFiles << QString::fromStdString(path);
      } catch (const std::exception& e) {
        report.LogsNotWritten.push_back({path, e.what()});
      }
    }
  }
  // An interrupted run leaves the line's waits cancelled for good: as the tool's port, it
  // is closed, and a new connection starts afresh.
  if (interrupted) vDoDisconnect();
  vSetIdle();
  emit transferFinished(report);
  if (interrupted) emit disconnected();
}

TdLinkProbe TStudioLink::tdProbe(TNmsSession& session, const TdNmsTarget& target) {
  TdLinkProbe probe;
  probe.tdTarget = target;
  emit activity(true);
  probe.tdProbe = session.tdProbe(target);
  probe.bProbed = true;
  const TdExchangeOutcome outcome = probe.tdProbe.tdOutcome;
  if (outcome != TdExchangeOutcome::eoNO_ANSWER && outcome != TdExchangeOutcome::eoCANCELLED) emit activity(false);
  return probe;
}

void TStudioLink::vDoTest(const TdPortSetup& setup) {
  // The open port is asked when the test is of its own line; any other is opened for the
  // test alone and closed again.
  const TdNmsTarget& target = setup.tdTarget;
  if (_session && setup.tdLine.strPort == _setup.tdLine.strPort) {
    emit testFinished(tdProbe(*_session, target));
    return;
  }
  TNmsSession own;
  TdLinkProbe probe;
  probe.tdTarget = target;
  TdLineOpenFailure failure;
  if (!own.bOpen(setup.tdLine, failure)) {
    probe.bOpenFailed = true;
    probe.tdOpenFailure = tdGetLinkOpenFailure(failure);
    emit testFinished(probe);
    return;
  }
  emit testFinished(tdProbe(own, target));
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
      std::lock_guard lock(_session_mutex);
      cancelled_before = _cancel_asked.load();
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
      std::lock_guard lock(_session_mutex);
      _value_task_begun = false;
    }
  }
  // An exchange ended by Cancel leaves the line's waits cancelled for good: the port is
  // opened afresh, as a new connection would.
  const bool reopen = _values && _values->bCancelled();
  vSetIdle();
  emit valueTaskFinished(result);
  if (reopen) vDoConnect(_setup);
}

void TStudioLink::vDoCheckStations(const std::vector<TdStationTarget>& stations) {
  bool cancelled = !_session;
  for (const TdStationTarget& station : stations) {
    if (cancelled || _cancel_asked.load()) {
      cancelled = true;
      break;
    }
    const TdLinkProbe probe = tdProbe(*_session, tdGetTarget(true, station.tdTarget));
    if (_cancel_asked.load() && !probe.bAnswered()) {
      cancelled = true;
      break;
    }
    emit stationChecked(station.u32Station, probe);
  }
  cancelled = cancelled || _cancel_asked.load();
  // A cancelled exchange leaves the line's waits cancelled for good: the port opens afresh.
  const bool reopen = _session && _session->Nms().pGetCommunicator()->bGetCancelled();
  vSetIdle();
  emit stationsChecked(cancelled);
  if (reopen) vDoConnect(_setup);
}
