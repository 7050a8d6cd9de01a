#pragma once
// The thread base of every worker: created suspended, started by Resume, asked to stop by
// Terminate, joined by WaitFor. Nothing frees itself: the owner joins before it frees what
// the thread uses.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/TClock.h"

class TThread {
public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  /// Joins the thread if a derived destructor has not done so already (see vStopThread).
  virtual ~TThread();

  /// Starts the thread; a second call does nothing.
  void Resume();
  /// Sets Terminated and wakes a SleepFor in progress.
  void Terminate();
  bool Terminated() const { return _terminated.load(std::memory_order_acquire); }
  /// Waits until Execute has returned (no-op when never started or already joined).
  void WaitFor();
  bool bStarted() const { return _started.load(); }

  /// Runs `call` on the owner's thread (the one that calls CheckSynchronize) and waits for
  /// it. Returns false without running it when the calling thread is told to terminate
  /// first, so a worker never blocks its own teardown.
  bool Synchronize(std::function<void()> call);

protected:
  /// The thread's work; the thread ends when it returns.
  virtual void Execute() = 0;
  /// Sets Terminated, starts a never-started thread (so Execute sees the request and
  /// returns) and joins. Every derived destructor calls this first, so the loop has
  /// returned before the derived members go away.
  void vStopThread();
  /// Sleeps `ms` milliseconds, returning early when Terminate is called.
  void SleepFor(std::chrono::milliseconds ms);
  /// Spends a pause on `clock`: on a manual clock it moves the clock on at once; on a
  /// running clock it is a SleepFor, so Terminate still ends it early.
  void vPause(TClock& clock, std::chrono::milliseconds pause);

private:
  std::thread _thread;
  std::atomic<bool> _started{false};
  std::atomic<bool> _terminated{false};
  std::mutex _join_mutex;
  std::mutex _sleep_mutex;
  std::condition_variable _sleep_cv;
};

/// Runs every call queued by TThread::Synchronize; the owner's thread calls it when it
/// chooses. Returns whether anything ran.
bool CheckSynchronize();

/// Sets what TThread::Synchronize calls, on the worker's thread and outside every lock, each
/// time it queues a call: a host with an event loop posts itself a CheckSynchronize there, so
/// the call runs as soon as the host's thread is free instead of at its next look. Empty (the
/// default): nobody is told, the host looks when it chooses. The previous function is no
/// longer called once this returns.
void SetSynchronizeWakeUp(std::function<void()> wakeUp);

/// Suspends the calling thread for at least `ms` milliseconds.
void Sleep(unsigned int ms);
