#pragma once
// The NMS device on a pseudo-terminal: it answers GETVAL and SETVAL requests as the local
// radio modem (destination 0) or as a remote modem behind it, keeps the file-transfer
// values and stores transferred files, and shows the faults it was told to show. What the
// device answers comes from TSimDevice; this class is the line: framing, timing, line
// faults, holding and hanging up.
//
// The pseudo-terminal's slave side is linked as <port-dir>/COM<n>, so a client opens it like
// a serial port. The simulator keeps a descriptor of the slave open itself: without it the
// master would report a hang-up (and reads fail with EIO) every time no client has the port
// open, and the serve loop would have to spin or give up.
//
// Threads: the serve loop runs either on the caller's thread (i32Serve, as the executable
// does) or on a background thread of its own (vStart, for tests). The query operations and
// vRequestStop may be called from any thread while it runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/TFileDescriptor.h"
#include "base/VelorTypes.h"
#include "comm/TNmsFrameAssembler.h"
#include "sim/TSimDevice.h"
#include "sim/TSimFaults.h"
#include "sim/TSimFileStore.h"
#include "sim/TSimOptions.h"
#include "sim/TSimTiming.h"
#include "sim/TSimValueHandler.h"

/// The folder the station at `address` stores its files in: "station-<address>" in `store`.
String strStationStoreDir(const String& store, Uint16 address);

/// What the simulator has seen and done so far.
struct TSimCounters {
  unsigned long long u64FramesReceived = 0;
  /// Frames whose CRC did not match; they are ignored.
  unsigned long long u64CrcErrors = 0;
  /// Frames with a good CRC that are no GETVAL or SETVAL request of a valid size; ignored.
  unsigned long long u64Malformed = 0;
  unsigned long long u64Requests = 0;
  /// Requests left unanswered by --silent.
  unsigned long long u64Silenced = 0;
  /// Answer frames written out in full.
  unsigned long long u64AnswersSent = 0;
  unsigned long long u64AnswersCorrupted = 0;
  /// Lone start bytes sent before an answer frame (--stray-start).
  unsigned long long u64StrayStarts = 0;
  /// Answer frames thrown away because the client did not read and the queue was full.
  unsigned long long u64AnswersDropped = 0;
  unsigned long long u64BlocksReceived = 0;
  unsigned long long u64BlocksLost = 0;
  unsigned long long u64AcksDropped = 0;
  unsigned long long u64TransfersStored = 0;
  unsigned long long u64TransfersRejected = 0;
};

class TNmsDeviceSimulator {
public:
  explicit TNmsDeviceSimulator(TSimOptions options);
  /// Stops and joins the serve thread, closes the pseudo-terminal and removes the link.
  ~TNmsDeviceSimulator();
  TNmsDeviceSimulator(const TNmsDeviceSimulator&) = delete;
  TNmsDeviceSimulator& operator=(const TNmsDeviceSimulator&) = delete;

  /// Adds a handler for NMS ids the file store does not own; handlers are asked in the
  /// order added. Call before serving.
  void vAddValueHandler(std::unique_ptr<TSimValueHandler> handler);
  /// As vAddValueHandler, for the station at `address` (one of --station); false when there
  /// is none.
  bool bAddStationValueHandler(Uint16 address, std::unique_ptr<TSimValueHandler> handler);
  /// The stations of --station, by address.
  std::vector<Uint16> vGetStationAddresses() const;
  /// Receives every output line ("STORED ...", "REJECTED ...", "HANGUP ...") on the serve
  /// thread. Call before serving; without a sink the lines are only kept as verdicts.
  void vSetLineSink(std::function<void(const String&)> sink);

  /// Creates the port and store folders when missing, the pseudo-terminal in raw mode and
  /// the link <port-dir>/COM<n> to it (a link already there is replaced; anything else there
  /// is left alone and refused). Raises Exception with the reason; nothing is left behind
  /// then. A second call does nothing.
  void vOpen();
  /// <port-dir>/COM<n>; empty before vOpen.
  const String& strGetLinkPath() const { return _str_link_path; }
  /// The slave device the link points to (/dev/pts/N); empty before vOpen.
  const String& strGetDevicePath() const { return _str_device_path; }

  /// Serves on the calling thread (vOpen first when not done) until vRequestStop, a
  /// hang-up fault, a failure of the pseudo-terminal, or, with --once, the end of the
  /// linger time after the first finalised transfer. Returns the exit code: with --once 0
  /// when that transfer's file was stored and 1 otherwise; without it 0, or 1 after a
  /// failure of the pseudo-terminal. The link and the pseudo-terminal are gone when it
  /// returns. May run once per simulator.
  int i32Serve();
  /// vOpen, then i32Serve on a background thread. Raises as vOpen does.
  void vStart();
  /// Asks the serve loop to end. Async-signal-safe (an atomic store and a write).
  void vRequestStop();
  /// Lets the answers held by --hold-block go out (a release before the block comes means
  /// the block is not held). Async-signal-safe, like vRequestStop.
  void vReleaseHold();
  /// Waits until the block of --hold-block has arrived (its answers are then held), at
  /// most `timeout`: a test can change the world while the client waits for them.
  bool bWaitHeld(std::chrono::milliseconds timeout);
  /// vRequestStop, joins the background thread, closes the pseudo-terminal and removes the
  /// link.
  void vStop();
  /// Waits until the serve loop has ended by itself or was stopped; false on time-out.
  bool bWaitFinished(std::chrono::milliseconds timeout);
  bool bFinished() const;
  /// The code i32Serve returned; -1 while it runs.
  int i32GetExitCode() const;
  /// True once the hang-up fault closed the pseudo-terminal.
  bool bHungUp() const { return _b_hung_up.load(); }

