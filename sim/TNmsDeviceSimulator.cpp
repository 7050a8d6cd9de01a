#include "sim/TNmsDeviceSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/TValueString.h"
#include "base/VelorBase.h"
#include "comm/Termios2.h"

namespace {

// Answers wait in memory while the client does not read; beyond this the newest are
// thrown away (and counted) rather than growing the queue without bound.
constexpr std::size_t kMaxPendingBytes = 1u << 20;
// After the --once linger time, answers the client does not take are given up after this
// long.
constexpr auto kGiveUpAfter = std::chrono::seconds(2);
// Answers written together in one system call at most.
constexpr int kMaxIovPerWrite = 64;
// Full input buffers read in one turn of the serve loop at most.
constexpr int kMaxReadsPerTurn = 16;

String SystemError(const String& what) { return what + ": " + strErrnoText(errno); }

}  // namespace

TNmsDeviceSimulator::TNmsDeviceSimulator(TSimOptions options)
    : _options(std::move(options)), _device(_options), _faults(_device.Faults()) {
  _device.FileStore().vSetVerdictSink([this](const TSimVerdict& verdict) { vOnVerdict(verdict); });
  for (const TSimStationOptions& station : _options.Stations) {
    TSimOptions own = _options;
    own.strStoreDir = strStationStoreDir(_options.strStoreDir, station.u16Address);
    own.Faults = TSimFaultOptions();
    own.Faults.bSeedGiven = true;
    own.Faults.u32Seed = _faults.u32GetSeed();
    own.Faults.ErrorIds = station.ErrorIds;
    if (station.bSilent) own.Faults.AbsentStations.insert(station.u16Address);
    auto device = std::make_unique<TSimDevice>(own);
    TSimDevice* raw = device.get();
    const std::chrono::milliseconds restart{station.u32RestartMs};
    device->FileStore().vSetVerdictSink([this, raw, restart](const TSimVerdict& verdict) {
      vOnVerdict(verdict);
      if (verdict.bStored && restart.count() > 0) raw->vBeginRestart(restart);
    });
    _stations.emplace(station.u16Address, std::move(device));
  }
  _wake.vReset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

String strStationStoreDir(const String& store, Uint16 address) {
  return (std::filesystem::path(store) / ("station-" + std::to_string(address))).string();
}

TNmsDeviceSimulator::~TNmsDeviceSimulator() { vStop(); }

void TNmsDeviceSimulator::vAddValueHandler(std::unique_ptr<TSimValueHandler> handler) {
  _device.vAddValueHandler(std::move(handler));
}

bool TNmsDeviceSimulator::bAddStationValueHandler(Uint16 address, std::unique_ptr<TSimValueHandler> handler) {
  const auto it = _stations.find(address);
  if (it == _stations.end()) return false;
  it->second->vAddValueHandler(std::move(handler));
  return true;
}

std::vector<Uint16> TNmsDeviceSimulator::vGetStationAddresses() const {
  std::vector<Uint16> addresses;
  for (const auto& [address, device] : _stations) addresses.push_back(address);
  return addresses;
}

TSimDevice& TNmsDeviceSimulator::DeviceFor(Uint16 destination) {
  const auto it = _stations.find(static_cast<Uint16>(destination & 0x0FFF));
  return it == _stations.end() ? _device : *it->second;
}

void TNmsDeviceSimulator::vSetLineSink(std::function<void(const String&)> sink) { _line_sink = std::move(sink); }

void TNmsDeviceSimulator::vOpen() {
  if (_master.bValid() || _b_hung_up) return;
  if (!_wake.bValid()) throw Exception(SystemError("cannot create the stop event"));
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<String> dirs{_options.strPortDir, _options.strStoreDir};
  for (const TSimStationOptions& station : _options.Stations)
    dirs.push_back(strStationStoreDir(_options.strStoreDir, station.u16Address));
  for (const String& dir : dirs) {
    std::error_code dir_ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, dir_ec))
      throw Exception("cannot use the folder " + dir + (ec ? ": " + ec.message() : String()));
  }
  // Absolute, so that the READY line and the verdicts name the files from any folder.
  const String link = (fs::absolute(_options.strPortDir, ec) / ("COM" + std::to_string(_options.iComNumber)))
                          .lexically_normal()
                          .string();
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    throw Exception(link + " exists and is not a link; it is left alone");

  int master_fd = -1, slave_fd = -1;
  if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0)
    throw Exception(SystemError("cannot create a pseudo-terminal"));
  // Owned from here: every failure below releases both ends.
  TFileDescriptor master_owner(master_fd), slave_owner(slave_fd);
  const int master = master_fd, slave = slave_fd;
  auto fail = [&](const String& what) { throw Exception(SystemError(what)); };
  if (::fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(slave, F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
    fail("cannot set up the pseudo-terminal");
  // Raw mode: without it the line discipline would turn CR into LF, stop output on the
  // XON/XOFF bytes 0x11/0x13, echo, and buffer by lines.
  termios tio{};
  if (::tcgetattr(slave, &tio) != 0) fail("cannot read the pseudo-terminal settings");
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(slave, TCSANOW, &tio) != 0) fail("cannot set the pseudo-terminal to raw mode");
  char name[256];
  if (::ptsname_r(master, name, sizeof name) != 0) fail("cannot name the pseudo-terminal");

  // The link is made under a temporary name and renamed over the old one, so a stale link
  // is replaced in one step and a client never finds the name missing halfway.
  const String tmp = link + ".tmp." + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  if (::symlink(name, tmp.c_str()) != 0) fail("cannot create the link " + tmp);
  if (::rename(tmp.c_str(), link.c_str()) != 0) {
    ::unlink(tmp.c_str());
    fail("cannot create the link " + link);
  }
  _master = std::move(master_owner);
  _slave = std::move(slave_owner);
  _str_device_path = name;
  _str_link_path = link;
}

