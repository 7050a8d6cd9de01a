#include "comm/TPacketThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/VelorBase.h"

namespace {

constexpr std::size_t kReadChunk = 4096;
/// Chunks read in one turn before the mutex is let go again; what is left waits a turn.
constexpr int kChunksPerTurn = 16;

/// Before bytes are appended, a debug buffer holding more than 1000 bytes is cut back to
/// its last 900.
void vAppendDebug(String& buffer, const char* data, std::size_t count) {
  if (buffer.size() > 1000) buffer.erase(0, buffer.size() - 900);
  buffer.append(data, count);
}

}  // namespace

TPacketThread::TPacketThread(const TdPacketThreadVars& vars, std::function<void()> onPacketReceived,
                             std::function<void()> onDataReceived)
    : _vars(vars),
      _on_packet_received(std::move(onPacketReceived)),
      _on_data_received(std::move(onDataReceived)),
      // Without the wake-up descriptor (descriptors exhausted) the thread still works: a
      // detach then waits for the end of the current turn.
      _wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  _framing_mode = tdCurrentModeLocked();
  _framing_type = _vars.tdPacketModeType.load();
  Resume();
}

TPacketThread::~TPacketThread() {
  Terminate();
  vWake();
  vStopThread();
}

void TPacketThread::vWake() {
  {
    // Taking the mutex orders the wake-up after the thread's look at its conditions.
    std::lock_guard lock(_mutex);
  }
  _state_cv.notify_all();
  if (_wake.bValid()) {
    const std::uint64_t one = 1;
    (void)!::write(_wake.iGet(), &one, sizeof one);
  }
}

void TPacketThread::vAttachDevice(std::shared_ptr<TPortDevice> device, const String& portName) {
  {
    std::lock_guard lock(_mutex);
    _device = std::move(device);
    _port_name = portName;
    _device_lost = false;
  }
  _state_cv.notify_all();
}

void TPacketThread::vDetachDevice() {
  {
    std::lock_guard lock(_mutex);
    _device.reset();
  }
  vWake();
  std::unique_lock lock(_mutex);
  _state_cv.wait(lock, [this] { return !_in_use; });
}

bool TPacketThread::bCanReadLocked() const { return _device && !_device_lost && _vars.bConnected.load(); }

void TPacketThread::Execute() {
  try {
    while (!Terminated()) vRunTurn();
  } catch (const std::exception& e) {
    // Only an exhausted memory gets here; the port would receive nothing more, so say so.
    ShowErrorMessage(String("Receive thread stopped: ") + e.what());
  }
}

