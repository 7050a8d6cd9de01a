#pragma once
// The simulator's device behind the communicator's link, in process: the engine (the
// communicator and the workers) runs against it with a manual clock, no pseudo-terminal and
// no real wait.
//
// A packet sent is framed, cut out again by a frame assembler and answered at once by the
// device model (TSimDevice, the one the simulator serves) or by a script. Its answer frames
// reach a second frame assembler, as the receive thread's bytes do, and what passes the CRC
// check is queued. An answer may be due later (the simulator's --delay options, or
// vDelayAnswers): a wait then moves the clock to the moment it arrives, or to the deadline
// when that comes first and reports a time-out. Nothing here waits for real time.
//
// Line faults, besides the simulator's own (garbage, stray start bytes, corrupted CRCs): drop
// or corrupt the next answer frames, delay every answer, lose the line, and a hook run when
// a request is sent (to cancel in the middle of an exchange, for instance). Safe to use from
// the test's thread while a worker runs exchanges.
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/TClock.h"
#include "comm/TNmsFrameAssembler.h"
#include "comm/TPacketLink.h"
#include "sim/TSimDevice.h"
#include "sim/TSimOptions.h"

class FakeNmsLink final : public TPacketLink {
public:
  /// The answer packets (header and payload) to one request packet (header and payload).
  using Script = std::function<std::vector<String>(const String& request)>;
  /// Called on the sending thread with the request's number (1 the first) and its packet,
  /// before it is answered; the link's lock is not held, so it may cancel waits.
  using Hook = std::function<void(std::size_t number, const String& request)>;

  /// `clock` is moved by the waits; `options` set up the device as for the simulator (store
  /// folder, block size, faults).
  explicit FakeNmsLink(TManualClock& clock, const TSimOptions& options = TSimOptions());

  /// The device model, for value handlers and the file store's verdicts. Set it up before
  /// the first request.
  TSimDevice& Device() { return _device; }
  /// Answers with `script` in place of the device (an empty script gives the device back).
  void vSetScript(Script script);
  void vSetHook(Hook hook);

  /// The next `count` answer frames never arrive.
  void vDropAnswers(Uint32 count);
  /// `count` answer frames, after the next `after` ones, arrive with a wrong CRC.
  void vCorruptAnswers(Uint32 count, Uint32 after = 0);
  /// Every answer from now on arrives `delay` later than it would.
  void vDelayAnswers(TClock::Duration delay);
  /// The line is lost once `requests` more requests have been answered (0: now): what is
  /// still on its way is gone, later requests go nowhere, waits end with lwLINE_LOST.
  void vLoseLineAfter(Uint32 requests);
  /// While not connected nothing is sent (as with a closed port).
  void vSetConnected(bool connected);

  /// Every request packet sent so far (header and payload), oldest first.
  std::vector<String> Requests() const;
  std::size_t uRequestCount() const;

  // TPacketLink
  void vSendPacket(const String& packet) override;
  TdLinkWait tdWaitForPacket(TClock::TimePoint deadline) override;
  String strTakePacket(Uint32 index) override;
  Uint32 u32GetPacketCount() override;
  void vClearPackets() override;
  void vCancelWaits() override;
  bool bIsConnected() const override;
  Uint32 u32GetCrcErrorCount() const override;

private:
  struct TInFlight {
    TClock::TimePoint tpDue;
    String strBytes;
  };
  /// Puts the bytes of every answer frame due by `now` through the receive assembler.
  void vArriveLocked(TClock::TimePoint now);
  /// The answers to `request`; `corrupt` set when all of them are to arrive damaged.
  std::vector<String> AnswersLocked(const String& request, bool& corrupt);

  TManualClock& _clock;
  TSimDevice _device;
  mutable std::mutex _mutex;
  Script _script;
  Hook _hook;
  TNmsFrameAssembler _request_frames;
  TNmsFrameAssembler _answer_frames;
  std::deque<TInFlight> _in_flight;
  std::deque<String> _queue;
  std::vector<String> _requests;
  TClock::TimePoint _tp_line_free{};
  TClock::Duration _delay{};
  Uint32 _u32_drop = 0;
  Uint32 _u32_corrupt = 0;
  Uint32 _u32_corrupt_after = 0;
  bool _b_lose_armed = false;
  Uint32 _u32_until_lost = 0;
  bool _b_lost = false;
  bool _b_cancelled = false;
  bool _b_connected = true;
  Uint32 _u32_crc_errors = 0;
};
