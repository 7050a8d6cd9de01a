/*
 * Runs the holder's single worker loop. The owner names a file and sets state 7 or 8; the loop
 * loads or saves the database and moves to 22. It then sleeps on the condition variable until the
 * owner changes the state again or the thread is terminated.
 */
#include "nms/values/TVelorNmsHandler.h"

#include "nms/core/TNmsProgressSignal.h"

TVelorNmsHandler::TVelorNmsHandler() : pNmsBase(std::make_unique<TVelorNmsBase>()) {
  pNmsBase->vSetProtectedSave(true);
}

TVelorNmsHandler::~TVelorNmsHandler() { vStopAndWait(); }

void TVelorNmsHandler::vStopAndWait() {
  Terminate();
  vWake();
  vStopThread();
}

void TVelorNmsHandler::vWake() {
  { std::lock_guard lock(_wake_mutex); }
  _wake_cv.notify_all();
  if (pProgress) pProgress->vNotify();
}

void TVelorNmsHandler::vSetState(int i32_state) {
  i32State.store(i32_state);
  vWake();
}

void TVelorNmsHandler::vSetIdle() { vSetState(nhsIDLE); }

bool TVelorNmsHandler::bMoveState(int i32_from, int i32_to) {
  int i32_expected = i32_from;
  // The move happens only if the state is still `i32_from`, so a state the owner set while a task
  // ran is not overwritten. This does not wake the loop; it only tells the progress signal.
  if (!i32State.compare_exchange_strong(i32_expected, i32_to)) return false;
  if (pProgress) pProgress->vNotify();
  return true;
}

void TVelorNmsHandler::vSetNmsFileName(const String& str_file_name) {
  std::lock_guard lock(_name_mutex);
  strNmsFileName = str_file_name;
}

String TVelorNmsHandler::strGetNmsFileName() const {
  std::lock_guard lock(_name_mutex);
  return strNmsFileName;
}

void TVelorNmsHandler::Execute() {
  while (!Terminated()) {
    const int i32_state = i32State.load();
    if (i32_state == nhsLOAD) {
      _b_last_result = pNmsBase->bLoadFromFile(strGetNmsFileName());
      bMoveState(nhsLOAD, nhsFINISHED);
    } else if (i32_state == nhsCREATE) {
      _b_last_result = pNmsBase->bSaveToFile(strGetNmsFileName());
      bMoveState(nhsCREATE, nhsFINISHED);
    } else if (i32_state != nhsIDLE && i32_state != nhsFINISHED) {
      bMoveState(i32_state, nhsIDLE);
    }
    // Idle, or finished until the owner acknowledges: wait for the next change.
    const int i32_now = i32State.load();
    // A new task set during a run is started without waiting. For example, if 8 is set during a
    // load, the move to 22 fails and the loop runs the save next.
    if (i32_now != nhsIDLE && i32_now != nhsFINISHED) continue;
    std::unique_lock lock(_wake_mutex);
    // The wait ends on termination or when the state differs from the value just seen.
    _wake_cv.wait(lock, [&] { return Terminated() || i32State.load() != i32_now; });
  }
}
