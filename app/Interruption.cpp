#include "app/Interruption.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

TInterruption::TInterruption() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  _signals.vReset(::signalfd(-1, &set, SFD_CLOEXEC));
  _stop.vReset(::eventfd(0, EFD_CLOEXEC));
  // Without the descriptors (descriptors exhausted) the signals keep their default
  // action: the process still ends, only without its clean-up.
  if (!_signals.bValid() || !_stop.bValid()) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  _thread = std::thread([this] { vRun(); });
}

TInterruption::~TInterruption() {
  if (_thread.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(_stop.iGet(), &one, sizeof one);
    _thread.join();
  }
}

int TInterruption::iGetExitCode(int code) const {
  const int signal = _signal.load();
  return signal == 0 ? code : 128 + signal;
}

void TInterruption::vRun() {
  for (;;) {
    struct pollfd fds[2] = {{_signals.iGet(), POLLIN, 0}, {_stop.iGet(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    struct signalfd_siginfo info {};
    if (::read(_signals.iGet(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    vDeliver(static_cast<int>(info.ssi_signo));
  }
}

void TInterruption::vDeliver(int signal) {
  int none = 0;
  if (!_signal.compare_exchange_strong(none, signal)) {
    // The second signal: the user does not want to wait for the clean-up.
    static const char kText[] = "\nInterrupted again: ending at once.\n";
    (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
    ::_exit(128 + signal);
  }
  std::lock_guard lock(_mutex);
  if (_action) _action();
}

TInterruption::TGuard TInterruption::OnInterrupt(std::function<void()> action) {
  std::lock_guard lock(_mutex);
  _action = std::move(action);
  // A signal that came before the task began stops it before it does anything.
  if (_signal.load() != 0 && _action) _action();
  return TGuard(this);
}

TInterruption::TGuard::~TGuard() {
  if (!_owner) return;
  std::lock_guard lock(_owner->_mutex);
  _owner->_action = nullptr;
}
