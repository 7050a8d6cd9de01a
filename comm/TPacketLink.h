#pragma once
// What an NMS exchange needs of the line under it: send one packet, wait until an answer is
// queued (or a deadline passes), take the answers in arrival order, throw away what is
// queued, and learn why a wait ended. The serial port (TCommPort) is the real link; a test
// puts an in-process device behind the same operations and runs the engine without a
// terminal and without real time.
//
// A packet here is what the receive side queues: header and payload as they came out of
// the frame, framing removed. Every operation may be called from any thread; waits are
// made by one thread at a time.
#include "base/TClock.h"
#include "base/VelorTypes.h"

/// How a wait for a queued packet ended.
enum class TdLinkWait : Uint8 {
  /// A packet is queued.
  lwANSWER,
  /// The deadline passed with nothing queued.
  lwTIME_OUT,
  /// The line is gone (the device hung up, the connection dropped): nothing can come any more.
  lwLINE_LOST,
  /// Waits were cancelled (an interrupted run).
  lwCANCELLED,
};

class TPacketLink {
public:
  virtual ~TPacketLink() = default;

  /// Frames `packet` and sends it; nothing goes out while the link is not connected.
  virtual void vSendPacket(const String& packet) = 0;
  /// Waits until a packet is queued, `deadline` passes, the line is lost or waits are
  /// cancelled, and says which came first (a queued packet wins over the others). A
  /// deadline already passed checks once.
  virtual TdLinkWait tdWaitForPacket(TClock::TimePoint deadline) = 0;
  /// The queued packet at `index` (0 the oldest), removed from the queue; empty when out of
  /// range.
  virtual String strTakePacket(Uint32 index) = 0;
  /// Packets queued now.
  virtual Uint32 u32GetPacketCount() = 0;
  /// Throws away every queued packet and whatever part of a frame has arrived.
  virtual void vClearPackets() = 0;
  /// Ends every wait, now and later, at once (lwCANCELLED).
  virtual void vCancelWaits() = 0;
  /// Whether the link is open, so that a task can wait for it before its first exchange.
  virtual bool bIsConnected() const = 0;
  /// Frames that came with a wrong CRC since the link was made (they are never queued).
  virtual Uint32 u32GetCrcErrorCount() const = 0;
};