void TPacketThread::vRunTurn() {
  TdTurnResult result;
  {
    std::shared_ptr<TPortDevice> device;
    {
      std::unique_lock lock(_mutex);
      // While there is nothing to read (port closed, line lost) the thread only waits.
      _state_cv.wait_for(lock, kTurn, [this] { return Terminated() || bCanReadLocked(); });
      if (Terminated() || !bCanReadLocked()) return;
      device = _device;
      _in_use = true;
    }
    // However this block is left, the thread lets go of the device under the mutex, so a
    // detach returns only once the descriptor is no longer polled or read here.
    struct TInUse {
      TPacketThread& thread;
      std::shared_ptr<TPortDevice>& device;
      ~TInUse() {
        {
          std::lock_guard lock(thread._mutex);
          device.reset();
          thread._in_use = false;
        }
        thread._state_cv.notify_all();
      }
    } in_use{*this, device};

    struct pollfd fds[2] = {{device->iGetFd(), POLLIN, 0}, {_wake.iGet(), POLLIN, 0}};
    const int rc = ::poll(fds, 2, static_cast<int>(kTurn.count()));
    if (rc > 0 && (fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(_wake.iGet(), &count, sizeof count);
    }
    std::lock_guard lock(_mutex);
    if (rc > 0 && fds[0].revents != 0 && _device == device && bCanReadLocked() && !Terminated())
      vReadDeviceLocked(*device, fds[0].revents, result);
  }
  // The waiting communicator is woken once the mutex is free: woken while this thread
  // still held it, it would only block on it again.
  if (result.uPackets > 0) _packet_cv.notify_all();
  // Notifications wait for the owner's thread, which may be closing the port: the device
  // has been let go by now.
  vDeliver(result);
}

void TPacketThread::vReadDeviceLocked(TPortDevice& device, short revents, TdTurnResult& result) {
  char buffer[kReadChunk];
  bool got_data = false;
  for (int chunk = 0; chunk < kChunksPerTurn; ++chunk) {
    int error = 0;
    const long n = device.iRead(buffer, sizeof buffer, error);
    if (n > 0) {
      got_data = true;
      vAppendDebug(_debug_read_buffer, buffer, static_cast<std::size_t>(n));
      vFeedLocked(buffer, static_cast<std::size_t>(n), result);
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    // A terminal reads 0 bytes only when the line has hung up, a socket only when the
    // server closed the connection: end of file, not "no data".
    if (n == 0) return vLoseDeviceLocked(device, TdLineLostReason::llHUNG_UP, 0, result);
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    return vLoseDeviceLocked(device, TdLineLostReason::llREAD_ERROR, error, result);
  }
  // A hang-up or error that left nothing to read would wake every poll at once from now on.
  if (!got_data && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    vLoseDeviceLocked(device, TdLineLostReason::llHUNG_UP, 0, result);
}

void TPacketThread::vLoseDeviceLocked(const TPortDevice& device, TdLineLostReason reason, int error,
                                      TdTurnResult& result) {
  // The descriptor is not read again until the port is closed and opened anew; the port
  // stays connected (writes then fail quietly) and the thread just waits. No answer can
  // come any more, so whoever waits for one is told at once.
  _device_lost = true;
  result.bLost = true;
  TdLineLost& lost = result.tdLost;
  lost.strPort = _port_name;
  if (reason == TdLineLostReason::llREAD_ERROR) {
    lost.tdReason = reason;
    lost.i32Error = error;
    lost.strText = strErrnoText(error);
  } else {
    // End of file: the device says what it means (a hang-up, a closed connection).
    lost.tdReason = device.tdGetEndOfFileKind(lost.i32Error);
    lost.strText = device.strGetEndOfFileReason();
  }
  lost.strText = "Connection lost on ComPort " + _port_name + ": " + lost.strText;
  _packet_cv.notify_all();
}

TPacketThread::TdFramingMode TPacketThread::tdCurrentModeLocked() const {
  if (!_vars.bPacketMode.load()) return TdFramingMode::fmRaw;
  return _vars.tdPacketModeType.load() == pmtVELOR_NMS ? TdFramingMode::fmNms : TdFramingMode::fmStartEnd;
}

void TPacketThread::vFollowModeLocked() {
  const TdFramingMode mode = tdCurrentModeLocked();
  const TdPacketModeType type = _vars.tdPacketModeType.load();
  if (mode == _framing_mode && type == _framing_type) return;
  // A partial frame belongs to the framing it was begun in: kept, its bytes would turn up
  // as data of the new mode, or swallow the first frame after a switch back. Every packet
  // type counts as a framing of its own, those that share the start/end cutting too: what
  // a device began under one type is no frame of another.
  _framing_mode = mode;
  _framing_type = type;
  _nms_assembler.vClear();
  _frame_buffer.clear();
  _in_frame = false;
}

void TPacketThread::vFollowPacketMode() {
  std::lock_guard lock(_mutex);
  vFollowModeLocked();
}

void TPacketThread::vFeedLocked(const char* data, std::size_t count, TdTurnResult& result) {
  vFollowModeLocked();
  if (_framing_mode == TdFramingMode::fmRaw) {
    // Raw mode keeps what arrives up to the bound; the rest is dropped.
    const std::size_t room = kMaxBufferBytes - std::min(kMaxBufferBytes, _raw_data.size());
    _raw_data.append(data, std::min(room, count));
    result.bData = result.bData || _vars.bEventsEnabled.load();
    return;
  }
  if (_framing_mode == TdFramingMode::fmNms)
    vFeedNmsLocked(data, count, result);
  else
    vFeedStartEndLocked(data, count, result);
}

void TPacketThread::vFeedNmsLocked(const char* data, std::size_t count, TdTurnResult& result) {
  _nms_assembler.vSetStartChar(_vars.cPacketStartChar.load());
  _nms_assembler.vSetMaxPacketLen(_vars.u16MaxPacketLen.load());
  TNmsFrame frame;
  for (std::size_t i = 0; i < count; ++i) {
    if (!_nms_assembler.bFeed(data[i], frame)) continue;
    // Damaged frames are no answers: they stay out of the queue but not out of the log,
    // and they are counted (a false start and what failed inside it too), so a run without
    // answers can tell a wrong rate or a noisy line from a silent device.
    _u32_crc_errors.fetch_add(frame.u32CrcErrors);
    // A false start given up on for this frame is logged as the damaged frame it was.
    if (!frame.strSkipped.empty()) {
      vAddLogLineLocked("RX: " + HexEscape(frame.strSkipped) + " (CRC error)");
      vTapLocked(frame.strSkipped, false);
    }
    vTapLocked(frame.strRaw, frame.bCrcOk);
    if (frame.bCrcOk) {
      _u32_good_frames.fetch_add(1);
      vAddLogLineLocked("RX: " + HexEscape(frame.strRaw));
      vQueuePacketLocked(std::move(frame.strPacket), result);
    } else {
      vAddLogLineLocked("RX: " + HexEscape(frame.strRaw) + " (CRC error)");
    }
  }
}

void TPacketThread::vFeedStartEndLocked(const char* data, std::size_t count, TdTurnResult& result) {
  const char start = _vars.cPacketStartChar.load();
  const char end = _vars.cPacketEndChar.load();
  for (std::size_t i = 0; i < count; ++i) {
    const char byte = data[i];
    if (byte == start) {
      // A start byte always begins the frame afresh, inside a frame too.
      _frame_buffer.clear();
      _in_frame = true;
      _frame_start = byte;
    } else if (!_in_frame) {
      // Bytes outside a frame, end bytes included, are dropped.
    } else if (byte == end) {
      // The log line shows the frame as it came over the line: start byte, content, end byte.
      vAddLogLineLocked("RX: " + HexEscape(_frame_start + _frame_buffer + byte));
      vTapLocked(_frame_start + _frame_buffer + byte, true);
      _in_frame = false;
      vQueuePacketLocked(std::exchange(_frame_buffer, String()), result);
    } else if (_frame_buffer.size() >= kMaxBufferBytes) {
      // Too long for a frame: abandoned, and the next start byte begins a new one.
      _frame_buffer.clear();
      _in_frame = false;
    } else {
      _frame_buffer += byte;
    }
  }
}

void TPacketThread::vQueuePacketLocked(String packet, TdTurnResult& result) {
  if (_packets.size() >= kMaxQueuedPackets) _packets.pop_front();
  _packets.push_back(std::move(packet));
  ++result.uPackets;
  if (_vars.bEventsEnabled.load()) ++result.uPacketNotifications;
}

void TPacketThread::vTapLocked(const String& bytes, bool crcOk) {
  // Told under the mutex, before the packet can be taken: no request sent in answer to it
  // reaches the listener ahead of it.
  _vars.rTap.vReport(TdFrameDirection::fdRX, bytes, crcOk);
}

void TPacketThread::vDeliver(const TdTurnResult& result) {
  if (result.bLost && !_vars.rLineLost.bReport(result.tdLost)) ShowErrorMessage(result.tdLost.strText);
  // Notifications wait for the owner's thread, so they run with the mutex let go. They
  // are made only while events are enabled: an owner that does not run CheckSynchronize
  // (the command-line tool) disables them and the thread never waits for it. Whether a
  // packet is announced is settled when it is queued: an owner that enables events after
  // taking the packets of this turn must not hear of them again.
  for (unsigned i = 0; i < result.uPacketNotifications && !Terminated(); ++i)
    if (_vars.bEventsEnabled.load() && _on_packet_received) Synchronize(_on_packet_received);
  if (result.bData && !Terminated() && _vars.bEventsEnabled.load() && _on_data_received) Synchronize(_on_data_received);
}

Uint32 TPacketThread::u32GetBytesInQueue() {
  std::lock_guard lock(_mutex);
  return (_device && !_device_lost) ? _device->u32GetInputCount() : 0;
}

String TPacketThread::strReadBytes(Uint32 max) {
  std::lock_guard lock(_mutex);
  if (!_device || _device_lost) return String();
  const Uint32 waiting = _device->u32GetInputCount();
  if (waiting == 0) return String();
  const Uint32 wanted = (max == 0 || max > waiting) ? waiting : max;
  String bytes(wanted, '\0');
  int error = 0;
  const long n = _device->iRead(bytes.data(), bytes.size(), error);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  vAppendDebug(_debug_read_buffer, bytes.data(), bytes.size());
  return bytes;
}

void TPacketThread::vClearBuffers() {
  std::lock_guard lock(_mutex);
  if (_device && !_device_lost) {
    // What is waiting belongs to the frames being thrown away: read it and drop it.
    char buffer[kReadChunk];
    for (Uint32 waiting = _device->u32GetInputCount(); waiting > 0;) {
      int error = 0;
      const long n = _device->iRead(buffer, std::min<std::size_t>(waiting, sizeof buffer), error);
      if (n <= 0) break;
      vAppendDebug(_debug_read_buffer, buffer, static_cast<std::size_t>(n));
      waiting -= static_cast<Uint32>(n);
    }
  }
  _framing_mode = tdCurrentModeLocked();
  _framing_type = _vars.tdPacketModeType.load();
  _nms_assembler.vClear();
  _frame_buffer.clear();
  _in_frame = false;
  _raw_data.clear();
  _packets.clear();
}

Uint32 TPacketThread::u32GetPacketCount() const {
  std::lock_guard lock(_mutex);
  return static_cast<Uint32>(_packets.size());
}

String TPacketThread::strGetPacket(Uint32 index, bool remove) {
  std::lock_guard lock(_mutex);
  if (index >= _packets.size()) return String();
  const auto it = _packets.begin() + index;
  if (!remove) return *it;
  String packet = std::move(*it);
  _packets.erase(it);
  return packet;
}

bool TPacketThread::bWaitForPacket(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_mutex);
  auto queued = [this] { return _vars.bConnected.load() && !_packets.empty(); };
  if (timeout.count() <= 0) return queued();
  // On a lost line the wait ends at once: a transfer would otherwise sit out every
  // remaining time-out (44 s for the missing-block question) on a device that is gone.
  _packet_cv.wait_for(lock, timeout, [&] { return queued() || _device_lost || _waits_cancelled; });
  return queued();
}

TdLinkWait TPacketThread::tdWaitForPacketUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(_mutex);
  auto queued = [this] { return _vars.bConnected.load() && !_packets.empty(); };
  _packet_cv.wait_until(lock, deadline, [&] { return queued() || _device_lost || _waits_cancelled; });
  if (queued()) return TdLinkWait::lwANSWER;
  if (_waits_cancelled) return TdLinkWait::lwCANCELLED;
  if (_device_lost) return TdLinkWait::lwLINE_LOST;
  return TdLinkWait::lwTIME_OUT;
}

void TPacketThread::vCancelWaits() {
  {
    std::lock_guard lock(_mutex);
    _waits_cancelled = true;
  }
  _packet_cv.notify_all();
}

void TPacketThread::vAddLogLine(const String& line) {
  std::lock_guard lock(_mutex);
  vAddLogLineLocked(line);
}

void TPacketThread::vAddLogLineLocked(const String& line) { _communication_buffer.vAdd(line); }

TStringList TPacketThread::GetCommunicationBuffer() const {
  std::lock_guard lock(_mutex);
  return _communication_buffer.Snapshot();
}

String TPacketThread::strGetPacketBuffer() {
  std::lock_guard lock(_mutex);
  vFollowModeLocked();
  switch (_framing_mode) {
    case TdFramingMode::fmNms:
      return _nms_assembler.strGetPacketBuffer();
    case TdFramingMode::fmStartEnd:
      return _frame_buffer;
    case TdFramingMode::fmRaw:
      break;
  }
  return _raw_data;
}

String TPacketThread::strTakeDebugReadBuffer() {
  std::lock_guard lock(_mutex);
  return std::exchange(_debug_read_buffer, String());
}

String TPacketThread::strTakeDebugWriteBuffer() {
  std::lock_guard lock(_mutex);
  return std::exchange(_debug_write_buffer, String());
}

void TPacketThread::vAppendDebugWrite(const String& bytes) {
  std::lock_guard lock(_mutex);
  vAppendDebug(_debug_write_buffer, bytes.data(), bytes.size());
}

void TPacketThread::vClearDebugBuffers() {
  std::lock_guard lock(_mutex);
  _debug_read_buffer.clear();
  _debug_write_buffer.clear();
}
