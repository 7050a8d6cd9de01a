#pragma once
// Faults the simulator can show to its client, chosen on the command line. Every random
// choice comes from one generator seeded once, so a run with the same seed and the same
// requests shows the same faults again. Used only on the simulator's serve thread.
#include <chrono>
#include <map>
#include <random>
#include <set>

#include "base/VelorTypes.h"

struct TSimFaultOptions {
  /// Seed of the fault generator; a random one when not given.
  bool bSeedGiven = false;
  Uint32 u32Seed = 0;
  /// NMS ids whose requests get no answer at all.
  std::set<Uint16> SilentIds;
  /// Remote stations (device addresses, 1 to 4095) that never answer: the local modem
  /// acknowledges that it sent the request on, and nothing comes back from the station.
  std::set<Uint16> AbsentStations;
  /// NMS ids whose answer frames all go out with a wrong CRC: a device whose answers to one
  /// request never arrive whole.
  std::set<Uint16> CorruptIds;
  /// NMS id -> error code answered in place of the VALUE (in place of the ACK when no
  /// VALUE is awaited).
  std::map<Uint16, Uint16> ErrorIds;
  /// Block numbers acknowledged but not stored.
  std::set<Uint16> LoseBlocks;
  /// Share of the block numbers (0 to 1) chosen at random to be lost like LoseBlocks.
  double dLoseFraction = 0.0;
  /// A block chosen to be lost is lost on its first LosePasses sendings and stored on the
  /// next one; 0 loses it on every sending.
  Uint32 u32LosePasses = 0;
  /// Block numbers whose frames get no answer at all (the block is stored: the
  /// acknowledgement is what gets lost).
  std::set<Uint16> DropAckBlocks;
  /// Share of answer frames (0 to 1) sent with a wrong CRC, or, when CorruptCount is not
  /// 0, that many answer frames from the first on.
  double dCorruptFraction = 0.0;
  Uint32 u32CorruptCount = 0;
  /// Every Nth answer frame (the Nth, the 2Nth, ...) is sent with a wrong CRC; 0 none.
  Uint32 u32CorruptEvery = 0;
  /// Random bytes (any value, the start byte 0x02 included) written before each answer frame.
  Uint32 u32GarbageBytes = 0;
  /// A lone start byte 0x02 goes out right before every Nth answer frame; 0 never.
  Uint32 u32StrayStartEvery = 0;
  /// Extra time before each answer frame goes out.
  Uint32 u32DelayMs = 0;
  /// NMS id -> milliseconds the answers to its requests start later (a device that takes
  /// its time over that value).
  std::map<Uint16, Uint32> DelayIds;
  /// The answers to every Nth request (the Nth, the 2Nth, ...; those SilentIds leaves
  /// unanswered not counted) start LateMs later, and the answers to the requests that come
  /// meanwhile wait behind them: a radio path that now and then takes longer than the
  /// client's time-out. 0 none.
  Uint32 u32LateEvery = 0;
  Uint32 u32LateMs = 0;
  /// The pseudo-terminal is closed at the first frame that comes after this many block
  /// frames were answered (so their answers reach the client first); 0 never.
  Uint32 u32HangupAfterBlocks = 0;
  /// The answers to the first frame of this block number (and everything after them) wait
  /// until the hold is released (SIGUSR1 to the executable): a test holds the transfer at a
  /// known step, looks at the client, and lets it go on.
  bool bHoldBlock = false;
  Uint16 u16HoldBlock = 0;

  /// NMS id -> N: the Nth request for that id (counted from 1 among the requests that are
  /// not silenced) is handled, but its answers are lost.
  std::map<Uint16, Uint32> SilentRequests;
  /// As bHoldBlock, for the Nth request for one NMS id: its answers (and everything after
  /// them) wait until the hold is released.
  bool bHoldRequest = false;
  Uint16 u16HoldRequestId = 0;
  Uint32 u32HoldRequestNth = 0;

  /// True when some fault draws on the random generator.
  bool bUsesRandom() const { return dLoseFraction > 0.0 || dCorruptFraction > 0.0 || u32GarbageBytes > 0; }
};

class TSimFaults {
public:
  explicit TSimFaults(const TSimFaultOptions& options);

  const TSimFaultOptions& Options() const { return _options; }
  /// The seed in use (the given one, or the random one chosen at construction).
  Uint32 u32GetSeed() const { return _u32_seed; }

  bool bSilent(Uint16 u16_id) const { return _options.SilentIds.count(u16_id) != 0; }
  bool bCorruptId(Uint16 u16_id) const { return _options.CorruptIds.count(u16_id) != 0; }
  /// Whether the station at `u16_dest_addr` (sub-unit bits aside) is absent.
  bool bAbsent(Uint16 u16_dest_addr) const { return _options.AbsentStations.count(u16_dest_addr & 0x0FFF) != 0; }
  /// True with the code to answer when requests for `u16_id` are to fail.
  bool bErrorFor(Uint16 u16_id, Uint16& u16_code) const;
  bool bDropAck(Uint16 u16_block) const { return _options.DropAckBlocks.count(u16_block) != 0; }
  /// Counts one sending of block `u16_block`; true when this sending is to be lost.
  bool bLoseBlock(Uint16 u16_block);
  /// Counts one answer frame; true when its CRC is to be corrupted.
  bool bCorruptNextAnswer();
  /// Counts one answer frame; true when a lone start byte is to go out before it.
  bool bStrayStartBeforeNextAnswer();
  /// Counts one request that is not silenced; how much later than usual its answers start
  /// (--late-every, --delay-id).
  std::chrono::milliseconds ExtraDelayForNextRequest(Uint16 u16_id);
  /// The garbage to put before the next answer frame (empty when none is asked for).
  String strGarbage();
  /// A new file was announced: block sendings are counted afresh.
  void vNewTransfer();

  /// Counts one request for `u16_id`; its number among the requests for that id, from 1.
  Uint32 u32CountRequest(Uint16 u16_id) { return ++_requests_per_id[u16_id]; }
  /// True when the answers to request `u32_nth` for `u16_id` are to be lost.
  bool bSilentRequest(Uint16 u16_id, Uint32 u32_nth) const {
    const auto it = _options.SilentRequests.find(u16_id);
    return it != _options.SilentRequests.end() && it->second == u32_nth;
  }

private:
  TSimFaultOptions _options;
  Uint32 _u32_seed;
  std::mt19937 _rng;
  /// Sendings seen per block number, and the random choice made for it.
  std::map<Uint16, Uint32> _block_sendings;
  std::map<Uint16, bool> _block_chosen;
  Uint32 _u32_answers = 0;
  Uint32 _u32_stray_answers = 0;
  Uint32 _u32_requests = 0;
  /// Requests seen per NMS id (--silent-request, --hold-request).
  std::map<Uint16, Uint32> _requests_per_id;
};
