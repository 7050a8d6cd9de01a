#pragma once
// A switch that ends waits for good: once set it stays set, and its descriptor stays
// readable, so every poll that includes it returns at once, now and later. Any thread may
// set it (the tools' signal thread does, to end a connect that is under way) and any thread
// may wait on it.
#include <atomic>

#include "base/TFileDescriptor.h"

class TCancelEvent {
public:
  /// Without a descriptor (the process has none left) the event is still set and asked; a
  /// wait on it then ends at its own bound instead of at once.
  TCancelEvent();
  TCancelEvent(const TCancelEvent&) = delete;
  TCancelEvent& operator=(const TCancelEvent&) = delete;

  void vSet();
  bool bIsSet() const { return _set.load(); }
  /// Readable once the event is set; -1 when there is no descriptor (poll skips it).
  int iGetFd() const { return _event.iGet(); }

private:
  std::atomic<bool> _set{false};
  TFileDescriptor _event;
};
