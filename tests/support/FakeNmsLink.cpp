/*
 * Plays the device behind TPacketLink inside the process. vSendPacket records each request and
 * gets its answers from a script or the TSimDevice. It then applies the simulator's faults and the
 * line faults, and parks the framed bytes in _in_flight with a due time on the manual clock.
 * vArriveLocked moves each frame that is due through the answer assembler into _queue, and every
 * reader of the queue calls it first, so answers appear as the clock passes their time. The public
 * methods other than the constructor take _mutex; the *Locked helpers expect it held.
 */
#include "support/FakeNmsLink.h"

#include <algorithm>

FakeNmsLink::FakeNmsLink(TManualClock& clock, const TSimOptions& options) : _clock(clock), _device(options) {}

void FakeNmsLink::vSetScript(Script script) {
  std::lock_guard lock(_mutex);
  _script = std::move(script);
}

void FakeNmsLink::vSetHook(Hook hook) {
  std::lock_guard lock(_mutex);
  _hook = std::move(hook);
}

void FakeNmsLink::vDropAnswers(Uint32 count) {
  std::lock_guard lock(_mutex);
  _u32_drop = count;
}

void FakeNmsLink::vCorruptAnswers(Uint32 count, Uint32 after) {
  std::lock_guard lock(_mutex);
  _u32_corrupt = count;
  _u32_corrupt_after = after;
}

void FakeNmsLink::vDelayAnswers(TClock::Duration delay) {
  std::lock_guard lock(_mutex);
  _delay = delay;
}

void FakeNmsLink::vLoseLineAfter(Uint32 requests) {
  std::lock_guard lock(_mutex);
  _b_lose_armed = true;
  _u32_until_lost = requests;
  // With 0 the line is lost at once and answers already on their way are discarded; any other
  // count is run down by vSendPacket.
  if (requests == 0) {
    _b_lost = true;
    _in_flight.clear();
  }
}

void FakeNmsLink::vSetConnected(bool connected) {
  std::lock_guard lock(_mutex);
  _b_connected = connected;
}

std::vector<String> FakeNmsLink::Requests() const {
  std::lock_guard lock(_mutex);
  return _requests;
}

std::size_t FakeNmsLink::uRequestCount() const {
  std::lock_guard lock(_mutex);
  return _requests.size();
}

std::vector<String> FakeNmsLink::AnswersLocked(const String& request, bool& corrupt) {
  // A script answers raw: no request framing, no device delay, and corrupt stays as the caller set
  // it.
  if (_script) return _script(request);
  // The device takes the packet as the simulator's frame assembler gives it: cut out of
  // its frame, CRC attached.
  TNmsFrame frame;
  bool complete = false;
  // complete stays true once any frame completes, so trailing bytes cannot undo it;
  // _request_frames keeps a partial frame from one call to the next.
  for (char c : strBuildNmsFrame(request)) complete = _request_frames.bFeed(c, frame) || complete;
  // A request that does not frame or fails its CRC gets no answer, so the waits for it time out.
  if (!complete || !frame.bCrcOk) return {};
  TSimAnswer answer = _device.Answer(frame.strPacket);
  corrupt = answer.bCorrupt;
  std::vector<String> answers;
  for (const TValueString& packet : answer.Answers) answers.push_back(packet.strGetString());
  // The device's own slowness (--delay-id) comes on top of the line's.
  _tp_line_free = std::max(_tp_line_free, _clock.tpNow()) + answer.ExtraDelay;
  return answers;
}