void TNmsDeviceSimulator::vRemoveLink() {
  if (_str_link_path.empty()) return;
  // Only our own link goes: another simulator may have taken the name over since.
  char target[256];
  const ssize_t n = ::readlink(_str_link_path.c_str(), target, sizeof target - 1);
  if (n >= 0 && String(target, static_cast<std::size_t>(n)) == _str_device_path) ::unlink(_str_link_path.c_str());
}

void TNmsDeviceSimulator::vClosePty() {
  _master.vReset();
  _slave.vReset();
}

void TNmsDeviceSimulator::vStart() {
  if (_thread.joinable() || _b_serving) return;
  vOpen();
  _b_serving = true;
  _thread = std::thread([this] { i32Serve(); });
}

void TNmsDeviceSimulator::vRequestStop() {
  _b_stop.store(true);
  vWakeServeLoop();
}

void TNmsDeviceSimulator::vBeginHold() {
  _b_hold_seen = true;
  _b_holding = !_b_hold_released.load();
  {
    std::lock_guard lock(_mutex);
    _b_hold_reached = true;
  }
  _finished_cv.notify_all();
}

void TNmsDeviceSimulator::vReleaseHold() {
  _b_hold_released.store(true);
  vWakeServeLoop();
}

void TNmsDeviceSimulator::vWakeServeLoop() {
  if (_wake.bValid()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(_wake.iGet(), &one, sizeof one);
  }
}

void TNmsDeviceSimulator::vStop() {
  vRequestStop();
  if (_thread.joinable()) _thread.join();
  vRemoveLink();
  vClosePty();
}

bool TNmsDeviceSimulator::bWaitFinished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_mutex);
  return _finished_cv.wait_for(lock, timeout, [this] { return _b_finished; });
}

bool TNmsDeviceSimulator::bWaitHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_mutex);
  return _finished_cv.wait_for(lock, timeout, [this] { return _b_hold_reached; });
}

bool TNmsDeviceSimulator::bFinished() const {
  std::lock_guard lock(_mutex);
  return _b_finished;
}

int TNmsDeviceSimulator::i32GetExitCode() const {
  std::lock_guard lock(_mutex);
  return _i_exit_code;
}

TSimCounters TNmsDeviceSimulator::Counters() const {
  TSimCounters c;
  c.u64FramesReceived = _counters.framesReceived;
  c.u64CrcErrors = _counters.crcErrors;
  c.u64Malformed = _counters.malformed;
  c.u64Requests = _counters.requests;
  c.u64Silenced = _counters.silenced;
  c.u64AnswersSent = _counters.answersSent;
  c.u64AnswersCorrupted = _counters.answersCorrupted;
  c.u64StrayStarts = _counters.strayStarts;
  c.u64AnswersDropped = _counters.answersDropped;
  c.u64BlocksReceived = _counters.blocksReceived;
  c.u64BlocksLost = _counters.blocksLost;
  c.u64AcksDropped = _counters.acksDropped;
  c.u64TransfersStored = _counters.transfersStored;
  c.u64TransfersRejected = _counters.transfersRejected;
  return c;
}

std::vector<TSimVerdict> TNmsDeviceSimulator::vGetVerdicts() const {
  std::lock_guard lock(_mutex);
  return _verdicts;
}

