#pragma once
// The request/response engine: one NMS exchange at a time over a packet link (the serial
// port, or an in-process device in tests). It builds a GETVAL or SETVAL request, sends it,
// waits for the answers the link queues and interprets them in arrival order, and records
// every exchange in a bounded log. Its deadlines are read from the clock it was given, which
// the workers also spend their pauses on.
//
// Answers are taken in the order they come, but only those that can belong to the request
// under way: an ACK or ERROR for another command, or a VALUE for another NMS id, is the
// late answer of an earlier request (a try given up on, a radio path slower than the
// time-out). Such an answer is skipped with one "(stale answer)" line in the log, and the
// wait goes on to its deadline. Requests still all carry ReqID 0: devices set ReqID as
// they like, so it cannot tell answers apart.
//
// No operation raises: a failed exchange returns an empty value and leaves an error line in
// the log. One thread at a time may run exchanges; the settings may be written from any
// thread (they are atomics) and the log may be read from any thread (snapshots).
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "base/TBoundedLines.h"
#include "base/TClock.h"
#include "base/TStringList.h"
#include "base/TValueString.h"
#include "nms/core/NmsExchangeReport.h"
#include "nms/core/TNmsErrorTextSource.h"
#include "nms/packets/TVelorNmsPacket.h"

class TCommPort;
class TPacketLink;
/// How a wait of the link ended (comm/TPacketLink.h); declared here so that the workers,
/// which know the communicator, need nothing of the layer below it.
enum class TdLinkWait : Uint8;

class TVelorNmsCommunicator {
public:
  static constexpr std::size_t kLogLimit = 1000;
  static constexpr const char* kSeparator =
      "----------------------------------------------------------------------------";

  /// `clock` (which must outlive the communicator) gives the exchanges their deadlines.
  explicit TVelorNmsCommunicator(TClock& clock = TClock::Steady()) : _clock(clock) {}
  TVelorNmsCommunicator(const TVelorNmsCommunicator&) = delete;
  TVelorNmsCommunicator& operator=(const TVelorNmsCommunicator&) = delete;

  /// Takes the port as its link and switches it to NMS packet mode (COM1, largest packet
  /// 1000 bytes).
  void vSetCommPort(TCommPort* port);
  /// Takes `link` (not owned, may be null) as it is: for a link that needs no set-up.
  void vSetLink(TPacketLink* link) { pLink.store(link); }
  TPacketLink* pGetLink() const { return pLink.load(); }
  /// Whether there is a link and it is connected.
  bool bIsLinkConnected() const;
  /// The clock of the deadlines; the workers spend their pauses on it too.
  TClock& rGetClock() const { return _clock; }
  /// The source of error texts (the definition database); not owned, may be null.
  void vSetErrorTextSource(const TNmsErrorTextSource* source) { pNmsBase.store(source); }

  /// One GETVAL exchange: the value of the device's VALUE answer, or empty.
  TValueString GetNmsValue(unsigned short id);
  /// One SETVAL exchange: with awaitAnswer the VALUE answer's value; without, `value`
  /// itself once the request was acknowledged; empty on failure.
  TValueString SetNmsValue(unsigned short id, bool awaitAnswer, const TValueString& value);
  /// GetNmsValue repeated (u32RetryCount extra attempts) until the result is not empty.
  TValueString GetNmsValueRetry(unsigned short id);
  /// SetNmsValue repeated until the result equals `value`.
  TValueString SetNmsValueRetry(unsigned short id, bool awaitAnswer, const TValueString& value);
  /// SetNmsValue awaiting the VALUE answer, repeated (u32RetryCount extra attempts) only
  /// while no answer comes: for writes whose answer is not compared with the value written
  /// (what a device answers there is not defined), so a different answer is not re-sent.
  TValueString SetNmsValueRetryAnswered(unsigned short id, const TValueString& value);
  /// Array commands: 0x02 + item (store), 0x03 + index (read), 0x06 (reset).
  TValueString SetNmsArrayItem(unsigned short id, const TValueString& item);
  TValueString GetNmsArrayItem(unsigned short id, unsigned short index);
  TValueString ResetNmsArray(unsigned short id);

  /// Queued packets of the port (answers that came without a request of their own).
  Uint32 u32GetPacketCount();
  /// The queued packet at `index`, removed from the queue, as raw bytes.
  TValueString GetPacketValue(unsigned int index);

  /// Appends a line, dropping the oldest while the log holds kLogLimit lines or more.
  void vAddLogLine(const String& line);
  /// A snapshot of the exchange log.
  TStringList GetLog() const;
  /// Hands every line added from now on to `sink` as well, in the log's order: on the
  /// thread that added it, with the log's lock held, so it must be quick and must not touch
  /// the log (it stores the line for a reader that follows the log as it grows, who then
  /// never copies the log nor waits for its lock). Empty: none.
  void vSetLineSink(std::function<void(const String&)> sink);
  void vClearLog();

