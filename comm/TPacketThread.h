#pragma once
// The port's receive thread. It waits on the device (poll, at most 100 ms a turn so it
// still sees the port's connection flag and its own termination), reads everything that
// is waiting at once and feeds it to the frame assembler of the current mode byte by
// byte, so the packets and log lines are the same as if the bytes had been read one at
// a time. It also keeps what the callers of the port read: the packet queue, the traffic
// log, the read buffer and the debug buffers.
//
// Everything the thread shares with the callers of the port sits under one mutex; the
// settings it follows are atomics of the port, read at each use. Device I/O under that
// mutex is always non-blocking.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/TBoundedLines.h"
#include "base/TFileDescriptor.h"
#include "base/TLineLost.h"
#include "base/TStringList.h"
#include "base/TThread.h"
#include "comm/CommPortTypes.h"
#include "comm/TFrameTap.h"
#include "comm/TNmsFrameAssembler.h"
#include "comm/TPacketLink.h"
#include "comm/TPortDevice.h"

/// The port's settings that the thread follows; the port owns them and outlives the thread.
struct TdPacketThreadVars {
  const std::atomic<TdPacketModeType>& tdPacketModeType;
  const std::atomic<Uint16>& u16MaxPacketLen;
  const std::atomic<char>& cPacketStartChar;
  const std::atomic<char>& cPacketEndChar;
  const std::atomic<bool>& bPacketMode;
  const std::atomic<bool>& bEventsEnabled;
  const std::atomic<bool>& bConnected;
  /// Told of every frame received (NMS and start/end framing).
  TFrameTap& rTap;
  /// Told of a lost line; without a listener the thread prints its line.
  TLineLostNotice& rLineLost;
};

class TPacketThread final : public TThread {
public:
  /// Lines the traffic log keeps; the oldest goes first.
  static constexpr std::size_t kLogLines = 100;
  /// Bound of a start/end frame's content and of the raw-mode read buffer.
  static constexpr std::size_t kMaxBufferBytes = 64 * 1024;
  /// Bound of the packet queue; a packet beyond it pushes out the oldest.
  static constexpr std::size_t kMaxQueuedPackets = 10000;
  /// Longest wait of one turn.
  static constexpr std::chrono::milliseconds kTurn{100};

  /// Starts the thread. `onPacketReceived` and `onDataReceived` run on the owner's thread
  /// (through Synchronize) when a packet was queued or raw data arrived, and only while the
  /// port's events are enabled.
  TPacketThread(const TdPacketThreadVars& vars, std::function<void()> onPacketReceived,
                std::function<void()> onDataReceived);
  /// Stops and joins the thread.
  ~TPacketThread() override;

  /// The device to read from once the port is connected; `portName` names it in the one
  /// report of a lost line.
  void vAttachDevice(std::shared_ptr<TPortDevice> device, const String& portName);
  /// Lets go of the device and returns once the thread holds no reference to it any more
  /// (it is then neither polling nor reading it).
  void vDetachDevice();

  /// Bytes waiting in the driver's input queue; 0 without a usable device.
  Uint32 u32GetBytesInQueue();
  /// Reads up to `max` waiting bytes (0: all of them) past the framing; empty without a
  /// usable device or when nothing waits.
  String strReadBytes(Uint32 max);
  /// Discards the waiting input, the frame being assembled, the read buffer and the queued
  /// packets: the next start byte begins a new frame.
  void vClearBuffers();

  Uint32 u32GetPacketCount() const;
  /// The packet at `index` (0 the oldest), removed when `remove`; empty when out of range.
  String strGetPacket(Uint32 index, bool remove);
  /// Waits until a packet is queued while the port is connected; false after `timeout`, or
  /// at once when the line is lost or waits are cancelled. A timeout of 0 checks once.
  bool bWaitForPacket(std::chrono::milliseconds timeout);
  /// The same wait up to a moment of the steady clock, saying how it ended: a queued packet
  /// first, then a cancel, then a lost line; a deadline already passed checks once.
  TdLinkWait tdWaitForPacketUntil(std::chrono::steady_clock::time_point deadline);
  /// Wakes every waiter in bWaitForPacket, and makes every later wait return at once.
  void vCancelWaits();
  /// NMS frames whose CRC matched (queued) and frames that failed it, since the start.
  Uint32 u32GetGoodFrameCount() const { return _u32_good_frames.load(); }
  Uint32 u32GetCrcErrorCount() const { return _u32_crc_errors.load(); }

