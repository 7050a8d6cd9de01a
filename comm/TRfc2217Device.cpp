/*
 * Carries a serial line over one Telnet connection: pOpen connects, bPrepare builds the events and
 * the epoll set, and bNegotiate settles the options before any other call is made. After that
 * every verb that sends holds _write_mutex and goes through iSendWithReplies, so the codec's
 * queued negotiation replies always go out first. Every read of the socket holds _read_mutex and
 * decodes through the one codec. When the settings path reads data, that data is parked in _kept
 * and the kept event raised, and a decoded answer raises the answer event that bApplySettings
 * waits on. The lock order is always _write_mutex first, then _read_mutex.
 */
#include "comm/TRfc2217Device.h"
#include "base/VelorBase.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Codec = TTelnetCodec;

/// Flushing stops after this much, so a server that sends without pause cannot keep the
/// caller here.
constexpr std::size_t kFlushBound = 256 * 1024;
// Size of the stack buffer for one receive in iPumpLocked; iRead receives into the caller's buffer
// instead.
constexpr std::size_t kChunk = 4096;

// Values of the COM port commands (RFC 2217).
constexpr Uint8 kParityValue[] = {1, 2, 3, 4, 5};  // none, odd, even, mark, space
// Outbound flow, DTR/RTS and inbound flow values all travel as SET-CONTROL values, so their
// answers land in the one answer record kept for kSetControl.
constexpr Uint8 kFlowOutNone = 1, kFlowOutXonXoff = 2, kFlowOutHardware = 3;
constexpr Uint8 kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
constexpr Uint8 kFlowInNone = 14, kFlowInXonXoff = 15, kFlowInHardware = 16;
// Values of PURGE-DATA: the server's receive buffer or its transmit buffer.
constexpr Uint8 kPurgeReceive = 1, kPurgeTransmit = 2;

// A command value as a one-byte string; the cast keeps the same byte for any value above 127.
String One(Uint8 value) { return String(1, static_cast<char>(value)); }

/// A setting as the warning about unconfirmed settings names it.
String strNameSetting(Uint8 command, const TSerialSettings& settings) {
  // Indexed with the same clamp to pbSpace as kParityValue in bApplySettings, so the name matches
  // the value sent.
  static const char* const kParityNames[] = {"none", "odd", "even", "mark", "space"};
  switch (command) {
    case Codec::kSetBaudRate:
      return "baud rate " + std::to_string(settings.u32BaudRate);
    case Codec::kSetDataSize:
      return "data size " + std::to_string(settings.u8DataBits);
    case Codec::kSetParity:
      return String("parity ") + kParityNames[std::min<int>(settings.tdParityBits, pbSpace)];
    case Codec::kSetStopSize:
      // Anything but sbOne is named as 2, as bApplySettings sends it.
      return settings.tdStopBits == sbOne ? "stop size 1" : "stop size 2";
    default:
      // The default takes kSetControl, the only other command bApplySettings sends; hardware is
      // named before XON/XOFF, as the sent values choose.
      return String("flow control ") + (settings.bHardwareFlow                          ? "hardware"
                                        : (settings.bXonXoffOut || settings.bXonXoffIn) ? "XON/XOFF"
                                                                                        : "none");
  }
}

/// One command sent by bApplySettings and what its answer must say (empty: anything).
struct TCommand {
  // A COM port command code; also the index into the wanted counts in bApplySettings.
  Uint8 u8Command;
  String strValue;
  // False for the flow control commands, whose answer value is not compared.
  bool bCheck;
};

}  // namespace

// Only stores; the events and the negotiation are left to pOpen, which is the only caller.
TRfc2217Device::TRfc2217Device(std::unique_ptr<TTcpConnection> connection, std::chrono::milliseconds limit)
    : _connection(std::move(connection)), _limit(limit) {}

std::shared_ptr<TRfc2217Device> TRfc2217Device::pOpen(const String& host, const String& port, int& error,
                                                      String& reason, std::chrono::milliseconds limit,
                                                      const std::shared_ptr<const TCancelEvent>& cancel) {
  // Taken before connecting so that connecting and negotiating share one limit: if a 5 s connect
  // takes 2 s, negotiation has 3 s left.
  const auto deadline = Clock::now() + limit;
  auto connection = TTcpConnection::pConnect(host, port, limit, error, reason, cancel);
  if (!connection) return nullptr;
  // Built with new because the constructor is private; on any failure below, the shared pointer
  // frees the device and its connection.
  std::shared_ptr<TRfc2217Device> device(new TRfc2217Device(std::move(connection), limit));
  // bPrepare gives only an errno, so the reason text is made here.
  if (!device->bPrepare(error)) {
    reason = "cannot wait for the connection: " + strErrnoText(error);
    return nullptr;
  }
  if (!device->bNegotiate(deadline, limit, TTcpConnection::strEndpoint(host, port), error, reason)) return nullptr;
  return device;
}

