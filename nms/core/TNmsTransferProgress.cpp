/*
 * Holds the shared picture of one file transfer. Every writer goes through vChange, which edits
 * the figures and block rows under _mutex, raises u64Generation and then calls the host's
 * function. Readers copy under the same _mutex, so they never see half a change. The rate and time
 * left are worked out on each tdGetFigures call from the clock.
 */
#include "nms/core/TNmsTransferProgress.h"

#include <algorithm>
#include <chrono>
#include <utility>

void TNmsTransferProgress::vSetClock(TClock& clock) {
  // Taken under _mutex because tdGetFigures and the block calls read _clock while holding it.
  std::lock_guard lock(_mutex);
  _clock = &clock;
}

void TNmsTransferProgress::vSetOnChange(std::function<void()> onChange) {
  // The callback runs under _callback_mutex, so a host that clears it before it goes away
  // knows that no call is still running into it.
  std::lock_guard lock(_callback_mutex);
  _on_change = std::move(onChange);
}

TdTransferFigures TNmsTransferProgress::tdGetFigures() const {
  std::lock_guard lock(_mutex);
  TdTransferFigures figures = _figures;
  // Elapsed time and rate exist only once a block has been written; until then dSecondsLeft stays
  // -1.
  if (_first_sent) {
    const TClock::TimePoint now = _clock->tpNow();
    figures.dElapsedSeconds = std::chrono::duration<double>(now - *_first_sent).count();
    // While blocks are written the rate runs to now; in the steps between and after them
    // (the missing-block question, the finalising write) it stays what the blocks made.
    const bool writing = figures.i32State == 19 || figures.i32State == 20;
    const double span = std::chrono::duration<double>((writing ? now : _last_block) - *_first_sent).count();
    // Example: 4096 bytes over 2 s give 2048 B/s, and 1024 bytes left in the pass then give 0.5 s;
    // a zero span or no bytes skips the division.
    if (span > 0 && figures.u64BytesSent > 0) {
      figures.dBytesPerSecond = static_cast<double>(figures.u64BytesSent) / span;
      figures.dSecondsLeft = static_cast<double>(_pass_bytes_left) / figures.dBytesPerSecond;
    }
  }
  return figures;
}

std::vector<std::uint8_t> TNmsTransferProgress::GetPassStates(std::uint32_t pass) const {
  std::lock_guard lock(_mutex);
  if (pass >= kPassCount) return {};
  return _rows[pass];
}

template <typename Change>
void TNmsTransferProgress::vChange(Change&& change) {
  {
    std::lock_guard lock(_mutex);
    change();
    ++_figures.u64Generation;
  }
  // The host's function runs only after _mutex is released, so it can take a snapshot without
  // blocking on the model's own lock.
  std::lock_guard lock(_callback_mutex);
  if (_on_change) _on_change();
}

void TNmsTransferProgress::vReset() {
  vChange([&] {
    // The generation survives the reset, so a host comparing it still sees the reset as a change.
    const std::uint64_t generation = _figures.u64Generation;
    _figures = {};
    _figures.u64Generation = generation;
    for (auto& row : _rows) row.clear();
    _first_sent.reset();
    _pass_bytes_left = 0;
  });
}

void TNmsTransferProgress::vBegin(std::uint32_t blockCount, std::uint16_t blockSize, std::uint64_t fileSize) {
  vChange([&] {
    _figures.u32BlockCount = blockCount;
    _figures.u16BlockSize = blockSize;
    _figures.u64FileSize = fileSize;
    _rows[0].assign(blockCount, static_cast<std::uint8_t>(TdBlockState::bsPending));
    for (std::uint32_t pass = 1; pass < kPassCount; ++pass) {
      _rows[pass].assign(blockCount, static_cast<std::uint8_t>(TdBlockState::bsNone));
    }
    _pass_bytes_left = fileSize;
  });
}

void TNmsTransferProgress::vSetState(int state) {
  vChange([&] { _figures.i32State = state; });
}

std::uint64_t TNmsTransferProgress::u64BlockBytes(std::uint32_t block) const {
  // Example: block size 512 and a 1300-byte file give 276 bytes for block 2 (offset 1024) and 0
  // for block 3 (offset 1536).
  const std::uint64_t offset = static_cast<std::uint64_t>(block) * _figures.u16BlockSize;
  if (offset >= _figures.u64FileSize) return 0;
  return std::min<std::uint64_t>(_figures.u16BlockSize, _figures.u64FileSize - offset);
}

void TNmsTransferProgress::vMissingListed(std::uint32_t pass, const std::vector<std::uint32_t>& blocks) {
  vChange([&] {
    // The count is kept even for a pass without a row; only passes 1 to kPassCount-1 mark blocks
    // and recount the bytes left from the listed blocks alone.
    _figures.u32BlocksListedMissing = static_cast<std::uint32_t>(blocks.size());
    if (pass == 0 || pass >= kPassCount) return;
    _figures.u32Pass = pass;
    _pass_bytes_left = 0;
    for (const std::uint32_t block : blocks) {
      if (block >= _rows[pass].size()) continue;  // a number the file does not have is never sent
      _rows[pass][block] = static_cast<std::uint8_t>(TdBlockState::bsListedMissing);
      _pass_bytes_left += u64BlockBytes(block);
    }
  });
}

void TNmsTransferProgress::vSetBlock(std::uint32_t pass, std::uint32_t block, TdBlockState state) {
  // Takes no lock, since every caller runs inside vChange, which holds _mutex; an unknown pass or
  // block is ignored.
  if (pass < kPassCount && block < _rows[pass].size()) _rows[pass][block] = static_cast<std::uint8_t>(state);
}

void TNmsTransferProgress::vBlockSent(std::uint32_t pass, std::uint32_t block, std::uint32_t bytes) {
  vChange([&] {
    _last_block = _clock->tpNow();
    // Only the first block sent fixes the start of elapsed time and rate.
    if (!_first_sent) _first_sent = _last_block;
    _figures.u32Pass = pass;
    _figures.u64BytesSent += bytes;
    // The subtraction stops at zero, so more bytes than expected cannot wrap the count.
    _pass_bytes_left -= std::min<std::uint64_t>(_pass_bytes_left, bytes);
    vSetBlock(pass, block, TdBlockState::bsSent);
  });
}

void TNmsTransferProgress::vBlockAcknowledged(std::uint32_t pass, std::uint32_t block) {
  vChange([&] {
    _last_block = _clock->tpNow();
    // Only acknowledgements in re-send passes count as resent blocks.
    if (pass > 0) ++_figures.u32BlocksResent;
    vSetBlock(pass, block, pass == 0 ? TdBlockState::bsAcknowledged : TdBlockState::bsResent);
  });
}

void TNmsTransferProgress::vBlockFailed(std::uint32_t pass, std::uint32_t block) {
  vChange([&] { vSetBlock(pass, block, TdBlockState::bsFailed); });
}
