#pragma once
// The studio's line: one thread that owns the session (the port and the NMS facade under
// it) and runs what the window asks of it one request after another (connect, test, send a
// file, a values task, check the stations, disconnect). The transfer, the probes and the
// value tasks are the session's; this class keeps the thread, the queue and what the line is
// busy with. The window's thread never waits for the line: requests return at once and every
// result comes back as a queued signal carrying typed values, which the window words in the
// interface's language. A running transfer is followed through the facade's progress model,
// whose change notice posts one coalesced signal; the window then reads a snapshot on its
// own thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/TLineLost.h"
#include "comm/TFrameTap.h"
#include "gui/TPortSetup.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TNmsTransferProgress.h"
#include "nms/session/TNmsSession.h"
#include "nms/session/TransferOutcome.h"
#include "studio/core/TStudioValueTasks.h"

/// What a transfer is asked to do.
struct TdTransferRequest {
  String strLocalFileName;
  /// Empty: the name part of the local path, as for the tool.
  String strRemoteFileName;
  /// 0: ask the device for its largest.
  unsigned u16BlockSize = 0;
  /// Where the two logs of the run go, with a trailing "/"; empty: none written.
  String strLogFolder;
  /// Another device than the set-up's (a station of the network): its destination and
  /// sub-unit; the set-up's when unset. The source, time-out and retries are the set-up's.
  bool bOwnTarget = false;
  TdNmsTarget tdTarget;
};

/// A station of the network to be asked whether it answers.
struct TdStationTarget {
  std::uint32_t u32Station = 0;
  /// The station's destination and sub-unit; the source, time-out and retries are the set-up's.
  TdNmsTarget tdTarget;
};

/// A log file of a run that could not be written, and why.
struct TdLogNotWritten {
  String strPath;
  String strError;
};

/// The end of a transfer as the window shows it: the session's result and the logs of the run.
struct TdTransferReport {
  TdTransferOutcome Outcome;
  /// The exit code the tool would end with: Cancel counts as its Ctrl-C (130).
  int i32ToolExitCode = 0;
  /// The port was not open: nothing was sent.
  bool bNoPort = false;
  std::uint64_t u64BytesSent = 0;
  std::uint32_t u32BlocksResent = 0;
  double dSeconds = 0;
  QStringList ExchangeLog;
  QStringList TrafficLog;
  /// The files written (full paths), and those that could not be.
  QStringList LogFiles;
  std::vector<TdLogNotWritten> LogsNotWritten;
};
Q_DECLARE_METATYPE(TdTransferReport)

/// Why a port did not open: its set-up names no port (the reason), or the open failed.
struct TdLinkOpenFailure {
  String strBadSetup;
  TdPortOpenFailure tdPort;
};
Q_DECLARE_METATYPE(TdLinkOpenFailure)

/// One question to a device (the test of a set-up, a station's check): where it went and
/// what came of it.
struct TdLinkProbe {
  TdNmsTarget tdTarget;
  /// The port did not open for the test (bProbed false then).
  bool bOpenFailed = false;
  TdLinkOpenFailure tdOpenFailure;
  bool bProbed = false;
  TdProbeResult tdProbe;

  bool bAnswered() const { return bProbed && tdProbe.bAnswered; }
};
Q_DECLARE_METATYPE(TdLinkProbe)
Q_DECLARE_METATYPE(TdLineLost)

/// A task of the values page.
struct TdValueTaskRequest {
  TdValueTaskResult::TdKind tdKind = TdValueTaskResult::TdKind::tkREAD;
  /// The NMS ID definition file the values are read and written by.
  String strDefinitions;
  /// The value file of a backup or a restore plan.
  String strFile;
  std::vector<TdValueChange> Changes;
  /// Another device than the set-up's (a station of the network); the set-up's when unset.
  bool bOwnTarget = false;
  TdNmsTarget tdTarget;
};
Q_DECLARE_METATYPE(TdValueTaskResult)
Q_DECLARE_METATYPE(TdValueBackupProgress)

/// What the window reads of the line when the progress signal comes.
struct TdLinkSnapshot {
  TdNmsProgress Progress;
  TdTransferFigures Figures;
  /// The rows of the passes; filled only when Figures changed since the caller's last read
  /// (bRowsRead tells).
  std::array<std::vector<std::uint8_t>, TNmsTransferProgress::kPassCount> Rows;
  bool bRowsRead = false;
  std::uint32_t u32GoodFrames = 0;
  std::uint32_t u32CrcErrors = 0;
};

