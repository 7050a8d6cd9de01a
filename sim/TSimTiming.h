#pragma once
// What the --timing option reports: when a transfer's frames arrived and its answers left,
// so that a benchmark can tell the client's share of the time from the line's.
//
// The block phase is the first run of FT_FILE_BLOCK requests of a transfer: from the arrival
// of its first block to the moment the last answer of its last block was written, ended by
// the first request of another value (the missing-block query). Re-sent blocks come after
// that and are not counted. For each block after the first it keeps the cycle (arrival to
// arrival) and the client's turnaround (the last answer out to the next block in), and for
// each block the simulator's own lateness: how long after its due moment (the request's
// arrival plus, with --baud, the wire times) the block's last answer went out. Times are
// on the monotonic clock, which a benchmark process reads too.
//
// Used only on the simulator's serve thread.
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/VelorTypes.h"

class TSimTiming {
public:
  using Clock = std::chrono::steady_clock;

  /// A request arrived (any value); `u_bytes` is its frame's size on the line.
  void vOnRequest(bool b_block, std::size_t u_bytes, Clock::time_point tp_arrived);
  /// An answer frame to the request last seen was queued.
  void vOnAnswerQueued(std::size_t u_bytes);
  /// An answer frame due at `tp_due` was written out in full at `tp_written`.
  void vOnAnswerWritten(Clock::time_point tp_written, Clock::time_point tp_due);
  /// "TIMING key=value ..." for the transfer so far; the next request starts a new one.
  String strTakeReport();

private:
  static long long i64Ns(Clock::time_point tp) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  }

  bool _b_started = false;
  bool _b_in_phase = false;
  bool _b_phase_done = false;
  bool _b_last_was_phase_block = false;
  Clock::time_point _tp_first_frame{};
  Clock::time_point _tp_last_request{};
  Clock::time_point _tp_block_start{};
  Clock::time_point _tp_block_end{};
  Clock::time_point _tp_prev_block{};
  Clock::time_point _tp_last_out{};
  Clock::time_point _tp_last_due{};
  unsigned long long _u64_blocks = 0;
  /// Request and answer bytes of the block phase, as they went over the line.
  unsigned long long _u64_block_bytes = 0;
  std::vector<std::int64_t> _cycles_ns;
  std::vector<std::int64_t> _turnarounds_ns;
  std::vector<std::int64_t> _lateness_ns;
};
