#pragma once
// The engine's time: the time-outs of an exchange and the pauses the protocol asks for are
// read from and spent on a clock that is handed in. The tools use the steady clock; a test
// hands in a manual clock, so a 44 s time-out passes the moment nothing more can come.
#include <chrono>
#include <mutex>
#include <thread>

class TClock {
public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~TClock() = default;
  /// Now on this clock; never goes back.
  virtual TimePoint tpNow() const = 0;
  /// Spends a pause: the steady clock sleeps, a manual clock moves on by `pause`.
  virtual void vSleepFor(Duration pause) = 0;
  /// Whether time passes only when told to (waits must then move the clock themselves
  /// instead of waiting for it).
  virtual bool bIsManual() const { return false; }

  /// The process's steady clock.
  static TClock& Steady();
};

class TSteadyClock final : public TClock {
public:
  TimePoint tpNow() const override { return std::chrono::steady_clock::now(); }
  void vSleepFor(Duration pause) override { std::this_thread::sleep_for(pause); }
};

/// A clock that stands still until moved. Safe to read and move from several threads.
class TManualClock final : public TClock {
public:
  TimePoint tpNow() const override {
    std::lock_guard lock(_mutex);
    return _now;
  }
  void vSleepFor(Duration pause) override { vAdvance(pause); }
  bool bIsManual() const override { return true; }

  void vAdvance(Duration by) {
    std::lock_guard lock(_mutex);
    _now += by;
  }
  /// Moves the clock to `when`; a time already passed leaves it where it is.
  void vAdvanceTo(TimePoint when) {
    std::lock_guard lock(_mutex);
    if (when > _now) _now = when;
  }

private:
  mutable std::mutex _mutex;
  TimePoint _now{};
};

inline TClock& TClock::Steady() {
  static TSteadyClock clock;
  return clock;
}
