#pragma once
// A listener's view of the frames of a port: every frame sent and received, with the moment
// it went or came on the steady clock, its bytes as on the wire and whether its CRC matched.
// The port calls the handler on its own threads (the writing thread for sent frames, the
// receive thread for received ones), so a handler must be quick and must not call back into
// the tap. Nothing is built while no handler is set: one atomic load per frame.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "base/VelorTypes.h"

enum class TdFrameDirection { fdTX, fdRX };

struct TdTappedFrame {
  std::chrono::steady_clock::time_point tpTime;
  TdFrameDirection tdDirection = TdFrameDirection::fdRX;
  /// The frame as on the wire: start byte, length, packet and CRC for an NMS frame.
  String strBytes;
  /// False for a received frame whose CRC did not match (or a false start given up on).
  bool bCrcOk = true;
};

using TFrameTapHandler = std::function<void(const TdTappedFrame&)>;

class TFrameTap {
public:
  /// Sets the handler, or clears it when empty; may be called while the port runs. Returns
  /// once no call of the previous handler is under way, so its owner may go right after.
  void vSet(TFrameTapHandler handler);
  /// Whether a handler is set: frames are worth building.
  bool bIsActive() const { return _active.load(std::memory_order_acquire); }
  /// Hands `frame` to the handler, if one is set.
  void vReport(const TdTappedFrame& frame);
  /// Builds the frame with the current time and reports it; nothing while no handler is set.
  void vReport(TdFrameDirection direction, const String& bytes, bool crcOk);

private:
  std::atomic<bool> _active{false};
  /// Held while the handler runs: setting waits for a call under way, and calls from the
  /// two threads of a port come one after the other.
  std::mutex _mutex;
  TFrameTapHandler _handler;
};
