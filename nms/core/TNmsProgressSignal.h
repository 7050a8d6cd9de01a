#pragma once
// Lets the host wait for a worker's state or percentage to change instead of sampling it:
// workers call vNotify after every change, the host waits with a time-out.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

/// A worker's state and percentage, read together.
struct TdNmsProgress {
  int i32State = 1;
  int i32Percent = 100;
};

class TNmsProgressSignal {
public:
  void vNotify() {
    {
      std::lock_guard lock(_mutex);
      ++_generation;
    }
    _cv.notify_all();
  }
  /// Returns true as soon as a change newer than `seen` is signalled (updating `seen`),
  /// false after `timeout`.
  bool bWaitForChange(std::uint64_t& seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    const bool changed = _cv.wait_for(lock, timeout, [&] { return _generation != seen; });
    seen = _generation;
    return changed;
  }

private:
  std::mutex _mutex;
  std::condition_variable _cv;
  std::uint64_t _generation = 0;
};