bool TRfc2217Device::bPrepare(int& error) {
  // Non-blocking, so clearing an event that is not set fails with EAGAIN instead of blocking.
  _kept_event.vReset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  _answer_event.vReset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  _poll_set.vReset(::epoll_create1(EPOLL_CLOEXEC));
  if (!_kept_event.bValid() || !_answer_event.bValid() || !_poll_set.bValid()) {
    error = errno;
    return false;
  }
  // The answer event stays outside the poll set: the receive thread wakes for the socket or kept
  // data, and only bApplySettings waits on answers.
  for (int fd : {_connection->iGetFd(), _kept_event.iGet()}) {
    struct epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(_poll_set.iGet(), EPOLL_CTL_ADD, fd, &event) != 0) {
      error = errno;
      return false;
    }
  }
  return true;
}

bool TRfc2217Device::bNegotiate(Clock::time_point deadline, std::chrono::milliseconds limit, const String& endpoint,
                                int& error, String& reason) {
  // Both locks are taken together because this loop both sends and pumps the socket.
  std::scoped_lock lock(_write_mutex, _read_mutex);
  auto fail = [&](int code, const String& text) {
    error = code;
    reason = text;
    return false;
  };
  if (int code = _connection->iSend(_codec.strStartNegotiation(), deadline); code != 0)
    return fail(code, "cannot negotiate with " + endpoint + ": " + strErrnoText(code));
  for (;;) {
    if (_codec.tdLocal(Codec::kOptionComPort) == Codec::osRefused)
      return fail(EPROTONOSUPPORT, endpoint + " refuses the COM port control option (RFC 2217)");
    if (_codec.tdLocal(Codec::kOptionBinary) == Codec::osRefused ||
        _codec.tdRemote(Codec::kOptionBinary) == Codec::osRefused)
      return fail(EPROTONOSUPPORT, endpoint + " refuses binary transmission");
    // Success needs the COM port option on our side and binary transmission on both sides.
    if (_codec.tdLocal(Codec::kOptionComPort) == Codec::osOn && _codec.tdLocal(Codec::kOptionBinary) == Codec::osOn &&
        _codec.tdRemote(Codec::kOptionBinary) == Codec::osOn)
      return true;
    // A false return means either the cancel event or the deadline; the cancel is checked first so
    // it gets its own error.
    if (!_connection->bWaitReadable(deadline)) {
      if (_connection->bCancelled()) return fail(ECANCELED, "connecting to " + endpoint + " was interrupted");
      // A server that answered nothing in Telnet is most likely a raw port.
      if (_codec.u32GetCommandCount() > 0)
        return fail(ETIMEDOUT, endpoint + " did not agree to the COM port control option (RFC 2217) within " +
                                   TTcpConnection::strDuration(limit));
      return fail(ETIMEDOUT, "no Telnet answer from " + endpoint + " within " + TTcpConnection::strDuration(limit) +
                                 " (is it a raw TCP port?)");
    }
    int code = 0;
    const long n = iPumpLocked(code);
    if (n == 0) return fail(ECONNRESET, endpoint + " closed the connection while negotiating");
    // EAGAIN means readable with nothing to read; the loop checks the option states again.
    if (n < 0 && code != EAGAIN && code != EWOULDBLOCK)
      return fail(code, "cannot negotiate with " + endpoint + ": " + strErrnoText(code));
    // Data that comes before the negotiation ends (a banner) is kept like any other.
    const String replies = _codec.strTakeReplies();
    // With nothing to answer, the loop goes back to check the states and wait.
    if (replies.empty()) continue;
    if (code = _connection->iSend(replies, deadline); code != 0)
      return fail(code, "cannot negotiate with " + endpoint + ": " + strErrnoText(code));
  }
}

// Stores the errno for iGetLastError and returns false, so callers can write "return bFail(e)" or
// "error == 0 || bFail(error)".
bool TRfc2217Device::bFail(int error) {
  _last_error.store(error);
  return false;
}

