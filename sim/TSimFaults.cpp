#include "sim/TSimFaults.h"

TSimFaults::TSimFaults(const TSimFaultOptions& options)
    : _options(options), _u32_seed(options.bSeedGiven ? options.u32Seed : std::random_device{}()), _rng(_u32_seed) {}

bool TSimFaults::bErrorFor(Uint16 u16_id, Uint16& u16_code) const {
  const auto it = _options.ErrorIds.find(u16_id);
  if (it == _options.ErrorIds.end()) return false;
  u16_code = it->second;
  return true;
}

bool TSimFaults::bLoseBlock(Uint16 u16_block) {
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
  if (_options.u32CorruptCount != 0) return _u32_answers <= _options.u32CorruptCount;
  return _options.dCorruptFraction > 0.0 && std::bernoulli_distribution(_options.dCorruptFraction)(_rng);
}

String TSimFaults::strGarbage() {
  String garbage(_options.u32GarbageBytes, '\0');
  std::uniform_int_distribution<int> byte(0, 254);
  for (char& c : garbage) {
    const int b = byte(_rng);
    c = static_cast<char>(b >= 0x02 ? b + 1 : b);  // 0..254 mapped onto every byte but 0x02
  }
  return garbage;
}

void TSimFaults::vNewTransfer() {
  _block_sendings.clear();
  _block_chosen.clear();
}
