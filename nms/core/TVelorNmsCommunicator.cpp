/*
 * Runs NMS exchanges over a packet link. Each operation logs a heading, builds and sends a GETVAL
 * or SETVAL request, then waits for and reads the answers: an ACK, a second ACK for a remote
 * destination, then a VALUE or ERROR. It closes by noting the outcome and the time taken. One
 * answer at a time passes from the waits to the exchange through a held slot, which the queue
 * read-outs also count as the oldest queued packet. The log, the last error and the last exchange
 * report share _log_mutex. The repeating variants run single exchanges inside one retry loop.
 */
#include "nms/core/TVelorNmsCommunicator.h"

#include <chrono>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "comm/TPacketLink.h"
#include "nms/packets/NmsCommands.h"
#include "nms/packets/TVelorNmsPacket.h"

namespace {

// The ACK type that marks a request as sent on; a remote exchange goes on to its final answer only
// after an ACK of this type.
constexpr Uint8 kAckSent = 2;
// The header starts the wait ends at TdLinkWait{0}, meaning an answer.
static_assert(TdLinkWait{0} == TdLinkWait::lwANSWER);

// `start` is a time of day in milliseconds, so a negative difference means the day wrapped and one
// full day is added: start 86399000 and now 500 give 1500.
int ElapsedMs(int start) {
  int elapsed = GetTimeOfDayMs() - start;
  if (elapsed < 0) elapsed += 24 * 3600 * 1000;  // the exchange crossed midnight
  return elapsed;
}

}  // namespace

void TVelorNmsCommunicator::vSetCommPort(TCommPort* port) {
  // Stored before the null check, so a null port detaches the link.
  pLink.store(port);
  if (!port) return;
  port->vSetComPort(cpCOM01);
  port->SetPacketMode(true);
  port->SetPacketModeType(pmtVELOR_NMS);
  port->SetMaxPacketLen(1000);
}

void TVelorNmsCommunicator::vAddLogLine(const String& line) {
  std::lock_guard lock(_log_mutex);
  pLog.vAdd(line);
  // Called under the lock, so the sink sees the lines in log order and never two at once.
  if (_line_sink) _line_sink(line);
}

TStringList TVelorNmsCommunicator::GetLog() const {
  std::lock_guard lock(_log_mutex);
  return pLog.Snapshot();
}

void TVelorNmsCommunicator::vSetLineSink(std::function<void(const String&)> sink) {
  std::lock_guard lock(_log_mutex);
  _line_sink = std::move(sink);
}

void TVelorNmsCommunicator::vClearLog() {
  std::lock_guard lock(_log_mutex);
  pLog.vClear();
}

String TVelorNmsCommunicator::strGetErrorText(Uint16 code) const {
  const TNmsErrorTextSource* source = pNmsBase.load();
  return source ? source->strGetErrorText(code) : String(kNmsInvalidErrorCodeText);
}

String TVelorNmsCommunicator::strGetLastError() const {
  std::lock_guard lock(_log_mutex);
  return strLastError;
}

void TVelorNmsCommunicator::vSetLastError(const String& text) {
  std::lock_guard lock(_log_mutex);
  strLastError = text;
}

TdExchangeReport TVelorNmsCommunicator::tdGetLastExchange() const {
  std::lock_guard lock(_log_mutex);
  return _last_exchange;
}

bool TVelorNmsCommunicator::bIsLinkConnected() const {
  const TPacketLink* link = pLink.load();
  return link && link->bIsConnected();
}

Uint16 TVelorNmsCommunicator::u16GetRequestDestAddr() const {
  // The sub-unit fills the top four bits and the destination the low twelve: sub-unit 1 and
  // destination 0x0234 give 0x1234. The exchanges treat any non-zero result as a remote request.
  return static_cast<Uint16>((u8SubUnit.load() << 12) | (u16DestinationAddress.load() & 0x0FFF));
}

