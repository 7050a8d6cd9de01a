#pragma once
// What became of each station of a fleet run, and what a station's run reports on its way:
// the values a report, a journal, a terminal table and the studio all word for themselves.
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/VelorTypes.h"

enum class TdStationState {
  /// Not run: a wave was held back, the run was stopped first, or it is yet to come.
  ssNOT_STARTED,
  ssRUNNING,
  /// Everything the job asks was done.
  ssDONE,
  /// Nothing needed doing (skip_if matched, and no values to write); or finished in an
  /// earlier run, as the journal says.
  ssSKIPPED,
  ssFAILED,
  /// Stopped by Ctrl-C while it ran; it is run again from its start next time.
  ssINTERRUPTED,
};

const char* pszStationStateName(TdStationState state);

/// One action on a station: "open", "backup", "skip_if", "firmware", "restart", "values".
struct TdFleetAction {
  String strKind;
  bool bOk = false;
  /// Left out on purpose (skip_if matched, a first backup kept, --check).
  bool bSkipped = false;
  /// The transfer's: exit code, error code, reason; bytes sent and blocks re-sent.
  int i32ExitCode = 0;
  int i32Code = 0;
  String strReason;
  std::uint64_t u64Bytes = 0;
  std::uint32_t u32BlocksResent = 0;
  /// The values': written, unchanged, skipped, failed.
  Uint32 u32Written = 0;
  Uint32 u32Unchanged = 0;
  Uint32 u32Skipped = 0;
  Uint32 u32Failed = 0;
  String strBackupFile;
  /// --check: what would change ("firmware fw.bin would be sent", "1.100 Channel: 3 -> 5").
  std::vector<String> Changes;
  double dSeconds = 0;
};

struct TdStationOutcome {
  TdStationState tdState = TdStationState::ssNOT_STARTED;
  /// Why it failed, was skipped or not started; empty when done.
  String strReason;
  std::vector<TdFleetAction> Actions;
  std::chrono::system_clock::time_point tpStart{};
  std::chrono::system_clock::time_point tpEnd{};
  /// The station's own log folder; empty when it did not run.
  String strLogDir;
  /// Taken from the journal of an earlier run, not run now.
  bool bFromJournal = false;
};

/// A station's progress while it runs, handed to the run's event sink.
struct TdStationProgress {
  /// "backup", "firmware", "restart", "values", ...
  String strStep;
  /// The engine's own step within it ("[Sending file blocks...]"); empty when none.
  String strDetail;
  int i32Percent = 0;
  /// Bytes per second of the transfer under way; 0 when none.
  double dRate = 0;
};
