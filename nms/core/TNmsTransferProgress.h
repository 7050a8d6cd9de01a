#pragma once
// What a host can show of a running transfer beyond its state and percentage: every block's
// fate in every pass, the bytes written, the rate and the time left. The file-transfer worker
// writes it block by block; hosts (a window's block map, the tool's terminal line) read
// snapshots whenever they choose, from any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/TClock.h"

/// The fate of one block in one pass, one byte per block in a pass's row.
enum class TdBlockState : std::uint8_t {
  bsNone = 0,           ///< not part of this pass (a re-send pass lists only some blocks)
  bsPending = 1,        ///< first pass: not yet written
  bsSent = 2,           ///< written, its answer awaited
  bsAcknowledged = 3,   ///< first pass: the device acknowledged it
  bsListedMissing = 4,  ///< re-send pass: the device listed it missing before this pass
  bsResent = 5,         ///< re-send pass: written again and acknowledged
  bsFailed = 6,         ///< not acknowledged: the transfer failed on it
};

/// The figures of a transfer, read together.
struct TdTransferFigures {
  int i32State = 1;                 ///< the worker's state (16 to 22; 1 idle)
  std::uint32_t u32BlockCount = 0;  ///< 0 until the blocks are known
  std::uint16_t u16BlockSize = 0;
  std::uint64_t u64FileSize = 0;
  std::uint64_t u64BytesSent = 0;            ///< every block written, re-sends included
  std::uint32_t u32Pass = 0;                 ///< 0 the first pass, 1 to 3 the re-send passes
  std::uint32_t u32BlocksListedMissing = 0;  ///< in the device's last missing-block answer
  std::uint32_t u32BlocksResent = 0;         ///< written again in all re-send passes
  double dBytesPerSecond = 0;                ///< over the blocks written so far
  double dSecondsLeft = -1;                  ///< of the pass under way; -1 while not known
  double dElapsedSeconds = 0;                ///< since the first block was written
  std::uint64_t u64Generation = 0;           ///< grows with every change

  bool operator==(const TdTransferFigures&) const = default;
};

class TNmsTransferProgress {
public:
  /// The first pass and the three re-send passes.
  static constexpr std::uint32_t kPassCount = 4;

  /// The clock of the rate and the time left (the worker hands in its communicator's).
  void vSetClock(TClock& clock);
  /// Called on the worker's thread after every change, outside the model's lock. It must be
  /// cheap and must not call back into the worker: a window posts itself one event and reads
  /// a snapshot later. Once vSetOnChange returns, the previous function is no longer called.
  void vSetOnChange(std::function<void()> onChange);

  TdTransferFigures tdGetFigures() const;
  /// The row of one pass: one TdBlockState per block (empty before the blocks are known, or
  /// for a pass number of kPassCount and above).
  std::vector<std::uint8_t> GetPassStates(std::uint32_t pass) const;

  // --- The worker's side ---------------------------------------------------------------
  /// Forgets the last transfer (a new one starts in state 16).
  void vReset();
  /// The blocks are known: the first pass's row is pending, the re-send rows empty.
  void vBegin(std::uint32_t blockCount, std::uint16_t blockSize, std::uint64_t fileSize);
  void vSetState(int state);
  /// The device listed `blocks` missing before re-send pass `pass` (1 to 3); a listing after
  /// the last pass (`pass` = kPassCount) counts, but has no row.
  void vMissingListed(std::uint32_t pass, const std::vector<std::uint32_t>& blocks);
  void vBlockSent(std::uint32_t pass, std::uint32_t block, std::uint32_t bytes);
  void vBlockAcknowledged(std::uint32_t pass, std::uint32_t block);
  void vBlockFailed(std::uint32_t pass, std::uint32_t block);

private:
  /// Applies `change` under the lock, then tells the host.
  template <typename Change>
  void vChange(Change&& change);
  void vSetBlock(std::uint32_t pass, std::uint32_t block, TdBlockState state);
  /// The bytes of block `block`: the block size, or what is left of the file for the last one.
  std::uint64_t u64BlockBytes(std::uint32_t block) const;

  mutable std::mutex _mutex;
  TClock* _clock = &TClock::Steady();
  TdTransferFigures _figures;
  std::array<std::vector<std::uint8_t>, kPassCount> _rows;
  std::optional<TClock::TimePoint> _first_sent;
  /// When a block was last written or acknowledged.
  TClock::TimePoint _last_block{};
  /// Bytes still to write in the pass under way.
  std::uint64_t _pass_bytes_left = 0;

  std::mutex _callback_mutex;
  std::function<void()> _on_change;
};
