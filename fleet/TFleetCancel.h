#pragma once
// The stop of a fleet run as each line sees it: asked from any thread (a signal watcher, the
// studio's Cancel), it reaches the session a line is using at that moment, so a running
// transfer ends as the tools end it (7010, logs written), and every later step sees it.
#include <atomic>
#include <mutex>

class TNmsSession;

class TFleetCancel {
public:
  /// From any thread: stops the attached session's work and every later step.
  void vCancel();
  bool bCancelled() const { return _cancelled.load(); }

  /// The session a line works through from now on (null: none); a cancel that came before
  /// reaches it at once.
  void vAttach(TNmsSession* session);

private:
  std::atomic<bool> _cancelled{false};
  std::mutex _mutex;
  TNmsSession* _session = nullptr;
};
