#include "base/TThread.h"

#include <deque>
#include <memory>
#include <utility>

namespace {
struct SyncCall {
  std::function<void()> call;
  bool done = false;
  bool cancelled = false;
};
std::mutex g_sync_mutex;
std::condition_variable g_sync_cv;
std::deque<std::shared_ptr<SyncCall>> g_sync_queue;
// Held while the wake-up runs, so that a host that clears it knows no call is still under way.
std::mutex g_wake_mutex;
std::function<void()> g_wake_up;
}  // namespace

TThread::~TThread() {
  // Derived destructors call vStopThread() so that Execute has returned before their
  // members go away. Here the derived part is already gone, so a never-started thread must
  // not be started any more (Execute would be called on a half-destroyed object).
  Terminate();
  WaitFor();
}

void TThread::Resume() {
  std::lock_guard lock(_join_mutex);
  if (_started.exchange(true)) return;
  _thread = std::thread([this] { Execute(); });
}

void TThread::Terminate() {
  {
    std::lock_guard lock(_sleep_mutex);
    _terminated.store(true, std::memory_order_release);
  }
  _sleep_cv.notify_all();
  {
    // A thread in Synchronize tests Terminated under g_sync_mutex; passing through it
    // here keeps the wake-up from falling between that test and the wait.
    std::lock_guard lock(g_sync_mutex);
  }
  g_sync_cv.notify_all();
}

void TThread::WaitFor() {
  std::lock_guard lock(_join_mutex);
  if (_thread.joinable()) _thread.join();
}

void TThread::vStopThread() {
  Terminate();
  Resume();
  WaitFor();
}

void TThread::SleepFor(std::chrono::milliseconds ms) {
  std::unique_lock lock(_sleep_mutex);
  _sleep_cv.wait_for(lock, ms, [this] { return Terminated(); });
}

void TThread::vPause(TClock& clock, std::chrono::milliseconds pause) {
  if (clock.bIsManual())
    clock.vSleepFor(pause);
  else
    SleepFor(pause);
}

bool TThread::Synchronize(std::function<void()> call) {
  auto item = std::make_shared<SyncCall>();
  item->call = std::move(call);
  {
    std::lock_guard lock(g_sync_mutex);
    g_sync_queue.push_back(item);
  }
  {
    std::lock_guard wake(g_wake_mutex);
    if (g_wake_up) g_wake_up();
  }
  // The host may have run the call already; done is then set and the wait returns at once.
  std::unique_lock lock(g_sync_mutex);
  g_sync_cv.wait(lock, [&] { return item->done || Terminated(); });
  if (!item->done) {
    item->cancelled = true;
    return false;
  }
  return true;
}

void SetSynchronizeWakeUp(std::function<void()> wakeUp) {
  std::lock_guard wake(g_wake_mutex);
  g_wake_up = std::move(wakeUp);
}

bool CheckSynchronize() {
  bool ran = false;
  std::unique_lock lock(g_sync_mutex);
  while (!g_sync_queue.empty()) {
    auto item = g_sync_queue.front();
    g_sync_queue.pop_front();
    if (item->cancelled) continue;
    lock.unlock();
    try {
      item->call();
    } catch (...) {
    }
    lock.lock();
    item->done = true;
    ran = true;
  }
  lock.unlock();
  g_sync_cv.notify_all();
  return ran;
}

void Sleep(unsigned int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
