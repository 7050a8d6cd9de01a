// The value list worker on the in-process link and a manual clock, against the simulator's
// built-in value table: reads, a value that is never answered, and the pauses of the
// all-values request, in the time the clock says.
#include <gtest/gtest.h>

#include "base/TThread.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsValueListHandler.h"
#include "sim/TSimValueTable.h"
#include "support/FakeNmsLink.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr Uint16 kStationName = 0x2002;  // 2.2

class ValueListLinkTest : public ::testing::Test {
protected:
  void SetUp() override { vSetDevice(TSimOptions()); }

  void vSetDevice(const TSimOptions& options) {
    link = std::make_unique<FakeNmsLink>(clock, options);
    link->Device().vAddValueHandler(TSimValueTable::pBuiltIn(&base));
    comm.vSetLink(link.get());
    comm.u8TimeOut = 5;
    handler.vSetCommunicator(&comm);
    handler.vSetNmsBase(&base);
    handler.vSetProgressSignal(&signal);
    handler.Resume();
  }

  /// Starts the task and waits until the worker is idle again; returns the time the task
  /// took on the clock.
  TClock::Duration Run(int state) {
    const TClock::TimePoint start = clock.tpNow();
    handler.vSetState(state);
    std::uint64_t seen = 0;
    while (handler.i32GetState() != vlsIDLE) {
      signal.bWaitForChange(seen, milliseconds(100));
      CheckSynchronize();
    }
    return clock.tpNow() - start;
  }

  /// The value's bytes when it is valid; "-" when it is not.
  String ValueOf(const char* id) {
    auto lock = handler.LockValues();
    const TNmsValue* value = handler.pGetValueList()->pFind(id);
    if (!value) return "?";
    return value->bGetValid() ? value->vstrGetValue().strGetString() : String("-");
  }
  /// Reads the values of `ids` one by one (GetValues by id list).
  TClock::Duration ReadById(std::initializer_list<const char*> ids) {
    TStringList list;
    for (const char* id : ids) list.Add(id);
    handler.vSetIdSelectionList(list);
    handler.bUseIdList = true;
    return Run(vlsGET_VALUES);
  }
  std::size_t Count() {
    auto lock = handler.LockValues();
    return handler.pGetValueList()->u32GetCount();
  }

  TManualClock clock;
  std::unique_ptr<FakeNmsLink> link;
  TVelorNmsCommunicator comm{clock};
  TVelorNmsBase base;
  TNmsProgressSignal signal;
  TVelorNmsValueListHandler handler;  // last: stopped before everything it uses
};

TEST_F(ValueListLinkTest, ReadsTheIdListAndTheValuesAtOnce) {
  EXPECT_EQ(Run(vlsGET_ID_LIST), TClock::Duration::zero());
  EXPECT_EQ(Count(), 9u);
  EXPECT_EQ(ReadById({"2.1", "2.2", "2.6", "3.2"}), TClock::Duration::zero());
  EXPECT_EQ(ValueOf("2.1"), String("\x00\x05", 2));
  EXPECT_EQ(ValueOf("2.2"), "VELOR-SIM");
  EXPECT_EQ(ValueOf("2.6"), "-");  // not readable: refused at once
}

TEST_F(ValueListLinkTest, AValueNeverAnsweredCostsItsTimeOutsAndTheRestIsRead) {
  TSimOptions options;
  options.Faults.SilentIds = {kStationName};
  vSetDevice(options);
  comm.u32RetryCount = 1;
  ASSERT_EQ(Run(vlsGET_ID_LIST), TClock::Duration::zero());
  EXPECT_EQ(ReadById({"2.1", "2.2", "2.3"}), seconds(5) * 2);
  EXPECT_EQ(ValueOf("2.2"), "-");
  EXPECT_EQ(ValueOf("2.1"), String("\x00\x05", 2));
  EXPECT_EQ(ValueOf("2.3"), String("\x1E", 1));
  EXPECT_EQ(comm.tdGetLastWaitEnd(), TdLinkWait::lwANSWER);  // the reads after it were answered
}

TEST_F(ValueListLinkTest, ASilentDeviceEndsTheIdReadAfterItsTimeOut) {
  TSimOptions options;
  options.Faults.SilentIds = {kNmsIdListFirst};
  vSetDevice(options);
  EXPECT_EQ(Run(vlsGET_ID_LIST), seconds(5));
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoNO_ANSWER);
  EXPECT_EQ(comm.tdGetLastWaitEnd(), TdLinkWait::lwTIME_OUT);
}

// The device sends its values unprompted; the worker gathers them until it has one per
// value or a second passes without a new one, then lets stragglers settle for 100 ms.
TEST_F(ValueListLinkTest, AllValuesWaitForStragglersOnTheClock) {
  ASSERT_EQ(Run(vlsGET_ID_LIST), TClock::Duration::zero());
  // The table sends 8 of its 9 values (one is not readable): the gathering waits out its
  // second.
  EXPECT_EQ(Run(vlsGET_ALL_VALUES), milliseconds(1000 + 100));
  EXPECT_EQ(ValueOf("2.2"), "VELOR-SIM");
  EXPECT_EQ(ValueOf("2.6"), "-");
}

}  // namespace