class TStudioLink : public QObject {
  Q_OBJECT
public:
  explicit TStudioLink(QObject* parent = nullptr);
  /// Ends a running transfer as Cancel does, closes the port and joins the line thread.
  ~TStudioLink() override;
  TStudioLink(const TStudioLink&) = delete;
  TStudioLink& operator=(const TStudioLink&) = delete;

  // --- Requests: each returns at once; the line thread runs them in order. ---
  /// Opens the port of `setup` (closing one that is open); connected or connectFailed follows.
  void vConnect(const TdPortSetup& setup);
  /// Closes the port; disconnected follows.
  void vDisconnect();
  /// Sends a file over the open port; transferStarted, progress and transferFinished follow.
  void vSendFile(const TdTransferRequest& request);
  /// Opens the port of `setup` (or uses the open one when it is the same port), asks the
  /// device for its largest block size (1.3108) and closes it again; testFinished follows.
  void vTest(const TdPortSetup& setup);
  /// Asks each station in turn one harmless question (its largest block size) over the
  /// open port; stationChecked follows for each, then stationsChecked. Cancel stops it.
  void vCheckStations(const std::vector<TdStationTarget>& stations);
  /// Runs a task of the values page over the open port; valueProgress and
  /// valueTaskFinished follow. A task cancelled in the middle of an exchange leaves the
  /// line's waits cancelled: the port is then opened afresh (connected follows).
  void vRunValueTask(const TdValueTaskRequest& request);
  /// Ends the running transfer as Ctrl-C ends the tool (7010), or the running value task
  /// (the first cancel finishes an array under way, a second ends it at once). Safe to call
  /// at any time.
  void vCancel();

  /// The state of the running (or last) transfer, read on the caller's thread. The rows
  /// are copied only when the progress model changed since `lastGeneration` (updated).
  /// False when no port is open.
  bool bReadSnapshot(TdLinkSnapshot& snapshot, std::uint64_t& lastGeneration);

  /// Frames the traffic buffer keeps for the window; the oldest go beyond it.
  static constexpr std::size_t kTrafficLimit = 20000;
  /// Collect every frame of the open port (and of ports opened later) while `wanted`; the
  /// window hears of new ones through trafficArrived. Off: nothing is collected.
  void vSetTrafficWanted(bool wanted);
  /// The frames collected since the last call, oldest first, and how many were dropped
  /// (the buffer was full) since then. Re-arms trafficArrived.
  std::vector<TdTappedFrame> TakeTraffic(std::uint64_t& dropped);
  /// Exchange log lines the buffer keeps for the window; the oldest go beyond them. As many
  /// as the window's pane shows: a line the buffer drops is one the pane would have dropped.
  static constexpr std::size_t kExchangeLogLimit = 10000;
  /// The exchange log lines of the running transfer added since the last call, oldest
  /// first. A transfer's start empties the buffer and its lines are collected until it
  /// ends, so once transferFinished came the buffer holds the run's last lines. Re-arms
  /// exchangeLogGrew.
  QStringList TakeExchangeLog();

  /// Why a raw packet cannot be sent now; empty when it can.
  QString strGetSendRefusal() const;
  /// Sends `packet` (the packet bytes: header and payload) with the port's framing on the
  /// line thread, refused while the port is closed or a transfer, value task or check runs;
  /// rawPacketSent follows. Its answer shows in the traffic; nobody else takes it.
  void vSendRawPacket(const String& packet);