void TRfc2217Device::vSetEvent(const TFileDescriptor& event, bool set) {
  // eventfd takes an 8-byte count: a write adds 1, and a read empties the counter whatever its
  // size, so one clear undoes any number of sets.
  std::uint64_t value = 1;
  if (set)
    (void)!::write(event.iGet(), &value, sizeof value);
  else
    (void)!::read(event.iGet(), &value, sizeof value);
}

void TRfc2217Device::vKeepLocked(const char* data, std::size_t count) {
  if (count == 0) return;
  // With 60 KiB kept and 8 KiB arriving, room is 4096 bytes and the other 4096 are dropped; the
  // event is raised even when nothing fits, since _kept is not empty.
  const std::size_t room = kMaxKept - std::min(kMaxKept, _kept.size());
  _kept.append(data, std::min(room, count));
  vSetEvent(_kept_event, true);
}

long TRfc2217Device::iPumpLocked(int& error) {
  // Once end of file has been seen, the socket is not received from again.
  if (_closed) return 0;
  char buffer[kChunk];
  const long n = _connection->iReceive(buffer, sizeof buffer, error);
  if (n == 0) _closed = true;
  if (n <= 0) return n;
  // The answer count before and after decoding shows whether an answer arrived, which wakes a
  // waiting bApplySettings.
  const Uint32 answers = _codec.u32GetAnswerCount();
  vKeepLocked(buffer, _codec.uDecode(buffer, static_cast<std::size_t>(n)));
  if (_codec.u32GetAnswerCount() != answers) vSetEvent(_answer_event, true);
  // Returns the bytes received, not the data bytes, so a receive holding only commands still
  // counts as progress for the pump loops.
  return n;
}

// The replies are taken under _read_mutex because readers share the codec; they go out in the same
// send, ahead of the bytes.
int TRfc2217Device::iSendWithReplies(std::string_view bytes, Clock::time_point deadline) {
  String out;
  {
    std::lock_guard lock(_read_mutex);
    out = _codec.strTakeReplies();
  }
  out += bytes;
  return _connection->iSend(out, deadline);
}

