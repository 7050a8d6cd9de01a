#include "frontend/Interruption.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "nms/session/TransferOutcome.h"

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Output waits in the buffer until a flush, at most this much.
constexpr std::size_t kMaxPending = 65536;

void vPoke(const TFileDescriptor& event) {
  const std::uint64_t one = 1;
  (void)!::write(event.iGet(), &one, sizeof one);
}

}  // namespace

TInterruption::TInterruption() {
  // A write into a pipe whose reader is gone fails with EPIPE instead of killing the
  // process before its logs are written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  _signals.vReset(::signalfd(-1, &set, SFD_CLOEXEC));
  _stop.vReset(::eventfd(0, EFD_CLOEXEC));
  _output.vReset(::eventfd(0, EFD_CLOEXEC));
  // Without the descriptors (descriptors exhausted) the signals keep their default
  // action: the process still ends, only without its clean-up.
  if (!_signals.bValid() || !_stop.bValid() || !_output.bValid()) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  _thread = std::thread([this] { vRun(); });
}

TInterruption::~TInterruption() {
  if (_thread.joinable()) {
    vPoke(_stop);
    _thread.join();
  }
}

int TInterruption::iGetExitCode(int code) const {
  std::lock_guard lock(_state_mutex);
  if (!_interrupted) return code;
  return i32GetInterruptedExitCode(_output_closed, _stop_signal);
}

bool TInterruption::bSettle() {
  std::lock_guard lock(_state_mutex);
  if (_interrupted) return false;
  _settled = true;
  return true;
}

TInterruption::TdDue TInterruption::tdNote(int signal) {
  std::lock_guard lock(_state_mutex);
  if (signal != 0) {
    int none = 0;
    _signal.compare_exchange_strong(none, signal);
    // The first signal let the task finish its step: the second stops it, cleanly.
    if (++_signal_count == 2 && _again_armed) return TdDue::dAGAIN;
    if (_signal_count > 1) {
      // The second signal: the user does not want to wait for the clean-up. A result that
      // stood already stays what it is.
      static const char kText[] = "\nInterrupted again: ending at once.\n";
      (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
      ::_exit(_settled ? 0 : i32GetInterruptedExitCode(_output_closed, signal));
    }
  }
  if (_settled || (_settled_check && _settled_check())) {
    _settled = true;
    return TdDue::dNOTHING;
  }
  if (signal == 0)
    _output_closed = true;
  else if (_stop_signal == 0)
    _stop_signal = signal;
  const bool first = !_interrupted;
  _interrupted = true;
  return first ? TdDue::dACTION : TdDue::dNOTHING;
}

void TInterruption::vOutputFailed() {
  if (tdNote(0) != TdDue::dACTION) return;
  // The action may take locks the writer holds (the port's, say): it runs on the waiting
  // thread, never here.
  if (_thread.joinable()) vPoke(_output);
}

void TInterruption::vRun() {
  for (;;) {
    struct pollfd fds[3] = {{_signals.iGet(), POLLIN, 0}, {_stop.iGet(), POLLIN, 0}, {_output.iGet(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[2].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(_output.iGet(), &count, sizeof count);
      vRunAction();
    }
    if (fds[0].revents == 0) continue;
    struct signalfd_siginfo info {};
    if (::read(_signals.iGet(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    switch (tdNote(static_cast<int>(info.ssi_signo))) {
      case TdDue::dACTION:
        vRunAction();
        break;
      case TdDue::dAGAIN:
        vRunAgain();
        break;
      case TdDue::dNOTHING:
        break;
    }
  }
}

void TInterruption::vRunAction() {
  std::lock_guard lock(_action_mutex);
  _action_due = true;
  if (_action && _action()) {
    std::lock_guard state(_state_mutex);
    _again_armed = true;
  }
}

void TInterruption::vRunAgain() {
  std::lock_guard lock(_action_mutex);
  if (_again) _again();
}

TInterruption::TGuard TInterruption::OnInterrupt(std::function<void()> action) {
  return OnInterrupt(std::move(action), nullptr);
}

TInterruption::TGuard TInterruption::OnInterrupt(std::function<void()> action, std::function<bool()> settled) {
  {
    std::lock_guard lock(_state_mutex);
    _settled_check = std::move(settled);
  }
  std::lock_guard lock(_action_mutex);
  if (action)
    _action = [action = std::move(action)] {
      action();
      return false;
    };
  else
    _action = nullptr;
  // A signal or closed output that came before the task began stops it before it does
  // anything.
  if (_action_due && _action) _action();
  return TGuard(this);
}

TInterruption::TGuard TInterruption::OnInterruptLettingFinish(std::function<bool()> action,
                                                              std::function<void()> again) {
  std::lock_guard lock(_action_mutex);
  _action = std::move(action);
  _again = std::move(again);
  // One that came before the task began: nothing is under way, so there is nothing to finish.
  if (_action_due && _action && _action()) {
    std::lock_guard state(_state_mutex);
    _again_armed = true;
  }
  return TGuard(this);
}

TInterruption::TGuard::~TGuard() {
  if (!_owner) return;
  {
    std::lock_guard lock(_owner->_action_mutex);
    _owner->_action = nullptr;
    _owner->_again = nullptr;
  }
  std::lock_guard lock(_owner->_state_mutex);
  _owner->_settled_check = nullptr;
  // Without its task, a second signal ends the process at once again.
  _owner->_again_armed = false;
}

TWatchedOutput::TWatchedOutput(std::ostream& stream, int fd, TInterruption& interruption)
    : _stream(stream),
      _previous(stream.rdbuf()),
      _fd(fd),
      _line_buffered(::isatty(fd) == 1),
      _interruption(interruption) {
  _stream.rdbuf(this);
}

TWatchedOutput::~TWatchedOutput() {
  {
    std::lock_guard lock(_mutex);
    vWriteOut();
  }
  _stream.rdbuf(_previous);
}

TWatchedOutput::int_type TWatchedOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  vAppend(&ch, 1);
  return c;
}

std::streamsize TWatchedOutput::xsputn(const char* s, std::streamsize n) {
  if (n > 0) vAppend(s, static_cast<std::size_t>(n));
  return n;
}

int TWatchedOutput::sync() {
  std::lock_guard lock(_mutex);
  vWriteOut();
  // A failed write has been reported; the stream itself stays good (its state is shared by
  // every thread that writes).
  return 0;
}

void TWatchedOutput::vAppend(const char* s, std::size_t n) {
  std::lock_guard lock(_mutex);
  if (_failed) return;
  _pending.append(s, n);
  // A terminal sees every line as it ends, as it did through the C library's buffer.
  if (_pending.size() >= kMaxPending || (_line_buffered && std::memchr(s, '\n', n) != nullptr)) vWriteOut();
}

void TWatchedOutput::vWriteOut() {
  std::size_t done = 0;
  while (!_failed && done < _pending.size()) {
    const ssize_t n = ::write(_fd, _pending.data() + done, _pending.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor the caller left non-blocking: wait until the reader takes more (or
      // goes, which the next write reports).
      struct pollfd writable = {_fd, POLLOUT, 0};
      (void)::poll(&writable, 1, -1);
    } else {
      _failed = true;
      _interruption.vOutputFailed();
    }
  }
  _pending.clear();
}
