/*
 * Gathers the --timing measurements of one transfer and formats them as one TIMING line.
 * vOnRequest moves the block-phase state on each arriving request, vOnAnswerQueued and
 * vOnAnswerWritten feed it the answers, and strTakeReport closes any running phase, reports, and
 * starts over.
 */
#include "sim/TSimTiming.h"

#include <algorithm>
#include <cstdio>

namespace {

/// The value at share `q` (0 to 1) of the sorted samples, in microseconds; 0 without samples.
double dQuantileUs(std::vector<std::int64_t>& samples, double q) {
  // Sorts the vector in place, then picks index min(n-1, floor(q*n)). With 10 samples, q=0.5 gives
  // index 5, q=0.99 gives 9, and q=1.0 gives 10, clamped to 9, the maximum.
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  const auto index = std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())));
  return static_cast<double>(samples[index]) / 1000.0;
}

}  // namespace

void TSimTiming::vOnRequest(bool b_block, std::size_t u_bytes, Clock::time_point tp_arrived) {
  if (!_b_started) {
    _b_started = true;
    _tp_first_frame = tp_arrived;
  }
  _tp_last_request = tp_arrived;
  _b_last_was_phase_block = false;
  // Once the phase has ended, later requests, re-sent blocks included, only update the
  // last-request time.
  if (_b_phase_done) return;
  // The exchange of the block before is over: its answers went out, and this request is
  // the client's next move.
  if (_b_in_phase && _tp_last_out > _tp_prev_block) {
    _lateness_ns.push_back((_tp_last_out - _tp_last_due).count());
    if (b_block) _turnarounds_ns.push_back((tp_arrived - _tp_last_out).count());
  }
  if (!b_block) {
    if (_b_in_phase) {
      _b_in_phase = false;
      _b_phase_done = true;
      _tp_block_end = _tp_last_out;
    }
    return;
  }
  if (!_b_in_phase) {
    _b_in_phase = true;
    _tp_block_start = tp_arrived;
  } else {
    _cycles_ns.push_back((tp_arrived - _tp_prev_block).count());
  }
  _tp_prev_block = tp_arrived;
  ++_u64_blocks;
  _u64_block_bytes += u_bytes;
  _b_last_was_phase_block = true;
}

void TSimTiming::vOnAnswerQueued(std::size_t u_bytes) {
  // Only answers to a block of the running phase add bytes, because every request clears this flag
  // and only a phase block sets it again.
  if (_b_last_was_phase_block) _u64_block_bytes += u_bytes;
}

void TSimTiming::vOnAnswerWritten(Clock::time_point tp_written, Clock::time_point tp_due) {
  _tp_last_out = tp_written;
  _tp_last_due = tp_due;
}

String TSimTiming::strTakeReport() {
  // A phase still running when the transfer is finalised (no other request came between)
  // ends with its last answer.
  if (_b_in_phase) {
    _tp_block_end = _tp_last_out;
    if (_tp_last_out > _tp_prev_block) _lateness_ns.push_back((_tp_last_out - _tp_last_due).count());
  }
  long long late_sum_ns = 0;
  for (const std::int64_t ns : _lateness_ns) late_sum_ns += ns;
  char line[640];
  std::snprintf(line, sizeof line,
                "TIMING blocks=%llu block_bytes=%llu first_frame_ns=%lld block_start_ns=%lld block_end_ns=%lld "
                "finalize_ns=%lld cycle_p50_us=%.1f cycle_p99_us=%.1f cycle_max_us=%.1f turnaround_p50_us=%.1f "
                "turnaround_p99_us=%.1f late_sum_us=%.1f late_p50_us=%.1f late_p99_us=%.1f",
                _u64_blocks, _u64_block_bytes, i64Ns(_tp_first_frame), _u64_blocks ? i64Ns(_tp_block_start) : 0LL,
                _u64_blocks ? i64Ns(_tp_block_end) : 0LL, i64Ns(_tp_last_request), dQuantileUs(_cycles_ns, 0.5),
                dQuantileUs(_cycles_ns, 0.99), dQuantileUs(_cycles_ns, 1.0), dQuantileUs(_turnarounds_ns, 0.5),
                dQuantileUs(_turnarounds_ns, 0.99), static_cast<double>(late_sum_ns) / 1000.0,
                dQuantileUs(_lateness_ns, 0.5), dQuantileUs(_lateness_ns, 0.99));
  // Everything else starts over for the next transfer, but the times of the last written answer
  // survive the reset.
  const Clock::time_point tp_last_out = _tp_last_out, tp_last_due = _tp_last_due;
  *this = TSimTiming();
  _tp_last_out = tp_last_out;
  _tp_last_due = tp_last_due;
  return line;
}