void TVelorNmsCommunicator::vSendRequest(TVelorNmsPacket& request, Uint16 id) {
  // 0xFFFF marks the error members as unset for this exchange; vSetErrorFrom writes 0 for a packet
  // that is not an ERROR.
  u16LastErrorCode = 0xFFFF;
  u16LastErrorCmd = 0xFFFF;
  _b_error_answer = false;
  _u32_request_command = request.u32GetCommand();
  _u16_request_id = id;
  // A held answer from an earlier exchange is dropped, as are the packets still queued on the
  // link, so none of them is taken as this request's answer.
  _b_held = false;
  TPacketLink* link = pLink.load();
  if (link) link->vClearPackets();
  // The addresses are read from the settings at each send, so a change applies from the next
  // request on.
  request.vSetSrcAddr(u16SourceAddress);
  request.vSetDestAddr(u16DestinationAddress);
  request.vSetSubUnit(u8SubUnit);
  // After a cancel nothing more goes to the device; the waits that follow end at once.
  if (link && !_b_cancelled.load()) link->vSendPacket(request.vstrGetPacketStr().strGetString());
  vLogPacket("TX: ", request);
}

bool TVelorNmsCommunicator::bWaitForPacket() {
  // An answer found by the last wait and not yet taken is still first in line.
  if (_b_held) return true;
  // The deadline is set anew for every wait: each answer gets the full time-out. A stale
  // answer does not: the wait for the right one goes on to the same deadline.
  const TClock::TimePoint deadline = _clock.tpNow() + std::chrono::seconds(u8TimeOut.load());
  // With no link, every wait ends at once as a time-out.
  TPacketLink* link = pLink.load();
  // Past the deadline only the packets queued by then are looked at, so that a device that
  // never stops sending other answers cannot hold the exchange.
  bool b_past_deadline = false;
  Uint32 u32_queued_at_deadline = 0;
  for (;;) {
    const TdLinkWait end = link ? link->tdWaitForPacket(deadline) : TdLinkWait::lwTIME_OUT;
    if (end != TdLinkWait::lwANSWER) {
      // A time-out, a lost line or a cancel is noted for vEndExchange, which reports it as
      // eoNO_ANSWER.
      _td_wait = end;
      return false;
    }
    if (_clock.tpNow() >= deadline) {
      // Counted only on the first pass beyond the deadline. With 3 packets queued then, at most
      // three more are checked before the wait ends as a time-out.
      if (!b_past_deadline) u32_queued_at_deadline = link->u32GetPacketCount();
      b_past_deadline = true;
      if (u32_queued_at_deadline == 0) {
        _td_wait = TdLinkWait::lwTIME_OUT;
        return false;
      }
      --u32_queued_at_deadline;
    }
    // Always the oldest queued packet. A stale one is parsed into the held slot too, and the next
    // pass overwrites it.
    _str_held = link->strTakePacket(0);
    _held_packet = TVelorNmsPacket();
    _held_packet.bSetPacketStr(TValueString(_str_held));
    if (bBelongsToRequest(_held_packet)) {
      _b_held = true;
      return true;
    }
    vAddLogLine("RX: " + HexEscape(_held_packet.vstrGetPacketStr().strGetString()) + " (stale answer)");
  }
}

bool TVelorNmsCommunicator::bBelongsToRequest(const TVelorNmsPacket& answer) const {
  // Only what an answer names can rule it out; the kinds that name nothing (and packets
  // that could not be read) are left to the exchange, which takes them as before.
  switch (answer.u32GetCommand()) {
    case kNmsAck:
      return answer.Data.Ack.u8GetAckCmd() == _u32_request_command;
    case kNmsError:
      return answer.Data.Error.u8GetErrorCmd() == _u32_request_command;
    case kNmsValue:
      return answer.Data.Value.u16GetNmsId() == _u16_request_id;
    default:
      return true;
  }
}

void TVelorNmsCommunicator::vCancel() {
  _b_cancelled.store(true);
  // The flag stops every later send and makes vEndExchange report eoCANCELLED; vCancelWaits ends a
  // wait that is already running.
  if (TPacketLink* link = pLink.load()) link->vCancelWaits();
}

