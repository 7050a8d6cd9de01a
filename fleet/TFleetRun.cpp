/*
 * Runs a fleet job. bRun gives every station a line, uses the journal to leave out stations
 * already finished, cuts the rest into waves and runs the waves one after another. Before each
 * wave it compares the share of failed stations so far with max_failed_percent, and stops once
 * that share is exceeded. bRunWave groups a wave's stations by line and lets up to max_lines
 * threads take whole lines; each thread runs a line's stations in order through the runner and
 * records every outcome in _outcomes, the journal and the events. vCancel reaches every running
 * line through its TFleetCancel.
 */
#include "fleet/TFleetRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "fleet/FleetLines.h"

namespace fs = std::filesystem;

const char* pszStationStateName(TdStationState state) {
  switch (state) {
    case TdStationState::ssNOT_STARTED:
      return "not started";
    case TdStationState::ssRUNNING:
      return "running";
    case TdStationState::ssDONE:
      return "done";
    case TdStationState::ssSKIPPED:
      return "skipped";
    case TdStationState::ssFAILED:
      return "failed";
    case TdStationState::ssINTERRUPTED:
      return "interrupted";
  }
  return "failed";
}

namespace {

// Every state that is not done, skipped or interrupted, including running and not started, is
// journalled as failed.
TdJournalState tdJournalStateOf(TdStationState state) {
  switch (state) {
    case TdStationState::ssDONE:
      return TdJournalState::jsDONE;
    case TdStationState::ssSKIPPED:
      return TdJournalState::jsSKIPPED;
    case TdStationState::ssINTERRUPTED:
      return TdJournalState::jsINTERRUPTED;
    default:
      return TdJournalState::jsFAILED;
  }
}

String strPercent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

// When no runner is supplied, the run makes and owns a TFleetStationRunner for itself.
TFleetRun::TFleetRun(const TdFleetJob& job, TdFleetRunOptions options, IFleetStationRunner* runner)
    : _job(job), _options(std::move(options)), _runner(runner) {
  if (!_runner) {
    _ownRunner = std::make_unique<TFleetStationRunner>();
    _runner = _ownRunner.get();
  }
}

TFleetRun::~TFleetRun() = default;

// Events come from every line thread; the lock keeps sink calls one at a time.
void TFleetRun::vEmit(const TdFleetEvent& event) {
  std::lock_guard lock(_sinkMutex);
  if (_sink) _sink(event);
}

void TFleetRun::vNote(const String& text) {
  {
    std::lock_guard lock(_mutex);
    _notes.push_back(text);
  }
  TdFleetEvent event;
  event.strText = text;
  vEmit(event);
}

void TFleetRun::vCancel() {
  _cancelled.store(true);
  // Holding _mutex while cancelling keeps a line from removing its TFleetCancel from _running
  // while it is being cancelled.
  std::lock_guard lock(_mutex);
  for (TFleetCancel* cancel : _running) cancel->vCancel();
}

// Lines are numbered in first-seen order. A port whose key cannot be worked out is keyed by its
// text as written, so it still gets a line.
std::size_t TFleetRun::uLineOf(std::size_t station) {
  String key;
  String reason;
  if (!bGetFleetLineKey(_job.Stations[station].strPort, key, reason)) key = _job.Stations[station].strPort;
  const auto it = std::find(_lineKeys.begin(), _lineKeys.end(), key);
  if (it != _lineKeys.end()) return static_cast<std::size_t>(it - _lineKeys.begin());
  _lineKeys.push_back(key);
  return _lineKeys.size() - 1;
}

int TFleetRun::i32ExitCode() const {
  // Any station that is not done or skipped, whether failed, interrupted or never started, makes
  // the exit code 4.
  for (const TdStationOutcome& outcome : _outcomes)
    if (outcome.tdState != TdStationState::ssDONE && outcome.tdState != TdStationState::ssSKIPPED) return 4;
  return 0;
}

bool TFleetRun::bRun(String& error) {
  const std::size_t count = _job.Stations.size();
  _outcomes.assign(count, TdStationOutcome());
  _stationLine.assign(count, 0);
  const std::vector<std::size_t> order = FleetRunOrder(_job.Stations);
  for (const std::size_t i : order) _stationLine[i] = uLineOf(i);

  if (!_options.bCheck) {
    String note;
    const String path =
        _options.strJournalPath.empty() ? TFleetJournal::strPathFor(_job.strPath) : _options.strJournalPath;
    // A check run opens no journal: it neither reads earlier outcomes nor records its own.
    if (!_journal.bOpen(path, _job.strDigest, _options.bRestart, note, error)) return false;
    _journalOpen = true;
    if (!note.empty()) vNote(note);
  }

  std::vector<std::size_t> toRun;
  std::size_t fromJournal = 0;
  for (const std::size_t i : order) {
    TdJournalState state = TdJournalState::jsFAILED;
    const bool known = _journalOpen && _journal.bGetState(_job.Stations[i].strName, state);
    const bool finished = known && (state == TdJournalState::jsDONE || state == TdJournalState::jsSKIPPED);
    TdStationOutcome& outcome = _outcomes[i];
    if (finished) {
      outcome.tdState = state == TdJournalState::jsDONE ? TdStationState::ssDONE : TdStationState::ssSKIPPED;
      outcome.strReason = "finished in an earlier run (journal)";
      outcome.bFromJournal = true;
      ++fromJournal;
    } else if (_options.bOnlyFailed && !known) {
      outcome.strReason = "not started: --only-failed, and the journal records no failure of it";
    } else {
      toRun.push_back(i);
    }
  }
  if (fromJournal > 0)
    vNote(std::to_string(fromJournal) + " station(s) finished in an earlier run are skipped (journal " +
          _journal.strGetPath() + ")");

  const std::vector<std::vector<std::size_t>> waves = SplitIntoWaves(toRun, _job.Waves);
  std::size_t ran = 0;
  std::size_t failed = 0;
  for (std::size_t w = 0; w < waves.size(); ++w) {
    if (_cancelled.load()) break;
    // Example: 3 failed of 20 run gives 15.0 %, which is above a max_failed_percent of 10, so this
    // wave and every wave after it are held back. With nothing run yet, the first wave always
    // starts.
    const double share = ran == 0 ? 0.0 : 100.0 * static_cast<double>(failed) / static_cast<double>(ran);
    if (ran > 0 && share > _job.dMaxFailedPercent) {
      const String why = std::to_string(failed) + " of " + std::to_string(ran) + " stations run failed (" +
                         strPercent(share) + " %), above max_failed_percent (" + strPercent(_job.dMaxFailedPercent) +
                         " %)";
      vNote("Wave " + std::to_string(w + 1) + " of " + std::to_string(waves.size()) +
            " and the rest not started: " + why);
      for (std::size_t rest = w; rest < waves.size(); ++rest)
        for (const std::size_t i : waves[rest]) _outcomes[i].strReason = "not started: " + why;
      break;
    }
    TdFleetEvent event;
    event.tdKind = TdFleetEvent::TdKind::ekWAVE;
    event.u32Wave = static_cast<Uint32>(w + 1);
    event.u32Waves = static_cast<Uint32>(waves.size());
    event.u32Stations = static_cast<Uint32>(waves[w].size());
    vEmit(event);
    // bRunWave returns false only when the journal could not be written; the run then stops with
    // that error.
    if (!bRunWave(waves[w], error)) return false;
    for (const std::size_t i : waves[w]) {
      const TdStationState state = _outcomes[i].tdState;
      // Stations that a cancelled line never reached stay not started and count neither as run nor
      // as failed.
      if (state == TdStationState::ssNOT_STARTED) continue;
      ++ran;
      if (state == TdStationState::ssFAILED) ++failed;
    }
  }
  // Reasons already set (held back by the failure limit, or by --only-failed) are kept.
  if (_cancelled.load())
    for (TdStationOutcome& outcome : _outcomes)
      if (outcome.tdState == TdStationState::ssNOT_STARTED && outcome.strReason.empty())
        outcome.strReason = "not started: the run was interrupted";
  return true;
}

bool TFleetRun::bRunWave(const std::vector<std::size_t>& wave, String& error) {
  // The wave's stations by line, each line in the run's order.
  std::vector<std::vector<std::size_t>> lines;
  std::map<std::size_t, std::size_t> lineIndex;
  for (const std::size_t i : wave) {
    const auto [it, added] = lineIndex.emplace(_stationLine[i], lines.size());
    if (added) lines.emplace_back();
    lines[it->second].push_back(i);
  }
  // Threads take lines by index from this counter, so each line is run by exactly one thread and
  // its stations keep their order.
  std::atomic<std::size_t> next{0};
  std::mutex errorMutex;
  String journalError;

  const auto work = [&] {
    for (;;) {
      const std::size_t l = next.fetch_add(1);
      if (l >= lines.size()) return;
      TFleetCancel cancel;
      {
        std::lock_guard lock(_mutex);
        _running.push_back(&cancel);
      }
      // vCancel may have run before this line was in _running; checking the flag after registering
      // catches that case.
      if (_cancelled.load()) cancel.vCancel();
      for (const std::size_t i : lines[l]) {
        // Once cancelled, the line's remaining stations are left not started.
        if (cancel.bCancelled()) break;
        const TdFleetStation& station = _job.Stations[i];
        TdFleetEvent start;
        start.tdKind = TdFleetEvent::TdKind::ekSTATION_START;
        start.uStation = i;
        start.uLine = _stationLine[i];
        vEmit(start);
        const String logDir = (fs::path(_options.strLogRoot) / strFleetStationFileName(station.strName)).string();
        TdStationOutcome outcome =
            _runner->tdRun(_job, station, _options.bCheck, logDir, cancel, [&](const TdStationProgress& progress) {
              TdFleetEvent event;
              event.tdKind = TdFleetEvent::TdKind::ekPROGRESS;
              event.uStation = i;
              event.uLine = _stationLine[i];
              event.tdProgress = progress;
              vEmit(event);
            });
        {
          std::lock_guard lock(_mutex);
          _outcomes[i] = outcome;
        }
        if (_journalOpen) {
          String why;
          // errorMutex keeps journal appends one at a time across threads; only the first failure
          // is kept, and it cancels the whole run.
          std::lock_guard lock(errorMutex);
          if (!_journal.bRecord(station.strName, tdJournalStateOf(outcome.tdState), outcome.strReason, why) &&
              journalError.empty()) {
            journalError = why;
            vCancel();
          }
        }
        TdFleetEvent end;
        end.tdKind = TdFleetEvent::TdKind::ekSTATION_END;
        end.uStation = i;
        end.uLine = _stationLine[i];
        end.tdOutcome = outcome;
        vEmit(end);
      }
      std::lock_guard lock(_mutex);
      // The line's TFleetCancel ends with this loop pass, so it is taken out of _running first,
      // before vCancel could reach it after it is gone.
      _running.erase(std::find(_running.begin(), _running.end(), &cancel));
    }
  };
  // One thread per line, up to max_lines and at least one: 3 lines with max_lines 16 give 3
  // threads.
  const std::size_t threads = std::min<std::size_t>(std::max<Uint32>(1, _job.u32MaxLines), lines.size());
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  if (!journalError.empty()) {
    error = journalError;
    return false;
  }
  return true;
}
