// Found by the fault matrix (a device unplugged just before the missing-block question).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "support/Pty.h"

namespace {

using namespace velor_test;

// A wait for an answer on a line that is already lost sat out its whole time-out (44 s for
// the missing-block question), although no answer could come any more. It now ends as soon
// as the line is known to be lost. The deadline below is far above what the wait takes now
// and far below the time-out it used to sit out.
TEST(LostLineRegression, WaitingForAnAnswerEndsWhenTheLineIsLost) {
  for (const bool lostFirst : {true, false}) {
    SCOPED_TRACE(lostFirst ? "lost before the wait" : "lost while waiting");
    TPty pty;
    TPortDir dir;
    dir.vLink(1, pty.strSlaveName());
    std::mutex mutex;
    std::condition_variable cv;
    bool lost = false;
    SetErrorMessageSink([&](const String&) {
      std::lock_guard lock(mutex);
      lost = true;
      cv.notify_all();
    });
    {
      TCommPort port;
      port.SetComPort(cpCOM01);
      port.SetPacketMode(true);
      port.SetPacketModeType(pmtVELOR_NMS);
      port.DisableEvents();
      port.Open();
      ASSERT_TRUE(port.bGetConnected());

      std::thread unplug;
      if (lostFirst) {
        pty.vCloseMaster();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, kDeadline, [&] { return lost; }));
      } else {
        unplug = std::thread([&] { pty.vCloseMaster(); });
      }
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(port.bWaitForPacket(std::chrono::seconds(44)));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
      if (unplug.joinable()) unplug.join();
    }
    SetErrorMessageSink({});
  }
}

}  // namespace
