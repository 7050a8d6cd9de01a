#pragma once
// How the tools end when they are asked to: Ctrl-C (SIGINT), SIGTERM or SIGHUP stop the
// running task at once (also inside a 44 s wait for an answer), the tool cleans up and
// writes its logs as after any failure, and the process ends with 128 + the signal's
// number. A second signal ends the process at once, without clean-up.
//
// A closed output is taken the same way: SIGPIPE is ignored, and a write to standard
// output or error that fails (the reader of a pipe went away, `| head -n 3`, a `| tee`
// ended by Ctrl-C) stops the task like a signal; the process then ends with 141
// (128 + SIGPIPE) once its logs are written, instead of being killed half-way.
//
// A task whose result already stands (a transfer the device has finalised) is not undone
// by either: the tool finishes its clean-up and keeps its exit code.
//
// The signals are blocked in every thread and taken by one thread of this class through a
// signalfd, so the work a signal starts runs as ordinary code, never inside a handler.
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "base/TFileDescriptor.h"

class TInterruption {
public:
  /// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread it
  /// creates afterwards, ignores SIGPIPE, and starts the thread that waits for them. Create
  /// it in main() before any other thread exists.
  TInterruption();
  /// Stops and joins the waiting thread. The signals stay blocked: one that comes during
  /// the rest of the process's end is ignored, as the process is ending anyway.
  ~TInterruption();
  TInterruption(const TInterruption&) = delete;
  TInterruption& operator=(const TInterruption&) = delete;

  /// The first signal received (also one that came after the result stood); 0 while none
  /// came.
  int iGetSignal() const { return _signal.load(); }
  /// `code` while nothing cut the run short (or only came after bSettle); 141 once an
  /// output was found closed; else 128 + the number of the signal that stopped the task.
  int iGetExitCode(int code) const;

  /// A write to standard output or error failed. Stops the task as a signal does (the
  /// action runs on the waiting thread, so the writer may hold any lock) unless its result
  /// already stands. Safe from any thread.
  void vOutputFailed();

  /// The task's result stands: whatever comes later (a signal, a closed output) no longer
  /// changes the exit code. False when something had already cut the run short.
  bool bSettle();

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
  /// As above; `settled` tells whether the task's result already stands, so that a signal
  /// or closed output that comes now changes nothing (as after bSettle). It is asked on
  /// whichever thread found the event, under a lock of this class: it may only read.
  [[nodiscard]] TGuard OnInterrupt(std::function<void()> action, std::function<bool()> settled);
  /// For a task that the first signal may let finish a step (an array under way that must
  /// not be left half-written): `action` returns true when it let the task go on; then a
  /// second signal runs `again` (on the waiting thread) instead of ending the process, and
  /// a third one ends it at once. A closed output still only runs `action`.
  [[nodiscard]] TGuard OnInterruptLettingFinish(std::function<bool()> action, std::function<void()> again);

private:
  /// What an event calls for.
  enum class TdDue { dNOTHING, dACTION, dAGAIN };
  /// Notes an event (`signal`, or 0 for a closed output): the action when it is the first
  /// that stops the task, `again` for a second signal after an action that let the task go on.
  TdDue tdNote(int signal);
  void vRun();
  void vRunAction();
  void vRunAgain();

  std::atomic<int> _signal{0};
  /// The state of the run, under _state_mutex. Never held while an action runs or anything
  /// is written to the standard outputs.
  mutable std::mutex _state_mutex;
  int _signal_count = 0;
  int _stop_signal = 0;
  bool _interrupted = false;
  bool _output_closed = false;
  bool _settled = false;
  /// The action let the task go on: a second signal runs `again`.
  bool _again_armed = false;
  std::function<bool()> _settled_check;
  /// The actions, under _action_mutex (which may be held while _state_mutex is taken, never
  /// the other way round). `action` returns whether it let the task go on.
  std::mutex _action_mutex;
  std::function<bool()> _action;
  std::function<void()> _again;
  bool _action_due = false;
  TFileDescriptor _signals;
  TFileDescriptor _stop;
  TFileDescriptor _output;
  std::thread _thread;
};

/// Standard output and error for a tool run under a TInterruption: for its lifetime the
/// stream `stream` (std::cout, std::cerr) writes through this buffer straight to `fd`, and
/// a write that fails is reported to the interruption (once; what follows is dropped).
/// Output waits here until the stream is flushed (std::cerr flushes after every insertion),
/// a line ends on a terminal, or 64 KiB are waiting. Any thread may write; a write never makes the stream fail, so no
/// stream state is shared between threads.
class TWatchedOutput : public std::streambuf {
public:
  TWatchedOutput(std::ostream& stream, int fd, TInterruption& interruption);
  /// Writes what is left and gives the stream its own buffer back.
  ~TWatchedOutput() override;
  TWatchedOutput(const TWatchedOutput&) = delete;
  TWatchedOutput& operator=(const TWatchedOutput&) = delete;

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

private:
  void vAppend(const char* s, std::size_t n);
  void vWriteOut();

  std::ostream& _stream;
  std::streambuf* _previous;
  int _fd;
  bool _line_buffered;
  TInterruption& _interruption;
  std::mutex _mutex;
  std::string _pending;
  bool _failed = false;
};
