// Signals as the tools take them: the first one runs the registered action on the waiting
// thread and sets the exit code; a second one ends the process at once. A closed output
// stops the task as a signal does and ends with 141; a result that stands is not undone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

#include "frontend/Interruption.h"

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

/// Counts the runs of an action and lets a test wait for them.
struct Runs {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  void vAdd() {
    std::lock_guard lock(mutex);
    ++count;
    cv.notify_all();
  }
  bool bWaitFor(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
  }
  int iGet() {
    std::lock_guard lock(mutex);
    return count;
  }
};

TEST(Interruption, AFailedWriteStopsTheTaskLikeASignalAndEndsWith141) {
  TInterruption interruption;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::ostream stream(nullptr);
  Runs runs;
  {
    TWatchedOutput watched(stream, fds[1], interruption);
    const TInterruption::TGuard guard = interruption.OnInterrupt([&] { runs.vAdd(); });
    // Output waits for the flush, then goes out whole.
    stream << "[Sending file blocks...]: " << 37 << "%\r\n";
    stream.flush();
    char buffer[64] = {};
    ASSERT_EQ(::read(fds[0], buffer, sizeof buffer), 31);
    EXPECT_EQ(std::string(buffer), "[Sending file blocks...]: 37%\r\n");
    EXPECT_EQ(interruption.iGetExitCode(0), 0);

    // The reader goes (| head -n 3): the next line fails, and would have killed the
    // process by SIGPIPE.
    ::close(fds[0]);
    stream << "[Sending file blocks...]: 39%\r\n" << std::flush;
    ASSERT_TRUE(runs.bWaitFor(1));
    EXPECT_EQ(interruption.iGetExitCode(0), 128 + SIGPIPE);
    // The stream stays good for the lines of the clean-up, which go nowhere and stop
    // nothing again.
    EXPECT_TRUE(stream.good());
    stream << "\r\n\r\nERROR: File transfer failed! (7010: interrupted)\r\n\r\n" << std::flush;
    EXPECT_TRUE(stream.good());
  }
  EXPECT_EQ(runs.iGet(), 1);
  EXPECT_FALSE(interruption.bSettle());
  ::close(fds[1]);
}

TEST(Interruption, AClosedOutputAfterTheSignalStillEndsWith141) {
  // | tee run.txt and Ctrl-C: tee has ended when the tool, stopped by the signal, writes
  // its failure line.
  TInterruption interruption;
  Runs runs;
  const TInterruption::TGuard guard = interruption.OnInterrupt([&] { runs.vAdd(); });
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  ASSERT_TRUE(runs.bWaitFor(1));
  EXPECT_EQ(interruption.iGetExitCode(4), 128 + SIGINT);
  interruption.vOutputFailed();
  EXPECT_EQ(interruption.iGetExitCode(4), 128 + SIGPIPE);
  EXPECT_EQ(runs.iGet(), 1);
}

TEST(Interruption, AResultThatStandsIsNotUndone) {
  TInterruption interruption;
  Runs runs;
  Runs asked;
  {
    // The device has answered the finalising write: a signal now changes nothing.
    const TInterruption::TGuard guard = interruption.OnInterrupt([&] { runs.vAdd(); },
                                                                 [&] {
                                                                   asked.vAdd();
                                                                   return true;
                                                                 });
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(asked.bWaitFor(1));
    EXPECT_EQ(interruption.iGetExitCode(0), 0);
    EXPECT_EQ(interruption.iGetSignal(), SIGTERM);
  }
  // Nor does a closed output afterwards, once the guard is gone.
  interruption.vOutputFailed();
  EXPECT_EQ(interruption.iGetExitCode(0), 0);
  EXPECT_EQ(runs.iGet(), 0);
  EXPECT_TRUE(interruption.bSettle());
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

// A step the first signal lets finish (an array under way) is stopped by the second signal,
// cleanly; only a third ends the process at once.
TEST(InterruptionDeathTest, ALetFinishStepIsStoppedByTheSecondSignalAndTheThirdEndsAll) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TInterruption interruption;
        Runs first;
        Runs again;
        const TInterruption::TGuard guard = interruption.OnInterruptLettingFinish(
            [&] {
              first.vAdd();
              return true;
            },
            [&] { again.vAdd(); });
        ::kill(::getpid(), SIGINT);
        if (!first.bWaitFor(1)) ::_exit(1);
        ::kill(::getpid(), SIGINT);
        if (!again.bWaitFor(1) || first.iGet() != 1) ::_exit(2);
        if (interruption.iGetExitCode(0) != 128 + SIGINT) ::_exit(3);
        ::kill(::getpid(), SIGTERM);
        Runs never;
        never.bWaitFor(1);
        ::_exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "Interrupted again");
}

}  // namespace
