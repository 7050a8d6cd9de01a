/*
 * Exercises TNmsValueBackup end to end: reading every value from a scripted device into a backup
 * file, loading that file, comparing it with the device, and writing the differences back. The
 * TVelorNms facade runs on a manual clock over FakeNmsLink, whose script is a FakeValueDevice
 * holding five values and a 100-element array. SetUp writes a definition database, loads it
 * through the facade, and records every progress state the backup reports. Tests then change the
 * device behind the backup's back to make differences, refusals, silent reads and cancels. A hook
 * on the link can hold one element write of the array so that another thread cancels while that
 * array is being written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/TClock.h"
#include "base/TThread.h"
#include "base/VelorBase.h"
#include "nms/facade/TNmsValueBackup.h"
#include "nms/facade/TVelorNms.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsError.h"
#include "nms/values/TVelorNmsValue.h"
#include "support/FakeNmsLink.h"
#include "values/FakeValueDevice.h"
#include "values/ValuesTestSupport.h"

namespace {

constexpr Uint16 kRoutes = 0x2004;   // 2.4, first: a restore writes it before the others
constexpr Uint16 kChannel = 0x2001;  // 2.1
constexpr Uint16 kName = 0x2002;     // 2.2
constexpr Uint16 kSerial = 0x2003;   // 2.3, not writable
constexpr Uint16 kMode = 0x2006;     // 2.6
constexpr Uint16 kAccess = 0x2007;   // 2.7, not readable
// Elements 0 to 99, each stored as the two bytes 0 and its index.
constexpr Uint32 kRouteCount = 100;
// The write is held when the device already holds 40 elements, so the held write is element index
// 40.
constexpr std::size_t kHeldElement = 40;

/// A scripted device on the in-process link behind a facade on a manual clock, with a backup
/// on it. The link can hold the write of element kHeldElement of 2.4 as it goes out, before
/// the device answers it, until the test lets it go, so that a cancel lands while that
/// array is under way.
class NmsValueBackupTest : public ::testing::Test {
protected:
  void SetUp() override {
    TVelorNmsBase base;
    Define(base, "2.4", "Routes", "ARRAY", true, true);
    Define(base, "2.1", "Channel", "UINT16", true, true);
    Define(base, "2.2", "Name", "STRING", true, true);
    Define(base, "2.3", "Serial", "UINT32", true, false);
    Define(base, "2.6", "Mode", "UINT16", true, true);
    Define(base, "2.7", "Access", "STRING", false, true);
    base.pGetErrorList()->strAdd(new TVelorNmsError("Mode locked", "5"));
    // The facade loads definitions only from a file, so the database goes to disk first.
    ASSERT_TRUE(base.bSaveToFile(dir.File("VelorNMS.ID")));
    {
      std::lock_guard lock(fake.mutex);
      fake.arrays.clear();
      // The device content that BackUp and the tests' reads will see.
      fake.values = {{kChannel, Bytes({0, 3})},
                     {kName, "modem"},
                     {kSerial, Bytes({0, 0, 0x30, 0x39})},
                     {kMode, Bytes({0, 1})},
                     {kAccess, "0000"}};
      for (Uint32 i = 0; i < kRouteCount; ++i) fake.arrays[kRoutes].push_back(Bytes({0, static_cast<int>(i)}));
    }
    // The id list puts the routes first, matching the write order the tests expect.
    fake.vSetIds({kRoutes, kChannel, kName, kSerial, kMode, kAccess});
    link.vSetScript([this](const String& request) { return fake.Answer(request); });
    // Held in the hook, which runs without the link's lock: a cancel from another thread
    // reaches the link while the write waits.
    link.vSetHook([this](std::size_t, const String& request) { vHoldIfAsked(request); });

    nms = std::make_unique<TVelorNms>(clock);
    nms->vSetLink(&link);
    nms->vSetTimeOut(2);
    nms->vStart();
    nms->vLoadNmsDatabase(dir.File("VelorNMS.ID"));
    // Polls in 100 ms steps, running CheckSynchronize each time so calls queued for this thread
    // can run, until the facade reports state 22.
    while (nms->i32GetState() != 22) {
      nms->bWaitForProgress(std::chrono::milliseconds(100));
      CheckSynchronize();
    }
    ASSERT_TRUE(nms->bGetNmsDatabaseResult());
    nms->vSetNmsHandlerIdle();
    backup = std::make_unique<TNmsValueBackup>(*nms);
    // Every state is recorded in `states`. Progress in the set-values state with a nonzero index
    // names a value and goes to `writing`.
    backup->vSetOnProgress([this](const TdValueBackupProgress& p) {
      states.push_back(p.i32State);
      if (p.i32State == vlsSET_VALUES && p.u32Index > 0) writing.push_back(p);
    });
  }
  // Releasing first wakes a link thread still held in the hook before the backup and the facade
  // are destroyed.
  void TearDown() override {
    vRelease();
    backup.reset();
    nms.reset();
  }

  static void Define(TVelorNmsBase& base, const char* id, const char* description, const char* type, bool readable,
                     bool writable) {
    DefineValue(base, id, description, type, readable, writable);
  }

  /// A whole backup of the device as it is now, in the value file "backup.xml".
  String BackUp() {
    // Read and save failures are test failures here, so a test can rely on the file afterwards.
    const TdValueReadReport read = backup->tdRead();
    EXPECT_TRUE(read.bWhole()) << read.strIncompleteReason;
    String error;
    EXPECT_TRUE(backup->bSave(dir.File("backup.xml"), error)) << error;
    return dir.File("backup.xml");
  }

  // Recognises an element write of 2.4 by its command byte 0x45 at offset 8, the id at offset 10
  // and op 0x02 at offset 12, the same offsets the fake device parses.
  void vHoldIfAsked(const String& request) {
    const bool b_element_write = request.size() > 12 && static_cast<Uint8>(request[8]) == 0x45 &&
                                 FakeValueDevice::Id(request, 10) == kRoutes && request[12] == 0x02;
    if (!b_element_write) return;
    {
      std::lock_guard lock(fake.mutex);
      // The fake's lock is let go before waiting, so the device can still answer other requests
      // while the write is held.
      if (fake.arrays[kRoutes].size() != kHeldElement) return;
    }
    std::unique_lock lock(hold_mutex);
    // Only an armed hold stops. Setting `held` wakes bWaitHeld, then the write waits until
    // vRelease.
    if (!hold_armed) return;
    held = true;
    hold_cv.notify_all();
    hold_cv.wait(lock, [this] { return released; });
  }
  bool bWaitHeld() {
    std::unique_lock lock(hold_mutex);
    // Gives up after 20 s and returns false, and the canceller then skips cancelling.
    return hold_cv.wait_for(lock, std::chrono::seconds(20), [this] { return held; });
  }
  void vRelease() {
    std::lock_guard lock(hold_mutex);
    // `released` is never reset, so after one release every later hold passes straight through.
    released = true;
    hold_cv.notify_all();
  }

  // A linear search by id; null when the report has no such value.
  static const TdRestoredValue* Find(const TdValueRestoreReport& report, const char* id) {
    for (const TdRestoredValue& value : report.Values)
      if (value.tdValue.strNmsId == id) return &value;
    return nullptr;
  }

  TempDir dir;
  FakeValueDevice fake;
  std::mutex hold_mutex;
  std::condition_variable hold_cv;
  bool hold_armed = false;
  bool held = false;
  bool released = false;
  TManualClock clock;
  FakeNmsLink link{clock};
  std::unique_ptr<TVelorNms> nms;
  std::unique_ptr<TNmsValueBackup> backup;
  std::vector<int> states;                     // on this thread only
  std::vector<TdValueBackupProgress> writing;  // the write's progress naming a value
};

TEST_F(NmsValueBackupTest, ARestoreReportsEachValueWithTheDevicesOwnRefusal) {
  const TdValueReadReport read = backup->tdRead();
  ASSERT_TRUE(read.bWhole()) << read.strIncompleteReason;
  ASSERT_EQ(read.NotReadable.size(), 1u);
  EXPECT_EQ(read.NotReadable[0].strNmsId, "2.7");
  // Six ids are listed. 2.7 is not readable, which leaves five listed and five read.
  EXPECT_EQ(read.u32Listed, 5u);
  EXPECT_EQ(read.u32Read, 5u);
  String error;
  ASSERT_TRUE(backup->bSave(dir.File("backup.xml"), error)) << error;
  // The read asked the device for all values at once.
  EXPECT_NE(std::find(states.begin(), states.end(), vlsGET_ALL_VALUES), states.end());

  {
    // After the backup, channel and mode differ on the device. The mode write will be refused with
    // error 5, which the database names "Mode locked". One route element differs while the count
    // stays 100.
    std::lock_guard lock(fake.mutex);
    fake.values[kChannel] = Bytes({0, 9});
    fake.values[kMode] = Bytes({0, 2});
    fake.refuse[kMode] = 5;
    fake.arrays[kRoutes][7] = Bytes({0xAA, 0xBB});  // same count, one element differs
  }
  const TdValueLoadReport load = backup->tdLoad(dir.File("backup.xml"));
  ASSERT_TRUE(load.strFileError.empty()) << load.strFileError;
  EXPECT_EQ(load.u32Loaded, 5u);
  EXPECT_EQ(load.u32NoDefinition, 0u);

  TdValueRestoreReport report = backup->tdCompare(true);
  ASSERT_FALSE(report.bStoppedBeforeWriting);
  ASSERT_FALSE(report.bNoAnswer);
  ASSERT_EQ(report.Values.size(), 5u);
  // The plan, before anything is written: what a host shows for confirmation.
  struct TdRow {
    const char* id;
    TdRestoreOutcome planned;
    TdRestoreOutcome done;
    const char* old_text;
    const char* new_text;
  };
  // 2.2 matches and is unchanged. 2.3 is not writable, so it is skipped. 2.4 is planned as a write
  // although only an element differs.
  const TdRow rows[] = {
      {"2.4", TdRestoreOutcome::roWRITE, TdRestoreOutcome::roWRITTEN, "100 elements (other elements)", "100 elements"},
      {"2.1", TdRestoreOutcome::roWRITE, TdRestoreOutcome::roWRITTEN, "9", "3"},
      {"2.2", TdRestoreOutcome::roUNCHANGED, TdRestoreOutcome::roUNCHANGED, "\"modem\"", "\"modem\""},
      {"2.3", TdRestoreOutcome::roSKIPPED, TdRestoreOutcome::roSKIPPED, "(not read)", "12345"},
      {"2.6", TdRestoreOutcome::roWRITE, TdRestoreOutcome::roFAILED, "2", "1"},
  };
  for (const TdRow& row : rows) {
    const TdRestoredValue* value = Find(report, row.id);
    ASSERT_NE(value, nullptr) << row.id;
    EXPECT_EQ(value->tdOutcome, row.planned) << row.id;
    EXPECT_EQ(value->strOldText, row.old_text) << row.id;
    EXPECT_EQ(value->strNewText, row.new_text) << row.id;
  }

  // vWrite fills the outcomes and errors into the report it is given.
  backup->vWrite(report);
  for (const TdRow& row : rows) EXPECT_EQ(Find(report, row.id)->tdOutcome, row.done) << row.id;
  // The one set error names the value and the text the database gives for the device's error code.
  ASSERT_EQ(report.SetErrors.size(), 1u);
  EXPECT_NE(report.SetErrors[0].find("2.6"), String::npos) << report.SetErrors[0];
  EXPECT_NE(report.SetErrors[0].find("Mode locked"), String::npos) << report.SetErrors[0];
  EXPECT_EQ(report.u32NotReached(), 0u);
  EXPECT_FALSE(report.bInterrupted);
  EXPECT_TRUE(report.IncompleteArrays.empty());
  EXPECT_NE(std::find(states.begin(), states.end(), vlsSET_VALUES), states.end());
  // The write names the value it is at, value n of the three it writes (the long array
  // first, its elements moving the percentage while it stays value 1). Which samples the
  // host sees depends on when its thread wakes; each one it sees must be right.
  for (const TdValueBackupProgress& p : writing) {
    EXPECT_EQ(p.u32Count, 3u);
    ASSERT_TRUE(p.u32Index >= 1 && p.u32Index <= 3) << p.u32Index;
    EXPECT_EQ(p.strNmsId, (std::vector<String>{"2.4", "2.1", "2.6"}[p.u32Index - 1]));
  }
  std::lock_guard lock(fake.mutex);
  // The device holds the backed-up channel and route element again, and the array is back to its
  // full count.
  EXPECT_EQ(fake.values[kChannel], Bytes({0, 3}));
  EXPECT_EQ(fake.arrays[kRoutes][7], Bytes({0, 7}));
  EXPECT_EQ(fake.arrays[kRoutes].size(), kRouteCount);
}

TEST_F(NmsValueBackupTest, AnIncompleteReadIsNeverSavedAsTheBackup) {
  WriteFileBytes(dir.File("backup.xml"), "last week's backup");
  {
    std::lock_guard lock(fake.mutex);
    // The name is never answered, neither read alone nor in the all-values answer.
    fake.silentReads[kName] = true;
  }
  const TdValueReadReport read = backup->tdRead();
  EXPECT_FALSE(read.bWhole());
  EXPECT_FALSE(read.bInterrupted);
  ASSERT_EQ(read.Missing.size(), 1u);
  EXPECT_EQ(read.Missing[0].tdValue.strNmsId, "2.2");
  EXPECT_FALSE(read.Missing[0].bElements);
  EXPECT_EQ(read.u32Read, 4u);
  String error;
  // The incomplete read is not saved, and last week's file stays as it was. A partial save goes to
  // a separate file.
  EXPECT_FALSE(backup->bSave(dir.File("backup.xml"), error));
  EXPECT_EQ(error, read.strIncompleteReason);
  EXPECT_EQ(ReadFileBytes(dir.File("backup.xml")), "last week's backup");
  EXPECT_TRUE(backup->bSavePartial(dir.File("backup.xml.partial"), error)) << error;
  EXPECT_TRUE(FileExists(dir.File("backup.xml.partial")));
}

/// Whether the canceller asks a second time.
class NmsValueBackupCancelTest : public NmsValueBackupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NmsValueBackupCancelTest, AFirstCancelFinishesTheArrayAndASecondStopsItAtOnce) {
  const bool b_second = GetParam();
  const String file = BackUp();
  ASSERT_TRUE(backup->tdLoad(file).strFileError.empty());
  TdValueRestoreReport report = backup->tdCompare(false);
  ASSERT_EQ(report.u32Count(TdRestoreOutcome::roWRITE), 4u);  // all but 2.3
  {
    // Armed only now, so BackUp's read above ran without holding.
    std::lock_guard lock(hold_mutex);
    hold_armed = true;
  }
  TVelorNmsValueListHandler::TdArrayUnderWay array;
  bool b_finishing = false;
  // Waits until the write of element 40 is held, then cancels once (or twice, dropping the next
  // two answers) and always releases, so vWrite never stays stuck.
  std::thread canceller([&] {
    if (bWaitHeld()) {
      // A first cancel during an array returns true and fills `array` with the array under way.
      b_finishing = backup->bCancel(array);
      if (b_second) {
        backup->bCancel(array);
        // The device's answer to the held write comes after the cancel: it is never taken.
        link.vDropAnswers(2);
      }
    }
    vRelease();
  });
  // Runs on this thread until the write ends, cancelled or not.
  backup->vWrite(report);
  canceller.join();
  ASSERT_TRUE(b_finishing);
  EXPECT_EQ(array.strNmsId, "2.4");
  EXPECT_EQ(array.u32Count, kRouteCount);
  EXPECT_EQ(array.u32Done, kHeldElement);
  EXPECT_TRUE(report.bInterrupted);
  // After one cancel, bCancelled may be either true or false.
  EXPECT_TRUE(backup->bCancelled() || !b_second);
  // Nothing after the array was begun.
  for (const char* id : {"2.1", "2.2", "2.6"}) EXPECT_EQ(Find(report, id)->tdOutcome, TdRestoreOutcome::roFAILED) << id;
  std::lock_guard lock(fake.mutex);
  // Twice: the array stops part way, has fewer elements on the device, is reported incomplete and
  // counts as failed. Once: the array is completed to 100 elements and written, and the three
  // values after it are never reached.
  if (b_second) {
    ASSERT_EQ(report.IncompleteArrays.size(), 1u);
    EXPECT_EQ(report.IncompleteArrays[0].rfind("2.4 (Routes, ", 0), 0u) << report.IncompleteArrays[0];
    EXPECT_LT(fake.arrays[kRoutes].size(), kRouteCount);
    EXPECT_EQ(Find(report, "2.4")->tdOutcome, TdRestoreOutcome::roFAILED);
  } else {
    EXPECT_TRUE(report.IncompleteArrays.empty());
    EXPECT_EQ(report.u32NotReached(), 3u);
    EXPECT_EQ(fake.arrays[kRoutes].size(), kRouteCount);
    EXPECT_EQ(Find(report, "2.4")->tdOutcome, TdRestoreOutcome::roWRITTEN);
  }
}

// The parameter becomes the test name suffix: "Twice" for true, "Once" for false.
INSTANTIATE_TEST_SUITE_P(Cancels, NmsValueBackupCancelTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Twice" : "Once"; });

}  // namespace