bool TRfc2217Device::bApplySettings(const TSerialSettings& settings) {
  // Checked before anything is sent, so the held settings stay as they were.
  if (settings.u8DataBits < 5 || settings.u8DataBits > 8) return bFail(EINVAL);
  std::lock_guard write_lock(_write_mutex);
  // True on the first call and after any wait that did not end with every answer in.
  const bool all = !_settings_sent;
  const TSerialSettings& held = _settings;
  std::vector<TCommand> commands;
  if (all || settings.u32BaudRate != held.u32BaudRate)
    commands.push_back({Codec::kSetBaudRate, Codec::strBaudRateValue(settings.u32BaudRate), true});
  if (all || settings.u8DataBits != held.u8DataBits)
    commands.push_back({Codec::kSetDataSize, One(settings.u8DataBits), true});
  if (all || settings.tdParityBits != held.tdParityBits)
    commands.push_back({Codec::kSetParity, One(kParityValue[std::min<int>(settings.tdParityBits, pbSpace)]), true});
  // Only "one stop bit or not" is compared, since 1.5 and 2 are both sent as 2.
  if (all || (settings.tdStopBits == sbOne) != (held.tdStopBits == sbOne))
    commands.push_back({Codec::kSetStopSize, One(settings.tdStopBits == sbOne ? 1 : 2), true});
  const bool flow_changed = settings.bHardwareFlow != held.bHardwareFlow || settings.bXonXoffOut != held.bXonXoffOut ||
                            settings.bXonXoffIn != held.bXonXoffIn;
  // Servers answer the flow control commands with what their line can do (one in front of
  // a pseudo-terminal reports no inbound flow control), so only their arrival is checked.
  if (all || flow_changed) {
    // Hardware flow wins over XON/XOFF in both directions.
    const Uint8 out = settings.bHardwareFlow ? kFlowOutHardware : settings.bXonXoffOut ? kFlowOutXonXoff : kFlowOutNone;
    const Uint8 in = settings.bHardwareFlow ? kFlowInHardware : settings.bXonXoffIn ? kFlowInXonXoff : kFlowInNone;
    commands.push_back({Codec::kSetControl, One(out), false});
    commands.push_back({Codec::kSetControl, One(in), false});
  }
  // Nothing the server takes has changed; the settings are still stored, which covers parity
  // checking and the XON/XOFF characters.
  if (commands.empty()) {
    _settings = settings;
    return true;
  }
  // Without a wait, the commands go out in one send and count as applied as soon as they are sent.
  if (_answers_missing) {
    // This server has let a wait run out already: one such wait is all an open costs.
    String bytes;
    for (const TCommand& command : commands) bytes += Codec::strComPortCommand(command.u8Command, command.strValue);
    if (int error = iSendWithReplies(bytes, Clock::now() + _limit); error != 0) return bFail(error);
    _settings = settings;
    _settings_sent = true;
    return true;
  }

  // What must have arrived: for each command, its count of answers beyond those seen now.
  std::array<Uint32, Codec::kLastCommand + 1> wanted{};
  String bytes;
  {
    std::lock_guard lock(_read_mutex);
    for (const TCommand& command : commands) {
      // The two SET-CONTROL commands share one entry: with 3 answers seen, the first reads 3 and
      // both increment it, so the wait is for 5.
      if (wanted[command.u8Command] == 0) wanted[command.u8Command] = _codec.GetAnswer(command.u8Command).u32Count;
      ++wanted[command.u8Command];
      bytes += Codec::strComPortCommand(command.u8Command, command.strValue);
    }
  }
  // Until the answers are in, the server's settings are not known: send all next time.
  _settings_sent = false;
  const auto deadline = Clock::now() + _limit;
  if (int error = iSendWithReplies(bytes, deadline); error != 0) return bFail(error);

  // More answers than wanted also count as answered.
  auto answered = [&](const TCommand& command) {
    return _codec.GetAnswer(command.u8Command).u32Count >= wanted[command.u8Command];
  };
  // An answer that came must say what was asked, whether or not the others came.
  auto refused = [&] {
    return std::any_of(commands.begin(), commands.end(), [&](const TCommand& command) {
      // Compares the value of the last answer recorded for that command.
      return command.bCheck && answered(command) && _codec.GetAnswer(command.u8Command).strValue != command.strValue;
    });
  };
  // Set once the limit has passed: what is waiting is read one last time, then what is
  // still missing is given up on.
  bool expired = false;
  for (;;) {
    {
      std::lock_guard lock(_read_mutex);
      // Cleared before pumping, so an answer decoded after this point raises the event again and
      // the wait below wakes for it.
      vSetEvent(_answer_event, false);
      auto all_answered = [&] { return std::all_of(commands.begin(), commands.end(), answered); };
      int error = 0;
      // Whatever is waiting is read here too: the receive thread may not be running yet.
      while (!all_answered() && iPumpLocked(error) > 0) {
      }
      // _closed may also have been set by the receive thread's iRead.
      if (_closed) return bFail(ECONNRESET);
      if (all_answered()) {
        if (refused()) return bFail(EINVAL);
        _settings = settings;
        _settings_sent = true;
        return true;
      }
      // Only a real receive error fails; EAGAIN or EWOULDBLOCK just means waiting longer.
      if (error != 0 && error != EAGAIN && error != EWOULDBLOCK) return bFail(error);
      if (expired) {
        // Many servers set the line and never say so. The settings went out, so the line
        // runs with them if the server took them; the user is told once what was not
        // confirmed, and later settings are not waited for.
        if (refused()) return bFail(EINVAL);
        String missing;
        bool flow_named = false;
        for (const TCommand& command : commands) {
          // Both SET-CONTROL commands are named once, as "flow control": missing baud rate and
          // both flow commands give "baud rate 19200, flow control none".
          if (answered(command) || (command.u8Command == Codec::kSetControl && flow_named)) continue;
          flow_named = flow_named || command.u8Command == Codec::kSetControl;
          if (!missing.empty()) missing += ", ";
          missing += strNameSetting(command.u8Command, settings);
        }
        _unconfirmed = "the server did not confirm the line settings within " + TTcpConnection::strDuration(_limit) +
                       " (" + missing + "); the line may run with other settings";
        _answers_missing = true;
        _settings = settings;
        _settings_sent = true;
        return true;
      }
    }
    // The answer may come through the receive thread's read as well: it sets the event.
    if (_connection->bWaitReadable(deadline, _answer_event.iGet())) continue;
    if (_connection->bCancelled()) return bFail(ECANCELED);
    // One more pass reads whatever arrived, then gives up on what is still missing.
    expired = true;
  }
}

