/*
 * Decides, request by request, block by block and answer frame by answer frame, which faults the
 * options ask for. Each counting method advances its own counter on every call, so a caller must
 * call it exactly once per request, block sending or answer frame, or every "every Nth" count
 * shifts. Random choices all draw from one generator seeded at construction, so the same seed and
 * the same calls in the same order give the same faults. vNewTransfer restarts the per-block
 * counts and choices.
 */
#include "sim/TSimFaults.h"

// _rng is declared after _u32_seed, so the seed is already set when the generator is built from
// it; reordering those members would seed it from an uninitialised value.
TSimFaults::TSimFaults(const TSimFaultOptions& options)
    : _options(options), _u32_seed(options.bSeedGiven ? options.u32Seed : std::random_device{}()), _rng(_u32_seed) {}

bool TSimFaults::bErrorFor(Uint16 u16_id, Uint16& u16_code) const {
  const auto it = _options.ErrorIds.find(u16_id);
  if (it == _options.ErrorIds.end()) return false;
  u16_code = it->second;
  return true;
}

bool TSimFaults::bLoseBlock(Uint16 u16_block) {
  // The sending is counted before the decision, so the first sending is 1: with LosePasses 2 a
  // chosen block is lost on sendings 1 and 2 and stored on the 3rd.
  const Uint32 u32_sending = ++_block_sendings[u16_block];
  bool b_chosen = _options.LoseBlocks.count(u16_block) != 0;
  if (!b_chosen && _options.dLoseFraction > 0.0) {
    // The choice is made once per block number, so a re-sent block meets the same fate
    // as its first sending (within the passes limit).
    auto [it, b_new] = _block_chosen.try_emplace(u16_block, false);
    if (b_new) it->second = std::bernoulli_distribution(_options.dLoseFraction)(_rng);
    b_chosen = it->second;
  }
  return b_chosen && (_options.u32LosePasses == 0 || u32_sending <= _options.u32LosePasses);
}

bool TSimFaults::bCorruptNextAnswer() {
  ++_u32_answers;
  // CorruptEvery is checked first and adds to the other rules: with Every 3 and Count 2, frames 1,
  // 2, 3 and 6 are corrupted. While Count is set, the fraction is never drawn, so the generator is
  // not touched.
  if (_options.u32CorruptEvery != 0 && _u32_answers % _options.u32CorruptEvery == 0) return true;
  if (_options.u32CorruptCount != 0) return _u32_answers <= _options.u32CorruptCount;
  return _options.dCorruptFraction > 0.0 && std::bernoulli_distribution(_options.dCorruptFraction)(_rng);
}

bool TSimFaults::bStrayStartBeforeNextAnswer() {
  ++_u32_stray_answers;
  return _options.u32StrayStartEvery != 0 && _u32_stray_answers % _options.u32StrayStartEvery == 0;
}

std::chrono::milliseconds TSimFaults::ExtraDelayForNextRequest(Uint16 u16_id) {
  ++_u32_requests;
  std::chrono::milliseconds delay{0};
  if (const auto slow = _options.DelayIds.find(u16_id); slow != _options.DelayIds.end())
    delay += std::chrono::milliseconds(slow->second);
  // With LateEvery 5, the 5th, 10th, ... counted requests get LateMs on top of any DelayIds delay
  // for their id.
  if (_options.u32LateEvery != 0 && _u32_requests % _options.u32LateEvery == 0)
    delay += std::chrono::milliseconds(_options.u32LateMs);
  return delay;
}

String TSimFaults::strGarbage() {
  // Noise on a line knows no framing: the start byte is as likely as any other.
  String garbage(_options.u32GarbageBytes, '\0');
  std::uniform_int_distribution<int> byte(0, 255);
  for (char& c : garbage) c = static_cast<char>(byte(_rng));
  return garbage;
}

void TSimFaults::vNewTransfer() {
  // Clearing the choices as well means a block number in the next file is drawn afresh; the per-id
  // request counts are kept.
  _block_sendings.clear();
  _block_chosen.clear();
}