std::vector<String> TNmsDeviceSimulator::vGetStoredFiles() const {
  std::lock_guard lock(_mutex);
  std::vector<String> files;
  for (const TSimVerdict& v : _verdicts)
    if (v.bStored) files.push_back(v.strPath);
  return files;
}

int TNmsDeviceSimulator::i32Serve() {
  _b_serving = true;
  int code = 1;
  try {
    vOpen();
    if (_options.Faults.bUsesRandom() && !_options.Faults.bSeedGiven)
      std::fprintf(stderr, "velor-nms-sim: fault seed %u\n", static_cast<unsigned>(_faults.u32GetSeed()));
    code = i32ServeLoop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velor-nms-sim: %s\n", e.what());
  }
  // The port goes when serving ends, whatever ended it: a client still holding it sees a
  // hang-up, as when the device is switched off.
  vRemoveLink();
  vClosePty();
  {
    std::lock_guard lock(_mutex);
    _b_finished = true;
    _i_exit_code = code;
  }
  _finished_cv.notify_all();
  return code;
}

int TNmsDeviceSimulator::i32ServeLoop() {
  // The serve thread's waits end at answers' due moments on the emulated line; the
  // default timer slack would let each of them end up to 50 us late.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (!_b_stop.load()) {
    const Clock::time_point now = Clock::now();
    bool b_blocked = false;
    if (_b_holding && _b_hold_released.load()) _b_holding = false;
    // While held, the answers stay queued with their due moments; once released, those
    // that are due go out at once.
    if (!_b_holding && !bFlushDue(now, b_blocked)) return 1;
    if (_b_hangup_now) {
      vHangUp();
      return _options.bOnce ? 1 : 0;
    }
    if (_tp_once_deadline && now >= *_tp_once_deadline &&
        (_pending.empty() || now >= *_tp_once_deadline + kGiveUpAfter))
      return _b_once_stored ? 0 : 1;

    // Wait for input, the stop event, room for blocked output, or the next moment due:
    // an answer's time on the emulated line, or the end of the linger period.
    std::optional<Clock::time_point> wake;
    auto wake_at = [&wake](Clock::time_point tp) {
      if (!wake || tp < *wake) wake = tp;
    };
    if (!_pending.empty() && !b_blocked && !_b_holding) wake_at(_pending.front().tpDue);
    if (_tp_once_deadline) wake_at(now < *_tp_once_deadline ? *_tp_once_deadline : *_tp_once_deadline + kGiveUpAfter);
    timespec ts{};
    timespec* pts = nullptr;
    if (wake) {
      const auto ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now).count());
      ts.tv_sec = static_cast<time_t>(ns / 1000000000);
      ts.tv_nsec = static_cast<long>(ns % 1000000000);
      pts = &ts;
    }
    pollfd fds[2] = {{_master.iGet(), static_cast<short>(POLLIN | (b_blocked ? POLLOUT : 0)), 0},
                     {_wake.iGet(), POLLIN, 0}};
    if (::ppoll(fds, 2, pts, nullptr) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "velor-nms-sim: %s\n", SystemError("waiting on the pseudo-terminal failed").c_str());
      return 1;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(_wake.iGet(), &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      if (!bReadInput()) return 1;
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // The client closed the port. After a finished --once transfer that is the end;
      // otherwise our own slave descriptor is opened again, which ends the hang-up state
      // (waiting without it would only spin), and the next client is awaited.
      if (_tp_once_deadline) return _b_once_stored ? 0 : 1;
      _pending.clear();
      _u_pending_bytes = 0;
      _assembler.vClear();
      _slave.vReset(::open(_str_device_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
      if (!_slave.bValid()) {
        std::fprintf(stderr, "velor-nms-sim: %s\n", SystemError("cannot reopen the pseudo-terminal").c_str());
        return 1;
      }
    }
  }
  return _options.bOnce ? (_b_once_stored ? 0 : 1) : 0;
}