  /// What the line is busy with: one task at a time.
  enum class TdBusy { bNONE, bTRANSFER, bVALUES, bCHECK };
  TdBusy tdGetBusy() const { return _busy.load(); }
  bool bIsTransferRunning() const { return _busy.load() == TdBusy::bTRANSFER; }
  bool bIsValueTaskRunning() const { return _busy.load() == TdBusy::bVALUES; }
  bool bIsCheckRunning() const { return _busy.load() == TdBusy::bCHECK; }

signals:
  void connected(const QString& portName);
  void connectFailed(const TdLinkOpenFailure& failure);
  void disconnected();
  /// The line went away under the open port (an adapter unplugged, the server closed the
  /// connection); the port stays open until vDisconnect.
  void lineLost(const TdLineLost& lost);
  /// Something changed in the transfer; one signal for any number of changes until the
  /// window has read a snapshot.
  void progressChanged();
  void transferStarted();
  void transferFinished(const TdTransferReport& report);
  void testFinished(const TdLinkProbe& probe);
  /// The value task's state and percentage changed, or the value it is at.
  void valueProgress(const TdValueBackupProgress& progress);
  void valueTaskFinished(const TdValueTaskResult& result);
  /// One station answered (with its answer time) or did not (and why).
  void stationChecked(quint32 station, const TdLinkProbe& probe);
  /// The check of the stations ended (cancelled: not every station was asked).
  void stationsChecked(bool cancelled);
  /// A frame went out (tx) or came in (rx) outside a transfer (the test's exchange).
  void activity(bool tx);
  /// Frames were collected; one signal for any number of them until TakeTraffic.
  void trafficArrived();
  /// The running transfer's exchange log grew; one signal for any number of lines until
  /// TakeExchangeLog.
  void exchangeLogGrew();
  /// A raw packet went out (sent), or the reason it did not.
  void rawPacketSent(bool sent, const QString& text);
  /// A message of the library that is no lost line (shown in the logs pane).
  void message(const QString& text);

private:
  struct TdSinkTarget;

  void vPost(std::function<void()> job);
  void vRun();
  void vDoConnect(const TdPortSetup& setup);
  void vDoDisconnect();
  void vDoSendFile(const TdTransferRequest& request);
  void vDoTest(const TdPortSetup& setup);
  void vDoValueTask(const TdValueTaskRequest& request);
  void vDoCheckStations(const std::vector<TdStationTarget>& stations);
  /// The set-up's target, or with `ownTarget` the destination and sub-unit of `station`
  /// and the rest the set-up's.
  TdNmsTarget tdGetTarget(bool ownTarget, const TdNmsTarget& station) const;
  /// Asks `session` at `target` for its largest block size, with the LEDs' activity.
  TdLinkProbe tdProbe(TNmsSession& session, const TdNmsTarget& target);
  void vPostProgress();
  /// The frame tap of the port while the traffic is wanted (under _session_mutex).
  void vFollowTrafficLocked(TCommPort& port);
  void vTapFrame(const TdTappedFrame& frame);
  /// A line of the communicator's log, on the thread that added it (under its log's lock).
  void vSinkLogLine(const String& line);
  /// Marks the line free again (after the task's last signal is decided).
  void vSetIdle() { _busy.store(TdBusy::bNONE); }

  // The line thread's own state: touched only there (the pointer also under _session_mutex).
  std::unique_ptr<TNmsSession> _session;
  std::unique_ptr<TStudioValueTasks> _values;
  TdPortSetup _setup;

  /// Guards the pointers against the window's reads (snapshots, Cancel): the line thread
  /// takes them out under it and frees them outside it.
  mutable std::mutex _session_mutex;
  TNmsSession* _session_shared = nullptr;
  TStudioValueTasks* _values_shared = nullptr;
  /// The line thread runs a value task now (under _session_mutex).
  bool _value_task_begun = false;

  /// Whether the window wants the frames (under _session_mutex, with the tap it decides).
  bool _traffic_wanted = false;
  std::mutex _traffic_mutex;
  std::deque<TdTappedFrame> _traffic;
  std::uint64_t _traffic_dropped = 0;
  std::atomic<bool> _traffic_posted{false};

  /// The running transfer's exchange log lines not taken yet; collected while wanted.
  std::atomic<bool> _exchange_log_wanted{false};
  std::mutex _exchange_log_mutex;
  std::deque<String> _exchange_log;
  std::atomic<bool> _exchange_log_posted{false};

  std::atomic<bool> _progress_posted{false};
  /// The one busy state: set by the request (so a Cancel right after it is not lost), cleared
  /// by the line thread at the task's end.
  std::atomic<TdBusy> _busy{TdBusy::bNONE};
  /// Cancel was asked for the task under way (one before the line thread began it ends it
  /// there).
  std::atomic<bool> _cancel_asked{false};

  std::mutex _queue_mutex;
  std::condition_variable _queue_cv;
  std::deque<std::function<void()>> _queue;
  bool _stopping = false;

  std::shared_ptr<TdSinkTarget> _sink;
  std::thread _thread;
};