void TVelorNmsCommunicator::vLogPacket(const char* direction, const TVelorNmsPacket& packet) {
  vAddLogLine(direction + HexEscape(packet.vstrGetPacketStr().strGetString()));
  vAddLogLine(packet.strGetPacketText());
}

void TVelorNmsCommunicator::vTakeAnswer(TVelorNmsPacket& packet) {
  // Only called after a wait that found an answer.
  packet = _held_packet;
  // Freeing the slot makes the next wait look at the link again.
  _b_held = false;
  vLogPacket("RX: ", packet);
}

int TVelorNmsCommunicator::i32BeginExchange(const char* operation) {
  vAddLogLine(String("\r\nTVelorNmsCommunicator::") + operation);
  vAddLogLine(kSeparator);
  // The heading logs 0 ms; vLogTime adds the real times as the exchange goes on.
  vAddLogLine("<<Operation time: 0ms>>");
  // Reset so that an exchange in which no wait failed ends as answered or refused, not as
  // unanswered.
  _td_wait = TdLinkWait::lwANSWER;
  const TPacketLink* link = pLink.load();
  _u32_crc_errors_at_start = link ? link->u32GetCrcErrorCount() : 0;
  return GetTimeOfDayMs();
}

void TVelorNmsCommunicator::vEndExchange(int start, const TValueString& result) {
  // Outcomes are checked in order: cancel first, then a non-empty result, then a failed wait. What
  // remains is eoREFUSED: every wait got an answer but no value came, for example an ERROR.
  TdExchangeOutcome outcome = TdExchangeOutcome::eoREFUSED;
  if (_b_cancelled.load()) {
    outcome = TdExchangeOutcome::eoCANCELLED;
    vAddLogLine("ERROR: **INTERRUPTED**");
  } else if (!result.bIsEmpty()) {
    outcome = TdExchangeOutcome::eoANSWERED;
  } else if (_td_wait != TdLinkWait::lwANSWER) {
    outcome = TdExchangeOutcome::eoNO_ANSWER;
  }
  const TPacketLink* link = pLink.load();
  // Only the CRC failures counted since i32BeginExchange.
  const Uint32 crc_errors = link ? link->u32GetCrcErrorCount() - _u32_crc_errors_at_start : 0;
  _u32_last_crc_errors.store(crc_errors);
  _td_last_wait.store(_td_wait);
  _td_last_outcome.store(outcome);
  {
    // An error code goes into the report only for a refusal that an ERROR packet caused.
    const bool error_answer = outcome == TdExchangeOutcome::eoREFUSED && _b_error_answer;
    std::lock_guard lock(_log_mutex);
    _last_exchange = TdExchangeReport{_u16_request_id, outcome, error_answer,
                                      error_answer ? u16LastErrorCode.load() : Uint16{0}, crc_errors};
  }
  vLogTime(start);
  vAddLogLine(kSeparator);
}

TValueString TVelorNmsCommunicator::vstrTakeFinalAnswer() {
  TVelorNmsPacket answer;
  vTakeAnswer(answer);
  if (answer.u32GetCommand() == kNmsValue) return answer.Data.Value.vstrGetValueData();
  // Any other kind of final answer gives an empty value without touching the error members.
  if (answer.u32GetCommand() == kNmsError) vSetErrorFrom(answer);
  return TValueString();
}

void TVelorNmsCommunicator::vLogTime(int start) {
  vAddLogLine("<<Operation time: " + IntToStr(ElapsedMs(start)) + "ms>>");
}

void TVelorNmsCommunicator::vSetErrorFrom(const TVelorNmsPacket& packet) {
  // A packet that is not an ERROR carries no error fields: both members become 0.
  const bool isError = packet.u32GetCommand() == kNmsError;
  u16LastErrorCode = isError ? packet.Data.Error.u16GetErrorCode() : 0;
  u16LastErrorCmd = isError ? packet.Data.Error.u8GetErrorCmd() : 0;
  // Stays set for the rest of the exchange: a later packet that is not an ERROR does not clear it.
  _b_error_answer = _b_error_answer || isError;
  vAddLogLine("ERROR: '" + strGetErrorText(u16LastErrorCode) + "'**");
}

