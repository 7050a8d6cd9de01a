/*
 * Drives the TVelorNms facade through its merged state and percent with idle workers, database
 * load and save, teardown timing, and value tasks. The value tasks run against a FakeNmsLink
 * scripted by FakeValueDevice on a manual clock. Each test waits for a state number with the local
 * WaitUntil, which pumps progress and notifications on the test's thread, then acknowledges with
 * vSetNmsHandlerIdle. Destroying a facade that was never started is checked too, and the value
 * callbacks record the thread they ran on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/TClock.h"
#include "base/TThread.h"
#include "base/VelorBase.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/facade/TVelorNms.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsHandler.h"
#include "nms/values/TVelorNmsValueListHandler.h"
#include "support/FakeNmsLink.h"
#include "values/FakeValueDevice.h"
#include "values/ValuesTestSupport.h"

namespace {

// A database with one error code, 7 described as "Busy", and one readable and writable UINT16 id
// described as "Channel".
const String kDatabase = CrLfLines({
    "<FILE_INFO>",
    "</FILE_INFO>",
    "<NMS_ERROR_LIST>",
    "<NMS_ERROR>",
    "<DESCRIPTION>Busy</DESCRIPTION>",
    "<VALUE>7</VALUE>",
    "</NMS_ERROR>",
    "</NMS_ERROR_LIST>",
    "<NMS_ID_LIST>",
    "<NMS_ID>",
    "<NMS_ID>2.1</NMS_ID>",
    "<NMS_READABLE>1</NMS_READABLE>",
    "<NMS_WRITABLE>1</NMS_WRITABLE>",
    "<NMS_TYPE>UINT16</NMS_TYPE>",
    "<NMS_DESCRIPTION>Channel</NMS_DESCRIPTION>",
    "<VALUE_TYPE>DYNAMIC</VALUE_TYPE>",
    "<STATIC_CHOISES>",
    "<STATIC_VALUES>",
    "</STATIC_VALUES>",
    "<STATIC_DESCRIPTIONS>",
    "</STATIC_DESCRIPTIONS>",
    "</STATIC_CHOISES>",
    "</NMS_ID>",
    "</NMS_ID_LIST>",
});

/// Waits (draining notifications on this thread) until `done` holds; false after 30 s.
template <class Done>
bool WaitUntil(TVelorNms& nms, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is checked before every 50 ms slice, so a state already reached returns at once;
  // CheckSynchronize is what runs the callbacks queued for this thread.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    nms.bWaitForProgress(std::chrono::milliseconds(50));
    CheckSynchronize();
  }
  return true;
}

TEST(FacadeValueModel, IdleWorkersMergeToTheTransfer) {
  TVelorNms nms;
  nms.vStart();
  // With no database and no link, a started facade reports state 1 at 100 percent.
  EXPECT_EQ(nms.i32GetState(), 1);
  EXPECT_EQ(nms.i32GetPercent(), 100);
  EXPECT_NE(nms.pGetNmsBase(), nullptr);
  // Pointer equality shows the facade's getters hand out the very objects owned by the base and
  // the value list handler.
  EXPECT_EQ(nms.pGetValueDefinitions(), nms.pGetNmsBase()->pGetValueList());
  EXPECT_EQ(nms.pGetErrorList(), nms.pGetNmsBase()->pGetErrorList());
  EXPECT_EQ(nms.pGetValueList(), nms.pGetValueListHandler()->pGetValueList());
  EXPECT_TRUE(nms.pGetNmsBase()->bGetProtectedSave());
  // Without a database the communicator's error lines carry the invalid-code text.
  EXPECT_EQ(nms.pGetCommunicator()->strGetErrorText(7), "*Invalid Error Code*");
}

TEST(FacadeValueModel, HolderKeepsItsFinishedStateUntilAcknowledged) {
  TempDir dir;
  WriteFileBytes(dir.File("VelorNMS.ID"), kDatabase);
  TVelorNms nms;
  nms.vStart();
  nms.vLoadNmsDatabase(dir.File("VelorNMS.ID"));
  // The load ends in state 22, which persists until vSetNmsHandlerIdle brings the state back to 1.
  ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 22; }));
  EXPECT_TRUE(nms.bGetNmsDatabaseResult());
  EXPECT_EQ(nms.i32GetPercent(), 100);  // the database's parse progress
  // It stays finished however long the owner takes (a signal of the last step may still
  // be pending, so only the state is checked after the wait).
  nms.bWaitForProgress(std::chrono::milliseconds(200));
  EXPECT_EQ(nms.i32GetState(), 22);
  EXPECT_EQ(nms.pGetValueDefinitions()->u32GetCount(), 1u);
  // The loaded database now supplies the text for error code 7.
  EXPECT_EQ(nms.pGetCommunicator()->strGetErrorText(7), "Busy");
  nms.vSetNmsHandlerIdle();
  EXPECT_EQ(nms.i32GetState(), 1);

  // Saving builds a protected file; a load that fails says so.
  nms.vSaveNmsDatabase(dir.File("saved.id"));
  ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 22; }));
  EXPECT_TRUE(nms.bGetNmsDatabaseResult());
  nms.vSetNmsHandlerIdle();
  TVelorNmsBase check;
  ASSERT_TRUE(check.bLoadFromFile(dir.File("saved.id")));
  EXPECT_EQ(check.pGetFileInfo()->strGetVersion(), "v1.");
  // The saved file loads again through TVelorNmsBase and starts with a fixed four-byte prefix.
  EXPECT_EQ(ReadFileBytes(dir.File("saved.id")).substr(0, 4), Bytes({0xC1, 0x02, 0, 0}));

  // A file holding only FILE_INFO fails to load, yet the holder still reaches state 22; only
  // bGetNmsDatabaseResult reports the failure.
  WriteFileBytes(dir.File("broken.id"), "<FILE_INFO>\r\n</FILE_INFO>\r\n");
  nms.vLoadNmsDatabase(dir.File("broken.id"));
  ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 22; }));
  EXPECT_FALSE(nms.bGetNmsDatabaseResult());
}

TEST(FacadeValueModel, TeardownWithTheHolderFinishedDoesNotHang) {
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  {
    TVelorNms nms;
    nms.vStart();
    // A missing file also ends in state 22, so the facade is torn down with the holder finished
    // and not acknowledged.
    nms.vLoadNmsDatabase(dir.File("absent.id"));
    ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 22; }));
  }
  // The three pauses of the teardown.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(750));
  { TVelorNms never_started; }
}

TEST(FacadeValueModel, ValueTasksMergeAndForwardTheirEvents) {
  TempDir dir;
  WriteFileBytes(dir.File("VelorNMS.ID"), kDatabase);
  FakeValueDevice fake;
  TManualClock clock;
  FakeNmsLink link(clock);
  // Every request goes to FakeValueDevice instead of the simulator device, so the test sets the
  // values that are read back.
  link.vSetScript([&](const String& request) { return fake.Answer(request); });
  {
    // fake.values is guarded by fake.mutex because the script runs on the worker that sends the
    // requests.
    std::lock_guard lock(fake.mutex);
    fake.values[0x2001] = Bytes({0, 9});
  }
  fake.vSetIds({0x2001});
  {
    // Handed the same manual clock that the link's waits advance, so exchanges never wait for real
    // time.
    TVelorNms nms(clock);
    nms.vSetLink(&link);
    nms.vStart();
    nms.vLoadNmsDatabase(dir.File("VelorNMS.ID"));
    ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 22; }));
    nms.vSetNmsHandlerIdle();

    std::vector<String> events;
    const auto host = std::this_thread::get_id();
    auto note = [&](const char* what) {
      // what is captured by value and events by reference; a callback run off the test thread is
      // marked "(worker)".
      return [&events, host, what](Uint32 count) {
        events.push_back(String(what) + "=" + IntToStr(count) +
                         (std::this_thread::get_id() == host ? "" : " (worker)"));
      };
    };
    nms.vSetOnIdListReady(note("ids"));
    nms.vSetOnValuesUpdated(note("updated"));
    nms.vSetOnValuesSet(note("set"));
    nms.vSetOnValuesReset(note("reset"));

    std::vector<int> states;
    nms.vStartValueTask(vlsGET_ALL_VALUES);
    // Each poll records the state, so the first entry shows the state before the task ended.
    ASSERT_TRUE(WaitUntil(nms, [&] {
      states.push_back(nms.i32GetState());
      return nms.i32GetState() == 1;
    }));
    // The task cannot end before this thread has drained its notifications, so the merged
    // state showed the value list worker's.
    EXPECT_NE(states.front(), 1);
    EXPECT_EQ(events, (std::vector<String>{"ids=1", "updated=1"}));

    TdValueTaskOptions options;
    options.strValueFileName = dir.File("values.xml");
    nms.vStartValueTask(vlsSAVE_VALUES, options);
    ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 1; }));
    nms.vStartValueTask(vlsLOAD_VALUES, options);
    ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 1; }));
    nms.vStartValueTask(vlsRESET_SELECTIONS);
    ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 1; }));
    nms.vStartValueTask(vlsSET_VALUES);
    ASSERT_TRUE(WaitUntil(nms, [&] { return nms.i32GetState() == 1; }));
    // Saving adds no event, loading reports its update from the worker thread, and the reset and
    // set events come from this thread, the set with a count of 0.
    EXPECT_EQ(events, (std::vector<String>{"ids=1", "updated=1", "updated=1 (worker)", "reset=1", "set=0"}));
    // The handle from LockValues keeps the value list locked while it is read, until the end of
    // the scope.
    auto lock = nms.pGetValueListHandler()->LockValues();
    ASSERT_EQ(nms.pGetValueList()->u32GetCount(), 1u);
    EXPECT_EQ(nms.pGetValueList()->pGetData(0)->strGetDescription(), "Channel");
  }
}

}  // namespace
