/*
 * Hands frames to the handler under the mutex; an atomic flag spares the lock and the copy while
 * no handler is set.
 */
#include "comm/TFrameTap.h"

void TFrameTap::vSet(TFrameTapHandler handler) {
  std::lock_guard lock(_mutex);
  _handler = std::move(handler);
  _active.store(static_cast<bool>(_handler), std::memory_order_release);
}

void TFrameTap::vReport(const TdTappedFrame& frame) {
  if (!bIsActive()) return;
  std::lock_guard lock(_mutex);
  if (_handler) _handler(frame);
}

void TFrameTap::vReport(TdFrameDirection direction, const String& bytes, bool crcOk) {
  // Checked before the clock is read and the bytes are copied.
  if (!bIsActive()) return;
  vReport(TdTappedFrame{std::chrono::steady_clock::now(), direction, bytes, crcOk});
}