TValueString TVelorNmsCommunicator::GetNmsValue(unsigned short id) {
  const int start = i32BeginExchange("GetNmsValue");
  TValueString result;

  TVelorNmsPacket request;
  request.bSetPacket(kNmsGetval, id, TValueString());
  vSendRequest(request, id);
  // A remote request needs an ACK of type kAckSent before its VALUE.
  const bool remote = u16GetRequestDestAddr() != 0;

  if (!bWaitForPacket()) {
    vAddLogLine("ERROR: **TIMEOUT**");
  } else {
    TVelorNmsPacket first;
    vTakeAnswer(first);
    vLogTime(start);
    if (first.u32GetCommand() == kNmsAck) {
      bool sentOn = false;
      if (bWaitForPacket())
        sentOn = first.Data.Ack.u8GetAckType() == kAckSent;
      else
        vAddLogLine("ERROR: **TIMEOUT**");
      // A local request takes the held answer as final at once. A remote one goes on only when
      // sentOn is set; otherwise the held answer stays first in line for GetPacketValue.
      if (!remote || sentOn) {
        if (!bWaitForPacket())
          vAddLogLine("ERROR: **TIMEOUT**");
        else
          result = vstrTakeFinalAnswer();
      } else {
        vAddLogLine("ERROR: **ACK_SENT timeout**");
      }
    } else if (first.u32GetCommand() == kNmsError) {
      // A device may refuse a read at once, with no acknowledgement before the ERROR.
      vSetErrorFrom(first);
    }
  }
  vEndExchange(start, result);
  return result;
}

TValueString TVelorNmsCommunicator::SetNmsValue(unsigned short id, bool awaitAnswer, const TValueString& value) {
  const int start = i32BeginExchange("SetNmsValue");
  // Built once, so every failure line names the time-out in force when the exchange began.
  const String timeoutLine = "ERROR: **TIMEOUT (" + IntToStr(u8TimeOut.load()) + "s)**";
  TValueString result;

  TVelorNmsPacket request;
  request._b_response_wanted = awaitAnswer;
  request.bSetPacket(kNmsSetval, id, value);
  vSendRequest(request, id);
  const bool remote = u16GetRequestDestAddr() != 0;

  if (!bWaitForPacket()) {
    vAddLogLine(timeoutLine);
  } else {
    TVelorNmsPacket first;
    vTakeAnswer(first);
    vLogTime(start);
    if (first.u32GetCommand() == kNmsError) {
      vSetErrorFrom(first);
    } else if (first.u32GetCommand() != kNmsAck) {
      vAddLogLine(timeoutLine);
    } else {
      bool sentOn = false;
      if (remote) {
        if (!bWaitForPacket()) {
          vAddLogLine(timeoutLine);
        } else {
          TVelorNmsPacket next;
          vTakeAnswer(next);
          if (next.u32GetCommand() == kNmsAck) {
            sentOn = next.Data.Ack.u8GetAckType() == kAckSent;
          } else {
            // An ERROR here sets the error fields; any other non-ACK packet zeroes them. Either
            // way sentOn stays false.
            vSetErrorFrom(next);
          }
        }
      }
      if (!remote || sentOn) {
        if (!awaitAnswer) {
          // Without awaitAnswer the acknowledgement is the success: the written value is returned,
          // so SetNmsValueRetry, which compares against `value`, accepts it.
          result = value;
        } else if (!bWaitForPacket()) {
          vAddLogLine(timeoutLine);
        } else {
          result = vstrTakeFinalAnswer();
        }
      } else {
        vAddLogLine("ERROR: **ACK_SENT timeout (" + IntToStr(u8TimeOut.load()) + "s)**");
      }
    }
  }
  vEndExchange(start, result);
  return result;
}

