#pragma once
// The database holder: a thread that owns the NMS ID definition database and loads it from,
// or builds and saves it to, the file named by its owner.
//
//   7  load the database from the file ("[Loading NMS...]")
//   8  build and save the database to the file ("[Creating NMS...]")
//   22 finished: held until the owner acknowledges with vSetIdle()
//
// Unlike the other workers it waits in 22 until its owner sets it idle, so the owner can
// read bGetLastResult() of a task that finished long ago. Any other state number falls back
// to idle. State and result are atomics; while a load runs, other threads reach the lists
// only under TVelorNmsBase::LockLists().
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/TThread.h"
#include "nms/values/TVelorNmsBase.h"

class TNmsProgressSignal;

/// Holder states.
enum TdNmsHandlerState : int {
  nhsIDLE = 1,
  nhsLOAD = 7,
  nhsCREATE = 8,
  nhsFINISHED = 22,
};

class TVelorNmsHandler : public TThread {
public:
  /// Created suspended, idle, with an empty database that saves through the protected
  /// container.
  TVelorNmsHandler();
  ~TVelorNmsHandler() override;

  /// Starts a task (7 or 8) or sets any other state; the file name must be set before.
  void vSetState(int i32_state);
  /// Acknowledges a finished task (and releases the holder's wait in 22).
  void vSetIdle();
  int i32GetState() const { return i32State.load(); }
  /// Whether the last load or save succeeded.
  bool bGetLastResult() const { return _b_last_result.load(); }

  void vSetNmsFileName(const String& str_file_name);
  String strGetNmsFileName() const;

  /// Parse progress of the database's document.
  Uint32 u32GetProgress() const { return pNmsBase->u32GetProgress(); }
  TVelorNmsBase* pGetNmsBase() const { return pNmsBase.get(); }
  TVelorNmsValueList* pGetValueDefinitions() const { return pNmsBase->pGetValueList(); }
  TVelorNmsErrorList* pGetErrorList() const { return pNmsBase->pGetErrorList(); }

  /// Told about every change of state (may be null).
  void vSetProgressSignal(TNmsProgressSignal* p_signal) { pProgress = p_signal; }
  /// Ends the thread and waits for it; the database stays until the holder is destroyed,
  /// so whoever still refers to it may finish first.
  void vStopAndWait();

protected:
  void Execute() override;

private:
  void vWake();
  bool bMoveState(int i32_from, int i32_to);

  std::unique_ptr<TVelorNmsBase> pNmsBase;
  std::atomic<int> i32State{nhsIDLE};
  std::atomic<bool> _b_last_result{true};
  TNmsProgressSignal* pProgress = nullptr;
  mutable std::mutex _name_mutex;
  String strNmsFileName;
  std::mutex _wake_mutex;
  std::condition_variable _wake_cv;
};