bool TNmsDeviceSimulator::bReadInput() {
  char buffer[4096];
  const Clock::time_point tp_received = Clock::now();
  if (_options.bReportRate) vReportRate();
  // A client that never stops writing must not keep the loop from sending answers: after
  // a few full buffers the rest waits for the next turn.
  for (int turn = 0; turn < kMaxReadsPerTurn;) {
    const ssize_t n = ::read(_master.iGet(), buffer, sizeof buffer);
    if (n > 0) {
      TNmsFrame frame;
      for (ssize_t i = 0; i < n && !_b_hangup_now; ++i)
        if (_assembler.bFeed(buffer[i], frame)) vHandleFrame(frame, tp_received);
      if (static_cast<std::size_t>(n) < sizeof buffer || _b_hangup_now) return true;
      ++turn;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    std::fprintf(stderr, "velor-nms-sim: %s\n",
                 n == 0 ? "the pseudo-terminal was closed" : SystemError("reading the pseudo-terminal failed").c_str());
    return false;
  }
  return true;
}

void TNmsDeviceSimulator::vHandleFrame(const TNmsFrame& frame, Clock::time_point tp_received) {
  ++_counters.framesReceived;
  // A client is talking: our own slave descriptor is no longer needed to keep the master
  // from reporting a hang-up, and without it the master tells us when the client closes
  // the port (so --once can end the moment the client is done, not in the middle of its
  // teardown).
  _slave.vReset();
  if (_b_hangup_armed) {
    // The client has had the answers to its last blocks (it asks something new), so the
    // hang-up cannot swallow them: the terminal's input is thrown away when it hangs up.
    _b_hangup_now = true;
    return;
  }
  if (!frame.strSkipped.empty()) {
    // A false start given up on before this frame counts as a damaged frame.
    ++_counters.crcErrors;
    if (_options.bVerbose) std::fprintf(stderr, "RX: %s (CRC error)\n", HexEscape(frame.strSkipped).c_str());
  }
  if (_options.bVerbose)
    std::fprintf(stderr, "RX: %s%s\n", HexEscape(frame.strRaw).c_str(), frame.bCrcOk ? "" : " (CRC error)");
  if (!frame.bCrcOk) {
    ++_counters.crcErrors;
    return;
  }

  TSimAnswer answer = _device.Read(frame.strPacket);
  TSimDevice& device = answer.tdFate == sfMALFORMED ? _device : DeviceFor(answer.Request.u16DestAddr);
  // The holds belong to the one device: a station of --station keeps its own counts and is
  // never held, so a test can hold the local modem while its stations run.
  const bool own = &device == &_device;
  if (!own) answer = device.Read(frame.strPacket);
  if (answer.tdFate == sfMALFORMED) {
    ++_counters.malformed;
    return;
  }
  ++_counters.requests;
  if (answer.tdFate == sfSILENCED) {
    ++_counters.silenced;
    return;
  }
  if (_options.bTiming) _timing.vOnRequest(answer.bBlock, frame.strRaw.size(), tp_received);
  if (answer.bBlockNumbered) {
    ++_counters.blocksReceived;
    if (own && _options.Faults.bHoldBlock && !_b_hold_seen && answer.u16Block == _options.Faults.u16HoldBlock)
      vBeginHold();
  }
  device.vAnswer(answer);
  if (own && _options.Faults.bHoldRequest && !_b_hold_seen &&
      answer.Request.u16NmsId == _options.Faults.u16HoldRequestId &&
      answer.u32RequestOfId == _options.Faults.u32HoldRequestNth) {
    vBeginHold();
    // A test waits for this line to act while the client waits for the held answers.
    vEmitLine("HELD " + NmsIdToString(answer.Request.u16NmsId) + " request " + IntToStr(answer.u32RequestOfId));
  }
  if (answer.bBlockLost) ++_counters.blocksLost;

  auto note_block = [&] {
    if (answer.bBlock && _options.Faults.u32HangupAfterBlocks != 0 &&
        _counters.blocksReceived >= _options.Faults.u32HangupAfterBlocks)
      _b_hangup_armed = true;
  };
  if (answer.tdFate == sfACK_DROPPED) {
    ++_counters.acksDropped;
    note_block();
    return;
  }
  vQueueAnswers(answer.Answers, frame.strRaw.size(), tp_received, answer.ExtraDelay, answer.bCorrupt);
  note_block();
}

TNmsDeviceSimulator::Clock::duration TNmsDeviceSimulator::WireTime(std::size_t u_bytes) const {
  if (_options.u32BaudRate == 0) return Clock::duration::zero();
  // 10 bits a byte: start bit, 8 data bits, stop bit.
  const auto ns = static_cast<long long>(u_bytes) * 10LL * 1000000000LL / _options.u32BaudRate;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

void TNmsDeviceSimulator::vQueueAnswers(const std::vector<TValueString>& answers, std::size_t u_request_bytes,
                                        Clock::time_point tp_received, Clock::duration extra_delay, bool b_corrupt) {
  // The pseudo-terminal delivers the request at once; on a real line it would have ended
  // one wire time later, and each answer needs its own wire time after the one before it
  // (or after the answers of an earlier request still on the line). A device that takes
  // its time over a value (--delay-id) starts answering that much later.
  Clock::time_point tp = std::max(tp_received + WireTime(u_request_bytes), _tp_line_free) + extra_delay;
  const auto delay = std::chrono::milliseconds(_options.Faults.u32DelayMs);
  for (const TValueString& answer : answers) {
    String bytes = _faults.strGarbage();
    if (_faults.bStrayStartBeforeNextAnswer()) {
      bytes += '\x02';
      ++_counters.strayStarts;
    }
    String frame = strBuildNmsFrame(answer.strGetString());
    if (_faults.bCorruptNextAnswer() || b_corrupt) {
      frame.back() = static_cast<char>(frame.back() ^ 0xFF);
      ++_counters.answersCorrupted;
    }
    bytes += frame;
    tp += delay + WireTime(bytes.size());
    if (_u_pending_bytes + bytes.size() > kMaxPendingBytes) {
      ++_counters.answersDropped;
      continue;
    }
    _u_pending_bytes += bytes.size();
    if (_options.bTiming) _timing.vOnAnswerQueued(bytes.size());
    _pending.push_back(TPendingAnswer{tp, std::move(bytes), 0});
  }
  _tp_line_free = tp;
}

bool TNmsDeviceSimulator::bFlushDue(Clock::time_point now, bool& blocked) {
  blocked = false;
  while (!_pending.empty() && _pending.front().tpDue <= now) {
    // Every answer that is due goes out in one system call: each write to a
    // pseudo-terminal wakes the kernel's buffer worker and the client once, and that, not
    // the copying, is what limits the exchanges per second.
    iovec iov[kMaxIovPerWrite];
    int count = 0;
    for (auto it = _pending.begin(); it != _pending.end() && it->tpDue <= now && count < kMaxIovPerWrite;
         ++it, ++count) {
      iov[count].iov_base = it->strBytes.data() + it->uOffset;
      iov[count].iov_len = it->strBytes.size() - it->uOffset;
    }
    ssize_t n = ::writev(_master.iGet(), iov, count);
    const Clock::time_point tp_written = _options.bTiming ? Clock::now() : now;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        blocked = true;
        return true;
      }
      std::fprintf(stderr, "velor-nms-sim: %s\n", SystemError("writing the pseudo-terminal failed").c_str());
      return false;
    }
    while (n > 0) {
      TPendingAnswer& answer = _pending.front();
      const std::size_t left = answer.strBytes.size() - answer.uOffset;
      if (static_cast<std::size_t>(n) < left) {
        answer.uOffset += static_cast<std::size_t>(n);
        blocked = true;  // the client's side is full; wait until it takes more
        return true;
      }
      n -= static_cast<ssize_t>(left);
      if (_options.bVerbose) std::fprintf(stderr, "TX: %s\n", HexEscape(answer.strBytes).c_str());
      _u_pending_bytes -= answer.strBytes.size();
      if (_options.bTiming) _timing.vOnAnswerWritten(tp_written, answer.tpDue);
      _pending.pop_front();
      ++_counters.answersSent;
    }
  }
  return true;
}