String TRfc2217Device::strGetSettingsWarning() const {
  // _unconfirmed is written under _write_mutex by bApplySettings.
  std::lock_guard lock(_write_mutex);
  return _unconfirmed;
}

bool TRfc2217Device::bReadSettings(TSerialSettings& settings) {
  std::lock_guard lock(_write_mutex);
  // Always succeeds: these are the settings held here; the server is not asked.
  settings = _settings;
  return true;
}

bool TRfc2217Device::bSetDTR(bool raised) {
  std::lock_guard lock(_write_mutex);
  const int error = iSendWithReplies(Codec::strComPortCommand(Codec::kSetControl, One(raised ? kDtrOn : kDtrOff)),
                                     Clock::now() + _limit);
  return error == 0 || bFail(error);
}

bool TRfc2217Device::bSetRTS(bool raised) {
  std::lock_guard lock(_write_mutex);
  const int error = iSendWithReplies(Codec::strComPortCommand(Codec::kSetControl, One(raised ? kRtsOn : kRtsOff)),
                                     Clock::now() + _limit);
  return error == 0 || bFail(error);
}

bool TRfc2217Device::bFlushInput() {
  std::lock_guard write_lock(_write_mutex);
  // The purge is sent first, so bytes that reach us after it are dropped below as well.
  if (int error =
          iSendWithReplies(Codec::strComPortCommand(Codec::kPurgeData, One(kPurgeReceive)), Clock::now() + _limit);
      error != 0)
    return bFail(error);
  std::lock_guard lock(_read_mutex);
  int error = 0;
  // Counts raw bytes received; stops at kFlushBound, at EAGAIN or at end of file.
  for (std::size_t dropped = 0; dropped < kFlushBound;) {
    const long n = iPumpLocked(error);
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  // Drops the data kept from the pump, and clears the event so the receive thread does not wake
  // for it.
  _kept.clear();
  vSetEvent(_kept_event, false);
  // End of file is left for the receive thread to find, as a lost line.
  if (error != 0 && error != EAGAIN && error != EWOULDBLOCK) return bFail(error);
  return true;
}

bool TRfc2217Device::bFlushOutput() {
  std::lock_guard lock(_write_mutex);
  const int error =
      iSendWithReplies(Codec::strComPortCommand(Codec::kPurgeData, One(kPurgeTransmit)), Clock::now() + _limit);
  return error == 0 || bFail(error);
}

Uint32 TRfc2217Device::u32GetInputCount() {
  std::lock_guard lock(_read_mutex);
  int error = 0;
  // The socket's count includes Telnet commands and doubled 0xFF bytes, so it can exceed the data
  // that iRead will return.
  const Uint32 waiting = _connection->u32GetWaiting(error);
  if (error != 0) _last_error.store(error);
  return waiting + static_cast<Uint32>(_kept.size());
}

long TRfc2217Device::iRead(char* buffer, std::size_t size, int& error) {
  std::lock_guard lock(_read_mutex);
  // Kept data is returned first: it arrived before anything still in the socket.
  if (!_kept.empty()) {
    const std::size_t count = std::min(size, _kept.size());
    std::memcpy(buffer, _kept.data(), count);
    _kept.erase(0, count);
    // The event is cleared only once _kept is empty, so the epoll set stays readable while data
    // remains.
    if (_kept.empty()) vSetEvent(_kept_event, false);
    return static_cast<long>(count);
  }
  if (_closed) return 0;
  const long n = _connection->iReceive(buffer, size, error);
  if (n == 0) _closed = true;
  if (n <= 0) return n;
  const Uint32 answers = _codec.u32GetAnswerCount();
  const std::size_t count = _codec.uDecode(buffer, static_cast<std::size_t>(n));
  if (_codec.u32GetAnswerCount() != answers) vSetEvent(_answer_event, true);
  // A receive holding only commands is reported as EAGAIN, not 0, so the reader does not take it
  // for end of file.
  if (count == 0) {
    error = EAGAIN;
    return -1;
  }
  return static_cast<long>(count);
}

bool TRfc2217Device::bWrite(const String& data, std::chrono::milliseconds limit) {
  std::lock_guard lock(_write_mutex);
  // strEscape doubles each 0xFF in the data; any queued replies go out ahead of it.
  const int error = iSendWithReplies(Codec::strEscape(data), Clock::now() + limit);
  return error == 0 || bFail(error);
}
