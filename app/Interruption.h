#pragma once
// How the tools end when they are asked to: Ctrl-C (SIGINT), SIGTERM or SIGHUP stop the
// running task at once (also inside a 44 s wait for an answer), the tool cleans up and
// writes its logs as after any failure, and the process ends with 128 + the signal's
// number. A second signal ends the process at once, without clean-up.
//
// The signals are blocked in every thread and taken by one thread of this class through a
// signalfd, so the work a signal starts runs as ordinary code, never inside a handler.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "base/TFileDescriptor.h"

class TInterruption {
public:
  /// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread it
  /// creates afterwards, and starts the thread that waits for them. Create it in main()
  /// before any other thread exists.
  TInterruption();
  /// Stops and joins the waiting thread. The signals stay blocked: one that comes during
  /// the rest of the process's end is ignored, as the process is ending anyway.
  ~TInterruption();
  TInterruption(const TInterruption&) = delete;
  TInterruption& operator=(const TInterruption&) = delete;

  /// The first signal received; 0 while none came.
  int iGetSignal() const { return _signal.load(); }
  /// `code` while no signal came, else 128 + the signal's number.
  int iGetExitCode(int code) const;

  /// What the first signal does while a task runs: `action` is run on the waiting thread
  /// when the signal comes, or at once when it came already. The action stays registered
  /// until the returned guard goes; its end waits for a running action to finish, so the
  /// action may use whatever outlives the guard.
  class TGuard {
  public:
    explicit TGuard(TInterruption* owner) : _owner(owner) {}
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
    ~TGuard();

  private:
    TInterruption* _owner;
  };
  [[nodiscard]] TGuard OnInterrupt(std::function<void()> action);

private:
  void vRun();
  void vDeliver(int signal);

  std::atomic<int> _signal{0};
  std::mutex _mutex;
  std::function<void()> _action;
  TFileDescriptor _signals;
  TFileDescriptor _stop;
  std::thread _thread;
};