  /// Appends a line to the traffic log, dropping the oldest beyond kLogLines.
  void vAddLogLine(const String& line);
  /// A copy of the traffic log.
  TStringList GetCommunicationBuffer() const;

  /// The frame being assembled in packet mode, or the data received so far in raw mode.
  String strGetPacketBuffer();
  /// To be called after every change of the packet mode or the packet type: the partial
  /// frame of the old framing is dropped (so nothing of it turns up in the new mode, even
  /// when no byte arrives between two switches). Raw data is kept until it is cleared.
  void vFollowPacketMode();
  /// Return a debug buffer and empty it.
  String strTakeDebugReadBuffer();
  String strTakeDebugWriteBuffer();
  void vAppendDebugWrite(const String& bytes);
  void vClearDebugBuffers();

protected:
  void Execute() override;

private:
  struct TdTurnResult {
    unsigned uPackets = 0;
    /// Packets queued while events were enabled: only these are announced.
    unsigned uPacketNotifications = 0;
    /// Raw data came while events were enabled.
    bool bData = false;
    bool bLost = false;
    TdLineLost tdLost;
  };

  /// How the bytes read are taken apart.
  enum class TdFramingMode { fmRaw, fmNms, fmStartEnd };

  bool bCanReadLocked() const;
  TdFramingMode tdCurrentModeLocked() const;
  /// Drops the partial frames when the port's packet mode or packet type differ from those
  /// they were begun in.
  void vFollowModeLocked();
  void vRunTurn();
  void vReadDeviceLocked(TPortDevice& device, short revents, TdTurnResult& result);
  void vLoseDeviceLocked(const TPortDevice& device, TdLineLostReason reason, int error, TdTurnResult& result);
  void vFeedLocked(const char* data, std::size_t count, TdTurnResult& result);
  void vFeedNmsLocked(const char* data, std::size_t count, TdTurnResult& result);
  void vFeedStartEndLocked(const char* data, std::size_t count, TdTurnResult& result);
  void vQueuePacketLocked(String packet, TdTurnResult& result);
  /// Tells the tap of a received frame.
  void vTapLocked(const String& bytes, bool crcOk);
  void vAddLogLineLocked(const String& line);
  void vDeliver(const TdTurnResult& result);
  void vWake();

  const TdPacketThreadVars _vars;
  const std::function<void()> _on_packet_received;
  const std::function<void()> _on_data_received;
  TFileDescriptor _wake;

  mutable std::mutex _mutex;
  std::condition_variable _state_cv;
  std::condition_variable _packet_cv;
  std::shared_ptr<TPortDevice> _device;
  String _port_name;
  bool _device_lost = false;
  bool _in_use = false;
  bool _waits_cancelled = false;
  std::atomic<Uint32> _u32_good_frames{0};
  std::atomic<Uint32> _u32_crc_errors{0};

  std::deque<String> _packets;
  /// The traffic log: its last kLogLines lines.
  TBoundedLines _communication_buffer{kLogLines};
  /// The framing and the packet type the partial frames below were begun in.
  TdFramingMode _framing_mode = TdFramingMode::fmRaw;
  TdPacketModeType _framing_type = pmtNORMAL;
  TNmsFrameAssembler _nms_assembler;
  /// Content of the start/end frame being assembled.
  String _frame_buffer;
  bool _in_frame = false;
  /// Data received in raw mode, kept across packet-mode intervals until cleared.
  String _raw_data;
  char _frame_start = 0;
  String _debug_read_buffer;
  String _debug_write_buffer;
};