void TNmsDeviceSimulator::vOnVerdict(const TSimVerdict& verdict) {
  ++(verdict.bStored ? _counters.transfersStored : _counters.transfersRejected);
  {
    std::lock_guard lock(_mutex);
    _verdicts.push_back(verdict);
  }
  if (_options.bTiming) vEmitLine(_timing.strTakeReport());
  vEmitLine(verdict.strLine);
  if (_options.bOnce && !_tp_once_deadline) {
    _tp_once_deadline = Clock::now() + _options.OnceLinger;
    _b_once_stored = verdict.bStored;
  }
}

void TNmsDeviceSimulator::vReportRate() {
  // Termios requests on the master act on the slave's settings, which are the client's
  // (or its serial device server's). Looked at when input arrives: a client sets the rate
  // before it sends at that rate.
  Uint32 rate = 0;
  if (iGetTermios2BaudRate(_master.iGet(), rate) != 0 || rate == _u32_reported_rate) return;
  _u32_reported_rate = rate;
  vEmitLine("RATE " + std::to_string(rate));
}

void TNmsDeviceSimulator::vEmitLine(const String& line) {
  if (_line_sink) _line_sink(line);
}

void TNmsDeviceSimulator::vHangUp() {
  // Closing the master and our own slave descriptor leaves the client's descriptor as the
  // last one of a terminal without master: it reports POLLHUP and its reads fail.
  vRemoveLink();
  vClosePty();
  _pending.clear();
  _u_pending_bytes = 0;
  _b_hung_up = true;
  vEmitLine("HANGUP " + _str_link_path + " after " + IntToStr(static_cast<long long>(_counters.blocksReceived.load())) +
            " blocks");
}