  /// Ends the exchange under way at once and makes every later one return empty without
  /// sending anything (an interrupted run). Safe from any thread.
  void vCancel();
  bool bGetCancelled() const { return _b_cancelled.load(); }
  /// How the last exchange ended.
  TdExchangeOutcome tdGetLastOutcome() const { return _td_last_outcome.load(); }
  /// How the last wait of the last exchange ended: lwANSWER when every wait got its
  /// answer; otherwise whether it timed out, the line was lost or the wait was cancelled.
  /// (An ERROR answer ends its wait with lwANSWER and leaves its code in u16LastErrorCode.)
  TdLinkWait tdGetLastWaitEnd() const { return _td_last_wait.load(); }
  /// Frames that failed their CRC while the last exchange ran (they were no answer).
  Uint32 u32GetLastCrcErrors() const { return _u32_last_crc_errors.load(); }
  /// The last exchange: its NMS id, its outcome, the device's error code and the damaged
  /// frames. Safe from any thread.
  TdExchangeReport tdGetLastExchange() const;

  /// Text of `code` from the attached source, "*Invalid Error Code*" without one.
  String strGetErrorText(Uint16 code) const;
  String strGetLastError() const;
  void vSetLastError(const String& text);

  // Settings and read-outs, written and read directly by the facade and the workers.
  std::atomic<Uint32> u32RetryCount{0};
  std::atomic<Uint16> u16LastErrorCode{0};
  std::atomic<Uint16> u16LastErrorCmd{0};
  std::atomic<Uint16> u16SourceAddress{0};
  std::atomic<Uint16> u16DestinationAddress{0};
  std::atomic<Uint8> u8TimeOut{5};
  std::atomic<Uint8> u8SubUnit{0};
  std::atomic<bool> bNoResponse{false};

private:
  /// Clears the error members and the packet queue, builds the request for `id` and
  /// writes it; the answers that follow are checked against its command and id.
  void vSendRequest(TVelorNmsPacket& request, Uint16 id);
  /// Waits u8TimeOut seconds on the clock for an answer that can belong to the request,
  /// skipping (and logging) stale ones on the way; notes how the wait ended. The answer
  /// found stays first in line for vTakeAnswer.
  bool bWaitForPacket();
  /// False for an answer that names another command or NMS id than the request's.
  bool bBelongsToRequest(const TVelorNmsPacket& answer) const;
  /// Takes the answer the last wait found into `packet` and logs its RX line and dump.
  void vTakeAnswer(TVelorNmsPacket& packet);
  /// Takes the final answer: a VALUE gives its value, an ERROR sets the error members and
  /// logs its text, anything else gives nothing.
  TValueString vstrTakeFinalAnswer();
  void vLogPacket(const char* direction, const TVelorNmsPacket& packet);
  /// Logs the heading of an exchange; returns its start time.
  int i32BeginExchange(const char* operation);
  /// Logs the closing time and separator of an exchange, and notes its outcome and the
  /// frames that failed their CRC meanwhile.
  void vEndExchange(int start, const TValueString& result);
  void vLogTime(int start);
  void vSetErrorFrom(const TVelorNmsPacket& packet);
  Uint16 u16GetRequestDestAddr() const;

  std::atomic<const TNmsErrorTextSource*> pNmsBase{nullptr};
  std::atomic<bool> _b_cancelled{false};
  std::atomic<TdExchangeOutcome> _td_last_outcome{TdExchangeOutcome::eoNONE};
  /// TdLinkWait::lwANSWER, written out: the enumerators are not known here.
  std::atomic<TdLinkWait> _td_last_wait{TdLinkWait{0}};
  std::atomic<Uint32> _u32_last_crc_errors{0};
  /// How the waits of the exchange under way ended, and the link's CRC error count at its
  /// start (worker thread only).
  TdLinkWait _td_wait = TdLinkWait{0};
  Uint32 _u32_crc_errors_at_start = 0;
  /// The command and NMS id of the request under way (worker thread only).
  Uint32 _u32_request_command = 0;
  Uint16 _u16_request_id = 0;
  /// An ERROR packet answered the request under way (worker thread only).
  bool _b_error_answer = false;
  /// The answer a wait found, already taken from the link's queue to be checked: it is the
  /// oldest queued packet until an exchange takes it or the next one starts (worker thread
  /// only, like the exchanges and the queue read-outs).
  bool _b_held = false;
  String _str_held;
  TVelorNmsPacket _held_packet;
  TClock& _clock;
  /// The link: set up by the owner, read by the worker running an exchange and by vCancel.
  std::atomic<TPacketLink*> pLink{nullptr};
  mutable std::mutex _log_mutex;
  /// The exchange log: its last kLogLimit lines.
  TBoundedLines pLog{kLogLimit};
  /// Given every line added (under _log_mutex).
  std::function<void(const String&)> _line_sink;
  String strLastError;
  /// The report of the last exchange (under _log_mutex).
  TdExchangeReport _last_exchange;
};
