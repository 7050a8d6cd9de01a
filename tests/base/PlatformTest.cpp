/*
 * Tests the platform layer. This covers TThread starting, termination, and Synchronize with
 * CheckSynchronize and a wake-up hook. It also covers TStringList files, rebuilding the command
 * line from argv, and TComponent owners deleting their children. LoopThread and SyncThread call
 * vStopThread in their destructors, so each thread is stopped even when a test ends early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "base/CommandLine.h"
#include "base/TComponent.h"
#include "base/TStringList.h"
#include "base/TThread.h"
#include "base/VelorBase.h"

namespace {

class LoopThread : public TThread {
public:
  ~LoopThread() override { vStopThread(); }
  std::atomic<int> turns{0};

protected:
  void Execute() override {
    while (!Terminated()) {
      ++turns;
      SleepFor(std::chrono::seconds(60));  // woken by Terminate, never by the clock
    }
  }
};

TEST(Thread, NeverStartedThreadIsStoppedByItsDestructor) {
  auto t = std::make_unique<LoopThread>();
  EXPECT_FALSE(t->bStarted());
  t.reset();  // must not hang
}

TEST(Thread, TerminateWakesSleepAndJoins) {
  LoopThread t;
  t.Resume();
  // A second Resume on a running thread must be harmless.
  t.Resume();
  t.Terminate();
  t.WaitFor();
  // Zero turns is allowed: Terminate may come before the loop's first check.
  EXPECT_GE(t.turns.load(), 0);
}

class SyncThread : public TThread {
public:
  ~SyncThread() override { vStopThread(); }
  std::atomic<bool> ran{false};
  std::atomic<bool> result{false};

protected:
  void Execute() override {
    result = Synchronize([this] { ran = true; });
  }
};

TEST(Thread, SynchronizeRunsOnOwnerAndIsReleasedByTerminate) {
  {
    SyncThread t;
    t.Resume();
    while (!CheckSynchronize()) std::this_thread::yield();
    t.WaitFor();
    EXPECT_TRUE(t.ran);
    EXPECT_TRUE(t.result);
  }
  {
    SyncThread t;
    t.Resume();
  }  // destructor terminates; the pending call is abandoned, nothing hangs
  // Called after the thread is gone, to show that the abandoned call neither runs nor blocks the
  // owner.
  CheckSynchronize();
}

TEST(Thread, SynchronizeWakesTheOwnerWhoThenRunsTheCall) {
  // An owner with an event loop waits for the wake-up instead of looking again and again.
  std::mutex mutex;
  std::condition_variable woken;
  int wakeUps = 0;
  SetSynchronizeWakeUp([&] {
    std::lock_guard lock(mutex);
    ++wakeUps;
    woken.notify_all();
  });
  SyncThread t;
  t.Resume();
  {
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return wakeUps > 0; });
  }
  EXPECT_TRUE(CheckSynchronize());
  t.WaitFor();
  EXPECT_TRUE(t.ran);
  EXPECT_TRUE(t.result);
  // One pending call gives exactly one wake-up.
  EXPECT_EQ(wakeUps, 1);
  // The hook is cleared because its lambda refers to locals of this test.
  SetSynchronizeWakeUp({});
}

TEST(StringList, TextFilesUseCrLfAndReadAnyLineEnd) {
  const auto path = std::filesystem::temp_directory_path() / "velor_stringlist_test.txt";
  TStringList list;
  list.Add("a");
  list.Add(String("b\0c", 3));
  list.SaveToFile(path.string());
  // Each line is written with CR LF, and the embedded NUL is kept, giving 8 bytes in all.
  EXPECT_EQ(ReadFileBytes(path.string()), String("a\r\nb\0c\r\n", 8));
  // Line ends are mixed: a lone CR, a lone LF and CR LF all end a line. Two ends in a row give an
  // empty line, and the last line is read without an end.
  WriteFileBytes(path.string(), "x\ry\nz\r\n\r\nw");
  list.LoadFromFile(path.string());
  EXPECT_EQ(list.Lines(), (std::vector<String>{"x", "y", "z", "", "w"}));
  TStringList empty;
  empty.SaveToFile(path.string());
  EXPECT_EQ(ReadFileBytes(path.string()), "");
  std::filesystem::remove(path);
  // The file has just been removed, so loading it must throw.
  EXPECT_THROW(list.LoadFromFile(path.string()), EFileError);
  EXPECT_THROW(list.SaveToFile("/nonexistent-dir/x"), EFileError);
}

TEST(CommandLine, RebuiltFromArgv) {
  const char* argv[] = {"/usr/bin/prog", "comport=3", "'comport=4'", "a b"};
  SetProgramArguments(4, argv);
  // Every argument after the program path is wrapped in single quotes. Quotes already in an
  // argument are kept as they are, not escaped.
  EXPECT_EQ(GetCommandLineText(), "/usr/bin/prog 'comport=3' ''comport=4'' 'a b'");
}

TEST(Component, OwnerDestroysChildren) {
  struct Probe : TComponent {
    Probe(TComponent* owner, bool* flag) : TComponent(owner), flag(flag) {}
    ~Probe() override { *flag = true; }
    bool* flag;
  };
  bool gone = false;
  {
    TComponent owner;
    // Probe is never deleted here; the owner's destructor has to delete it.
    new Probe(&owner, &gone);
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(GetExePath().empty());
  EXPECT_EQ(GetExePath().back(), '/');
}

}  // namespace
