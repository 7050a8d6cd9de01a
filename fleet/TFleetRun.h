#pragma once
// A fleet job run: its stations planned into waves and lines, each line on a thread of its
// own (at most max_lines at once) running its stations one after another, the journal kept
// after each outcome, and every step handed to an event sink the front end words (a terminal,
// a pipe, the studio). A wave starts only while the failed share of the stations run so far
// stays within max_failed_percent; the rest is then left "not started", with the reason.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "fleet/FleetJob.h"
#include "fleet/FleetOutcome.h"
#include "fleet/TFleetCancel.h"
#include "fleet/TFleetJournal.h"
#include "fleet/TFleetStationRunner.h"

/// Something a run tells its front end.
struct TdFleetEvent {
  enum class TdKind {
    /// A note about the whole run (the journal, a wave held back); strText.
    ekNOTE,
    /// A wave begins: u32Wave (from 1) of u32Waves, with u32Stations stations.
    ekWAVE,
    ekSTATION_START,
    /// The station's step or progress changed: tdProgress.
    ekPROGRESS,
    /// The station ended: tdOutcome.
    ekSTATION_END,
  };
  TdKind tdKind = TdKind::ekNOTE;
  String strText;
  /// The station (index into the job's stations) and its line (from 0, in the order lines
  /// were first used).
  std::size_t uStation = 0;
  std::size_t uLine = 0;
  TdStationProgress tdProgress;
  TdStationOutcome tdOutcome;
  Uint32 u32Wave = 0;
  Uint32 u32Waves = 0;
  Uint32 u32Stations = 0;
};

struct TdFleetRunOptions {
  /// Read and compare only.
  bool bCheck = false;
  /// Ignore the journal (set it aside).
  bool bRestart = false;
  /// Run only the stations the journal records as failed (or interrupted).
  bool bOnlyFailed = false;
  /// Where each station's log folder is made.
  String strLogRoot;
  /// The journal's path; empty: beside the job (TFleetJournal::strPathFor). --check keeps none.
  String strJournalPath;
};

class TFleetRun {
public:
  using TEventSink = std::function<void(const TdFleetEvent&)>;

  /// `runner` (null: the real one over the stations' lines) must outlive the run.
  TFleetRun(const TdFleetJob& job, TdFleetRunOptions options, IFleetStationRunner* runner = nullptr);
  ~TFleetRun();
  TFleetRun(const TFleetRun&) = delete;
  TFleetRun& operator=(const TFleetRun&) = delete;

  /// Called from the lines' threads, one event at a time (never two at once).
  void vSetEventSink(TEventSink sink) { _sink = std::move(sink); }

  /// Runs the job to its end on the calling thread (the lines on their own). Returns false
  /// with `error` only when the run could not begin or keep its journal; the outcomes say the
  /// rest.
  bool bRun(String& error);

  /// From any thread: every running station ends as the tools end (7010, logs written), and
  /// nothing further starts.
  void vCancel();
  bool bCancelled() const { return _cancelled.load(); }

  /// One per station of the job, in its order.
  const std::vector<TdStationOutcome>& Outcomes() const { return _outcomes; }
  /// The notes of the run (journal, waves held back), in order.
  const std::vector<String>& Notes() const { return _notes; }
  /// How many lines the stations use.
  std::size_t uLineCount() const { return _lineKeys.size(); }
  /// 0 every station done or skipped; 4 any failed or not started (interruption aside).
  int i32ExitCode() const;

private:
  void vEmit(const TdFleetEvent& event);
  void vNote(const String& text);
  /// Runs the stations of one wave, their lines side by side.
  bool bRunWave(const std::vector<std::size_t>& wave, String& error);
  std::size_t uLineOf(std::size_t station);

  const TdFleetJob& _job;
  TdFleetRunOptions _options;
  std::unique_ptr<IFleetStationRunner> _ownRunner;
  IFleetStationRunner* _runner;
  TEventSink _sink;
  TFleetJournal _journal;
  bool _journalOpen = false;

  std::atomic<bool> _cancelled{false};
  /// The cancels of the lines running now; guarded by _mutex.
  std::vector<TFleetCancel*> _running;
  std::mutex _mutex;
  std::mutex _sinkMutex;
  std::vector<TdStationOutcome> _outcomes;
  std::vector<String> _notes;
  std::vector<String> _lineKeys;
  std::vector<std::size_t> _stationLine;
};