namespace {

// The common shape of the repeating variants: up to retry + 1 attempts, stopping at the
// first acceptable result.
template <class Attempt, class Acceptable>
TValueString Repeat(TVelorNmsCommunicator& c, Attempt attempt, Acceptable acceptable) {
  // Cleared first, so a successful run clears a no-response flag left by an earlier one.
  c.bNoResponse = false;
  // A u32RetryCount of 2 gives 3 attempts.
  const Uint32 attempts = c.u32RetryCount.load() + 1;
  TValueString result;
  bool accepted = false;
  for (Uint32 i = 0; i < attempts && !accepted; ++i) {
    result = attempt();
    accepted = acceptable(result);
  }
  // Only an empty last result counts as no response. A non-empty result that was never accepted,
  // such as a SetNmsValueRetry answer that differs from the value, comes back without the flag.
  if (!accepted && result.bIsEmpty()) {
    c.vSetLastError("No response from NMS device!");
    c.bNoResponse = true;
  }
  return result;
}

// Positions count from 1, as in the missing-block list reads, so copying from position 3 on drops
// the first two bytes.
TValueString WithoutFirstTwo(const TValueString& v) { return v.vstrCopy(3, v.u32GetLength()); }

}  // namespace

TValueString TVelorNmsCommunicator::GetNmsValueRetry(unsigned short id) {
  return Repeat(
      *this, [&] { return GetNmsValue(id); }, [](const TValueString& r) { return !r.bIsEmpty(); });
}

TValueString TVelorNmsCommunicator::SetNmsValueRetry(unsigned short id, bool awaitAnswer, const TValueString& value) {
  return Repeat(
      *this, [&] { return SetNmsValue(id, awaitAnswer, value); }, [&](const TValueString& r) { return r == value; });
}

TValueString TVelorNmsCommunicator::SetNmsValueRetryAnswered(unsigned short id, const TValueString& value) {
  return Repeat(
      *this, [&] { return SetNmsValue(id, true, value); }, [](const TValueString& r) { return !r.bIsEmpty(); });
}

TValueString TVelorNmsCommunicator::SetNmsArrayItem(unsigned short id, const TValueString& item) {
  // The store request is the byte 0x02 followed by the item. The answer is accepted when it equals
  // the item once its first two bytes are dropped.
  TValueString request(static_cast<Uint8>(0x02));
  request += item;
  return WithoutFirstTwo(Repeat(
      *this, [&] { return SetNmsValue(id, true, request); },
      [&](const TValueString& r) { return WithoutFirstTwo(r) == item; }));
}

TValueString TVelorNmsCommunicator::GetNmsArrayItem(unsigned short id, unsigned short index) {
  TValueString request(static_cast<Uint8>(0x03));
  // The index follows the 0x03 command byte in the form Uint16ToV16 gives it.
  request += Uint16ToV16(index);
  return WithoutFirstTwo(Repeat(
      *this, [&] { return SetNmsValue(id, true, request); }, [](const TValueString& r) { return !r.bIsEmpty(); }));
}

TValueString TVelorNmsCommunicator::ResetNmsArray(unsigned short id) {
  // A reset is accepted on any non-empty answer, and its answer is returned whole.
  const TValueString request(static_cast<Uint8>(0x06));
  return Repeat(
      *this, [&] { return SetNmsValue(id, true, request); }, [](const TValueString& r) { return !r.bIsEmpty(); });
}

// An answer a wait found but no exchange took (a remote read whose acknowledgement was not
// the sent-on one) is still the oldest queued packet.
Uint32 TVelorNmsCommunicator::u32GetPacketCount() {
  TPacketLink* link = pLink.load();
  // A held answer counts as one more packet, ahead of those still on the link.
  return (link ? link->u32GetPacketCount() : 0) + (_b_held ? 1 : 0);
}

TValueString TVelorNmsCommunicator::GetPacketValue(unsigned int index) {
  // Index 0 with a held answer gives that answer and empties the slot.
  if (_b_held && index == 0) {
    _b_held = false;
    return TValueString(_str_held);
  }
  TPacketLink* link = pLink.load();
  // The other indexes shift down past the held answer: with a held answer and the link queue [a,
  // b], index 2 takes b at link index 1.
  if (_b_held) --index;
  return link ? TValueString(link->strTakePacket(index)) : TValueString();
}