void FakeNmsLink::vSendPacket(const String& packet) {
  std::size_t number = 0;
  // Copied under the lock and run after releasing it, so a hook may call vCancelWaits or any other
  // locked method without deadlocking on the non-recursive _mutex.
  Hook hook;
  {
    std::lock_guard lock(_mutex);
    // A disconnected link neither records nor answers the packet, so uRequestCount and the hook's
    // numbers skip it.
    if (!_b_connected) return;
    _requests.push_back(packet);
    number = _requests.size();
    hook = _hook;
  }
  if (hook) hook(number, packet);

  std::lock_guard lock(_mutex);
  // Post-decrement: with vLoseLineAfter(2) the first two sends compare 2 and 1 and are answered;
  // the third compares 0 and loses the line before it is answered.
  if (_b_lose_armed && !_b_lost && _u32_until_lost-- == 0) {
    _b_lost = true;
    _in_flight.clear();
  }
  if (_b_lost) return;
  const TClock::TimePoint now = _clock.tpNow();
  bool corrupt_all = false;
  const std::vector<String> answers = AnswersLocked(packet, corrupt_all);
  // The line faults draw on the device's generator, in the simulator's order.
  TSimFaults& faults = _device.Faults();
  // Answers start no earlier than the end of the previous request's answers, so with non-negative
  // delays the due times never fall along _in_flight, which lets vArriveLocked look only at the
  // front. Example: now 0, line free at 40, _delay 5, u32DelayMs 10, two answers: due at 55 and 65
  // ms.
  TClock::TimePoint due = std::max(now, _tp_line_free) + _delay;
  for (const String& answer : answers) {
    String bytes = faults.strGarbage();
    if (faults.bStrayStartBeforeNextAnswer()) bytes += '\x02';
    String frame = strBuildNmsFrame(answer);
    bool corrupt = faults.bCorruptNextAnswer() || corrupt_all;
    // The skip and corrupt counters run over every answer frame, dropped ones included, because
    // the drop check comes later.
    if (_u32_corrupt_after > 0) {
      --_u32_corrupt_after;
    } else if (_u32_corrupt > 0) {
      --_u32_corrupt;
      corrupt = true;
    }
    // Flips every bit of the frame's last byte; the garbage in front stays intact.
    if (corrupt) frame.back() = static_cast<char>(frame.back() ^ 0xFF);
    // Added per frame, dropped ones too, so the answers to one request arrive spaced apart.
    due += std::chrono::milliseconds(faults.Options().u32DelayMs);
    if (_u32_drop > 0) {
      --_u32_drop;
      continue;
    }
    _in_flight.push_back(TInFlight{due, bytes + frame});
  }
  _tp_line_free = due;
  // Answers that are already due are queued now, before the caller waits.
  vArriveLocked(now);
}

void FakeNmsLink::vArriveLocked(TClock::TimePoint now) {
  while (!_in_flight.empty() && _in_flight.front().tpDue <= now) {
    TNmsFrame frame;
    // Garbage and stray start bytes pass through the same assembler as the frame; each frame it
    // completes is either queued or counted as a CRC error.
    for (char c : _in_flight.front().strBytes) {
      if (!_answer_frames.bFeed(c, frame)) continue;
      if (frame.bCrcOk)
        _queue.push_back(frame.strPacket);
      else
        ++_u32_crc_errors;
    }
    _in_flight.pop_front();
  }
}

TdLinkWait FakeNmsLink::tdWaitForPacket(TClock::TimePoint deadline) {
  std::lock_guard lock(_mutex);
  for (;;) {
    vArriveLocked(_clock.tpNow());
    // Queued answers win over a cancel or a lost line; while the link is disconnected they are not
    // reported.
    if (_b_connected && !_queue.empty()) return TdLinkWait::lwANSWER;
    // Nothing in this class clears _b_cancelled, so every later wait without a queued answer also
    // ends cancelled.
    if (_b_cancelled) return TdLinkWait::lwCANCELLED;
    if (_b_lost) return TdLinkWait::lwLINE_LOST;
    if (_in_flight.empty() || _in_flight.front().tpDue > deadline) break;
    // Example: clock at 0, next frame due at 30, deadline 50: the clock moves to 30 and the next
    // turn reports the answer; with deadline 20 the loop breaks and the clock moves to 20.
    _clock.vAdvanceTo(_in_flight.front().tpDue);
  }
  _clock.vAdvanceTo(deadline);
  return TdLinkWait::lwTIME_OUT;
}

String FakeNmsLink::strTakePacket(Uint32 index) {
  std::lock_guard lock(_mutex);
  vArriveLocked(_clock.tpNow());
  if (index >= _queue.size()) return String();
  String packet = std::move(_queue[index]);
  _queue.erase(_queue.begin() + index);
  return packet;
}

Uint32 FakeNmsLink::u32GetPacketCount() {
  std::lock_guard lock(_mutex);
  vArriveLocked(_clock.tpNow());
  // Answers stay queued while disconnected and count again once the link is connected.
  return _b_connected ? static_cast<Uint32>(_queue.size()) : 0;
}

void FakeNmsLink::vClearPackets() {
  std::lock_guard lock(_mutex);
  // What has arrived is read and thrown away; what is still on its way comes later.
  vArriveLocked(_clock.tpNow());
  _queue.clear();
  // Also drops a partly received frame, so bytes that arrive later start a fresh frame.
  _answer_frames.vClear();
}

void FakeNmsLink::vCancelWaits() {
  std::lock_guard lock(_mutex);
  _b_cancelled = true;
}

bool FakeNmsLink::bIsConnected() const {
  std::lock_guard lock(_mutex);
  return _b_connected;
}

Uint32 FakeNmsLink::u32GetCrcErrorCount() const {
  std::lock_guard lock(_mutex);
  return _u32_crc_errors;
}