  TSimCounters Counters() const;
  /// Every verdict so far, oldest first.
  std::vector<TSimVerdict> vGetVerdicts() const;
  /// The paths of the files stored so far, oldest first.
  std::vector<String> vGetStoredFiles() const;
  /// The seed of the fault generator.
  Uint32 u32GetSeed() const { return _device.Faults().u32GetSeed(); }
  const TSimOptions& Options() const { return _options; }

private:
  using Clock = std::chrono::steady_clock;
  struct TPendingAnswer {
    Clock::time_point tpDue;
    String strBytes;
    std::size_t uOffset = 0;
  };
  struct TAtomicCounters {
    std::atomic<unsigned long long> framesReceived{0}, crcErrors{0}, malformed{0}, requests{0}, silenced{0},
        answersSent{0}, answersCorrupted{0}, strayStarts{0}, answersDropped{0}, blocksReceived{0}, blocksLost{0},
        acksDropped{0}, transfersStored{0}, transfersRejected{0};
  };

  /// The device that answers requests for `destination`: its station, or the one device.
  TSimDevice& DeviceFor(Uint16 destination);
  int i32ServeLoop();
  /// Ends the serve loop's current wait. Async-signal-safe.
  void vWakeServeLoop();
  /// Reads every waiting byte and handles the frames it completes; false on a failure.
  bool bReadInput();
  void vHandleFrame(const TNmsFrame& frame, Clock::time_point tp_received);
  /// Puts the answers of one request on the line, timed by the delay and the line rate;
  /// `b_corrupt` sends every one of them with a wrong CRC.
  void vQueueAnswers(const std::vector<TValueString>& answers, std::size_t u_request_bytes,
                     Clock::time_point tp_received, Clock::duration extra_delay, bool b_corrupt);
  /// Writes the answers that are due; `blocked` when the client does not take more now.
  /// False on a failure of the pseudo-terminal.
  bool bFlushDue(Clock::time_point now, bool& blocked);
  void vOnVerdict(const TSimVerdict& verdict);
  void vEmitLine(const String& line);
  /// --report-rate: a RATE line when the line's rate differs from the one last reported.
  void vReportRate();
  void vHangUp();
  /// Holds the answers from now until the release (--hold-block, --hold-request).
  void vBeginHold();
  void vClosePty();
  void vRemoveLink();
  Clock::duration WireTime(std::size_t u_bytes) const;

  TSimOptions _options;
  TSimDevice _device;
  /// The stations of --station, created with the simulator and used on the serve thread.
  std::map<Uint16, std::unique_ptr<TSimDevice>> _stations;
  /// The device's fault generator, which the line's faults draw on too.
  TSimFaults& _faults;
  TSimTiming _timing;
  std::function<void(const String&)> _line_sink;

  String _str_link_path;
  String _str_device_path;
  TFileDescriptor _master;
  TFileDescriptor _slave;
  /// Wakes the serve loop; written from signal handlers too (a plain write of the descriptor).
  TFileDescriptor _wake;

  // Serve-thread state.
  TNmsFrameAssembler _assembler;
  std::deque<TPendingAnswer> _pending;
  std::size_t _u_pending_bytes = 0;
  Clock::time_point _tp_line_free{};
  std::optional<Clock::time_point> _tp_once_deadline;
  bool _b_once_stored = false;
  /// N blocks are answered: the next frame hangs up.
  bool _b_hangup_armed = false;
  bool _b_hangup_now = false;
  /// --hold-block, --hold-request: the held frame has come, and its answers wait for the
  /// release.
  bool _b_hold_seen = false;
  bool _b_holding = false;
  /// The rate of the last RATE line; 0 before the first.
  Uint32 _u32_reported_rate = 0;

  std::atomic<bool> _b_stop{false};
  std::atomic<bool> _b_hold_released{false};
  std::atomic<bool> _b_hung_up{false};
  std::atomic<bool> _b_serving{false};
  TAtomicCounters _counters;

  mutable std::mutex _mutex;
  std::condition_variable _finished_cv;
  bool _b_finished = false;
  /// The held block has arrived (set once, under _mutex; _finished_cv tells of it).
  bool _b_hold_reached = false;
  int _i_exit_code = -1;
  std::vector<TSimVerdict> _verdicts;

  std::thread _thread;
};
