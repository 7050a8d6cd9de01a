// Signals as the tools take them: the first one runs the registered action on the waiting
// thread and sets the exit code; a second one ends the process at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <mutex>

#include "app/Interruption.h"

namespace {

TEST(Interruption, TheFirstSignalRunsTheActionAndSetsTheExitCode) {
  TInterruption interruption;
  EXPECT_EQ(interruption.iGetExitCode(4), 4);
  std::mutex mutex;
  std::condition_variable cv;
  int runs = 0;
  {
    const TInterruption::TGuard guard = interruption.OnInterrupt([&] {
      std::lock_guard lock(mutex);
      ++runs;
      cv.notify_all();
    });
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return runs == 1; }));
  }
  EXPECT_EQ(interruption.iGetSignal(), SIGHUP);
  EXPECT_EQ(interruption.iGetExitCode(4), 128 + SIGHUP);
  // A task registered after the signal is stopped before it begins.
  bool ran = false;
  {
    const TInterruption::TGuard late = interruption.OnInterrupt([&] { ran = true; });
  }
  EXPECT_TRUE(ran);
}

TEST(InterruptionDeathTest, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TInterruption interruption;
        std::mutex mutex;
        std::condition_variable cv;
        bool first = false;
        const TInterruption::TGuard guard = interruption.OnInterrupt([&] {
          std::lock_guard lock(mutex);
          first = true;
          cv.notify_all();
        });
        ::kill(::getpid(), SIGINT);
        {
          std::unique_lock lock(mutex);
          cv.wait(lock, [&] { return first; });
        }
        ::kill(::getpid(), SIGTERM);
        // The clean-up never comes: the process ends while this thread still waits.
        std::unique_lock lock(mutex);
        cv.wait(lock, [] { return false; });
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "Interrupted again");
}

}  // namespace
