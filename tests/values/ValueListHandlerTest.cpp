// The value list worker on the in-process link and a manual clock, against a scripted
// device: time-outs pass the moment nothing more can come, so a silent device costs no
// real time.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/TClock.h"
#include "base/TThread.h"
#include "base/VelorBase.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsValueListHandler.h"
#include "support/FakeNmsLink.h"
#include "values/FakeValueDevice.h"
#include "values/ValuesTestSupport.h"

namespace {

constexpr Uint16 kChannel = 0x2001;  // 2.1
constexpr Uint16 kName = 0x2002;     // 2.2
constexpr Uint16 kSerial = 0x2003;   // 2.3
constexpr Uint16 kRoutes = 0x2004;   // 2.4
constexpr Uint16 kBig = 0x2005;      // 2.5
constexpr Uint16 kUnknown = 0x3007;  // 3.7, no definition

/// While it lives, a call a worker queues for the owner's thread wakes the owner's waits on
/// `signal` at once, as a host's event loop is woken, instead of at the end of a wait's turn.
class TWakeOnSynchronize {
public:
  explicit TWakeOnSynchronize(TNmsProgressSignal& signal) {
    SetSynchronizeWakeUp([&signal] { signal.vNotify(); });
  }
  ~TWakeOnSynchronize() { SetSynchronizeWakeUp({}); }
  TWakeOnSynchronize(const TWakeOnSynchronize&) = delete;
  TWakeOnSynchronize& operator=(const TWakeOnSynchronize&) = delete;
};

class ValueListHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    link.vSetScript([this](const String& request) { return fake.Answer(request); });
    Define("2.1", "Channel", "UINT16", true, true);
    Define("2.2", "Name", "STRING", true, true);
    Define("2.3", "Serial", "UINT32", true, false);
    Define("2.4", "Routes", "ARRAY", true, true);
    Define("2.5", "Big", "IP_ADDR_ARRAY", true, true);
    base.pGetErrorList()->strAdd(new TVelorNmsError("Not writable", "5"));
    {
      std::lock_guard lock(fake.mutex);
      fake.values = {
          {kChannel, Bytes({0x00, 0x03})}, {kName, "modem"}, {kSerial, Bytes({0, 0, 0x30, 0x39})}, {kUnknown, "?"}};
      fake.arrays[kRoutes] = {"r0", "r1", "r2"};
      for (int i = 0; i < 200; ++i) fake.arrays[kBig].push_back(String(1, static_cast<char>(i)));
    }
    fake.vSetIds({kChannel, kName, kSerial, kRoutes, kBig, kUnknown});

    comm.vSetLink(&link);
    comm.u8TimeOut = 1;
    handler.vSetCommunicator(&comm);
    handler.vSetNmsBase(&base);
    handler.vSetProgressSignal(&signal);
    handler.vSetOnIdListReady([this](Uint32 n) { Note("ids", n); });
    handler.vSetOnValuesUpdated([this](Uint32 n) { Note("updated", n); });
    handler.vSetOnValuesSet([this](Uint32 n) { Note("set", n); });
    handler.vSetOnValuesReset([this](Uint32 n) { Note("reset", n); });
    handler.Resume();
  }

  void Define(const char* id, const char* description, const char* type, bool readable, bool writable) {
    DefineValue(base, id, description, type, readable, writable);
  }

  void Note(const char* what, Uint32 count) {
    std::lock_guard lock(events_mutex);
    events.push_back(String(what) + "=" + IntToStr(count) +
                     (std::this_thread::get_id() == test_thread ? "" : " (worker)"));
  }
  std::vector<String> Events() {
    std::lock_guard lock(events_mutex);
    return events;
  }

  /// Starts the task and waits (draining notifications on this, the owner's thread) until
  /// the worker is idle again.
  bool Run(int state) {
    handler.vSetState(state);
    return WaitIdle();
  }
  /// Waits until the worker is idle.
  bool WaitIdle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::uint64_t seen = 0;
    while (handler.i32GetState() != vlsIDLE) {
      if (std::chrono::steady_clock::now() > end) return false;
      signal.bWaitForChange(seen, std::chrono::milliseconds(50));
      CheckSynchronize();
    }
    return true;
  }

  /// A whole read as a backup makes it: everything at once, then the long array by id.
  bool ReadWhole() {
    if (!Run(vlsGET_ALL_VALUES)) return false;
    TStringList ids;
    ids.Add("2.5");
    handler.vSetIdSelectionList(ids);
    handler.bUseIdList = true;
    const bool b_done = Run(vlsGET_VALUES);
    handler.bUseIdList = false;
    return b_done;
  }

  TNmsValue* Value(const char* id) {
    auto lock = handler.LockValues();
    return handler.pGetValueList()->pFind(id);
  }
  /// Sets the worker idle from its own thread when it sends its `number`th request (1 the
  /// first), before that request is answered: the host stops a task in the middle of an
  /// exchange.
  void vSetIdleAtRequest(std::size_t number) {
    link.vSetHook([this, number](std::size_t sent, const String&) {
      if (sent == number) handler.vSetIdle();
    });
  }

  /// SETVAL requests the device got for `id`, as their value bytes.
  std::vector<String> Writes(Uint16 id) {
    std::vector<String> writes;
    for (const String& request : link.Requests())
      if (request.size() >= 12 && static_cast<Uint8>(request[8]) == 0x45 && FakeValueDevice::Id(request, 10) == id)
        writes.push_back(request.substr(12));
    return writes;
  }

  FakeValueDevice fake;
  TManualClock clock;
  FakeNmsLink link{clock};
  TVelorNmsCommunicator comm{clock};
  TVelorNmsBase base;
  TNmsProgressSignal signal;
  std::mutex events_mutex;
  std::vector<String> events;
  std::thread::id test_thread = std::this_thread::get_id();
  TWakeOnSynchronize wake{signal};    // told to stop waking only once the worker has stopped
  TVelorNmsValueListHandler handler;  // last: stopped before everything it uses
};

TEST_F(ValueListHandlerTest, IdListChunksBuildTheValueList) {
  {
    std::lock_guard lock(fake.mutex);
    fake.idChunks = {Bytes({0x1C, 0x13, 0x00, 0x00, 0x1C, 0x14, 0x05})};  // a gap and an odd last byte
  }
  auto* send_all = new TVelorNmsValue("1.3091");
  send_all->vSetDescription("Send all");
  send_all->vSetWritable(true);
  base.pGetValueList()->strAdd(send_all, "1.3091");

  ASSERT_TRUE(Run(vlsGET_ID_LIST));
  EXPECT_EQ(handler.u32IdCount.load(), 2u);
  EXPECT_EQ(handler.i32Percent.load(), 6);
  EXPECT_EQ(handler.u32GetProgress(), 0u);  // idle
  {
    auto lock = handler.LockValues();
    ASSERT_EQ(handler.pGetValueList()->u32GetCount(), 2u);
    const TNmsValue* known = handler.pGetValueList()->pGetData(0);
    EXPECT_EQ(known->strGetNmsId(), "1.3091");
    EXPECT_EQ(known->strGetDescription(), "Send all");
    EXPECT_TRUE(known->bGetWritable());
    const TNmsValue* unknown = handler.pGetValueList()->pFind("1.3092");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->strGetDescription(), "Unsupported NMS ID");
    EXPECT_FALSE(unknown->bGetReadable() || unknown->bGetWritable());
  }
  EXPECT_EQ(Events(), (std::vector<String>{"ids=2"}));

  const auto log = handler.GetTaskLog().Lines();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], String(80, '='));
  EXPECT_EQ(log[1], "TASK START: GetIDList");
  EXPECT_EQ(log[2], String(80, '-'));
  EXPECT_EQ(log[log.size() - 3], String(80, '-'));
  EXPECT_EQ(log[log.size() - 2], "TASK END: GetIDList");
  EXPECT_EQ(log.back(), String(80, '='));
  EXPECT_GT(log.size(), 6u);  // the exchange log in between
}

TEST_F(ValueListHandlerTest, EmptyIdListEndsAllValuesInIdle) {
  {
    std::lock_guard lock(fake.mutex);
    fake.idChunks = {Bytes({0x00, 0x00, 0x1C, 0x13})};
  }
  ASSERT_TRUE(Run(vlsGET_ALL_VALUES));
  EXPECT_EQ(handler.pGetValueList()->u32GetCount(), 0u);
  EXPECT_EQ(handler.i32GetNextState(), 0);
  EXPECT_EQ(link.Requests().size(), 1u);  // only 0.3: no "send all values"
}

TEST_F(ValueListHandlerTest, SilentDeviceStopsTheIdReadWithItsMessage) {
  MessageSink sink;
  {
    std::lock_guard lock(fake.mutex);
    fake.silent = true;
  }
  ASSERT_TRUE(Run(vlsGET_ID_LIST));
  EXPECT_EQ(sink.Messages(), (std::vector<String>{"No response from NMS device!"}));
  EXPECT_FALSE(comm.bNoResponse.load());
  EXPECT_EQ(comm.strGetLastError(), "");
  EXPECT_EQ(handler.pGetValueList()->u32GetCount(), 0u);
}

TEST_F(ValueListHandlerTest, AllValuesWithShortAndLongArrays) {
  ASSERT_TRUE(Run(vlsGET_ALL_VALUES));
  EXPECT_EQ(Events(), (std::vector<String>{"ids=6", "updated=6"}));
  {
    auto lock = handler.LockValues();
    for (const char* id : {"2.1", "2.2", "2.3", "2.4", "2.5", "3.7"}) {
      const TNmsValue* value = handler.pGetValueList()->pFind(id);
      ASSERT_NE(value, nullptr) << id;
      EXPECT_TRUE(value->bGetValid()) << id;
      EXPECT_FALSE(value->bGetChanged()) << id;
      EXPECT_EQ(value->vstrGetValue(), value->vstrGetDeviceValue()) << id;
    }
    EXPECT_EQ(handler.pGetValueList()->pFind("2.2")->vstrGetValue().strGetString(), "modem");
    const TNmsValue* routes = handler.pGetValueList()->pFind("2.4");
    ASSERT_EQ(routes->u32GetArrayItemCount(), 3u);
    EXPECT_EQ(routes->pGetArrayItem(2)->vstrGetData().strGetString(), "r2");
    EXPECT_EQ(routes->vstrGetValue().strGetString(), Bytes({0, 3}));
    const TNmsValue* big = handler.pGetValueList()->pFind("2.5");
    EXPECT_EQ(big->vstrGetValue().strGetString(), Bytes({0, 200}));
    EXPECT_EQ(big->u32GetArrayItemCount(), 0u);
    EXPECT_FALSE(big->bArrayItemsKnown());
  }
  // Three element reads for the short array; the long one is not touched (a reset would
  // empty it on the device).
  EXPECT_EQ(Writes(kRoutes), (std::vector<String>{Bytes({3, 0, 0}), Bytes({3, 0, 1}), Bytes({3, 0, 2})}));
  EXPECT_TRUE(Writes(kBig).empty());
  EXPECT_EQ(handler.i32Percent.load(), 100);
  EXPECT_EQ(handler.strGetIncompleteReason(), "the elements of 1 array were not read");

  // Read by id, the long array's elements come one by one, with the progress moving.
  std::set<int> percents;
  TStringList ids;
  ids.Add("2.5");
  handler.vSetIdSelectionList(ids);
  handler.bUseIdList = true;
  // Sampled on the worker's thread as each request goes out, so that an instant device still
  // shows every step; read here once the worker is idle.
  link.vSetHook([&](std::size_t, const String&) { percents.insert(handler.i32Percent.load()); });
  ASSERT_TRUE(Run(vlsGET_VALUES));
  link.vSetHook(nullptr);
  EXPECT_GT(percents.size(), 10u);
  EXPECT_EQ(Writes(kBig).size(), 200u);
  EXPECT_EQ(Writes(kBig).back(), Bytes({3, 0, 199}));
  EXPECT_TRUE(Value("2.5")->bArrayItemsKnown());
  EXPECT_EQ(Value("2.5")->pGetArrayItem(199)->vstrGetData().strGetString(), Bytes({199}));
  EXPECT_EQ(handler.strGetIncompleteReason(), "");
  std::lock_guard lock(fake.mutex);
  EXPECT_EQ(fake.arrays[kBig].size(), 200u);
  EXPECT_EQ(fake.resets[kBig], 0);
}

TEST_F(ValueListHandlerTest, SetValuesWritesWhatItsOptionsSay) {
  ASSERT_TRUE(Run(vlsGET_ALL_VALUES));
  {
    auto lock = handler.LockValues();
    handler.pGetValueList()->pFind("2.1")->vSetValueStr("7");
    handler.pGetValueList()->pFind("2.4")->pGetArrayItem(1)->vSetData(TValueString("R1"));
  }
  // No option: every writable value; the long array's elements were never read, so it is
  // refused instead of being emptied on the device.
  ASSERT_TRUE(Run(vlsSET_VALUES));
  EXPECT_EQ(Writes(kChannel), (std::vector<String>{Bytes({0, 7})}));
  EXPECT_EQ(Writes(kName), (std::vector<String>{"modem"}));
  EXPECT_TRUE(Writes(kSerial).empty());
  EXPECT_EQ(Writes(kRoutes).size(), 3u + 1u + 3u);  // three reads, then the reset and three elements
  EXPECT_EQ(Writes(kRoutes)[3], Bytes({6}));
  EXPECT_EQ(Writes(kRoutes)[5], "\x02R1");
  EXPECT_TRUE(Writes(kBig).empty());
  EXPECT_EQ(handler.u16FailCount.load(), 1);
  EXPECT_EQ(handler.GetSetErrorList().Lines(),
            (std::vector<String>{"Big (2.5): 'Array elements are not known, array not written'"}));
  {
    std::lock_guard lock(fake.mutex);
    EXPECT_EQ(fake.values[kChannel], Bytes({0, 7}));
    EXPECT_EQ(fake.arrays[kRoutes], (std::vector<String>{"r0", "R1", "r2"}));
    EXPECT_EQ(fake.arrays[kBig].size(), 200u);  // neither read nor written
  }
  EXPECT_FALSE(Value("2.1")->bGetChanged());
  EXPECT_EQ(Value("2.1")->vstrGetDeviceValue().strGetString(), Bytes({0, 7}));

  // Changed only: just the changed writable value; the option and the selection are
  // cleared afterwards.
  {
    auto lock = handler.LockValues();
    handler.pGetValueList()->pFind("2.1")->vSetValueStr("9");
  }
  TStringList stale;
  stale.Add("2.2");
  handler.vSetIdSelectionList(stale);
  handler.bChangedOnly = true;
  ASSERT_TRUE(Run(vlsSET_VALUES));
  EXPECT_EQ(Writes(kChannel).size(), 2u);
  EXPECT_EQ(Writes(kName).size(), 1u);
  EXPECT_FALSE(handler.bChangedOnly.load());
  EXPECT_EQ(handler.GetIdSelectionList().Count(), 0u);
  EXPECT_EQ(handler.u16FailCount.load(), 0);
  EXPECT_EQ(Events().back(), "set=0");
}

TEST_F(ValueListHandlerTest, SetErrorLinesExplainEachFailure) {
  ASSERT_TRUE(Run(vlsGET_ALL_VALUES));
  {
    std::lock_guard lock(fake.mutex);
    fake.twist[kChannel] = Bytes({0, 5});
    fake.refuse[kName] = 5;
    fake.mute[kSerial] = true;
    fake.itemTwist[kRoutes] = "xx";
  }
  {
    auto lock = handler.LockValues();
    handler.pGetValueList()->pFind("2.1")->vSetValueStr("4");
    handler.pGetValueList()->pFind("2.3")->vSetWritable(true);
  }
  TStringList ids;
  for (const char* id : {"2.1", "9.9", "2.2", "2.3", "2.4"}) ids.Add(id);
  handler.vSetIdSelectionList(ids);
  handler.bUseIdList = true;
  ASSERT_TRUE(Run(vlsSET_VALUES));
  EXPECT_EQ(handler.GetSetErrorList().Lines(),
            (std::vector<String>{
                "Channel (2.1): 'Returned value [\\00\\05] is not equal to set value [\\00\\04]'",
                "Name (2.2): 'Not writable'",
                "Serial (2.3): 'no answer from the device'",
                "Routes (2.4): 'Returned value array[1] [\\78\\78] is not equal to set value [\\72\\31]'",
            }));
  // An element stored as something else fails its value, though the count matched.
  EXPECT_EQ(handler.u16FailCount.load(), 4);
  EXPECT_EQ(Value("2.4")->pGetArrayItem(1)->vstrGetData().strGetString(), "xx");
  EXPECT_TRUE(Value("2.1")->bGetChanged());
  EXPECT_EQ(handler.strGetActionText(), "[Setting value 'Routes']");
  EXPECT_EQ(handler.GetWrittenList().Count(), 0u);
  EXPECT_EQ(handler.GetIncompleteArrays().Count(), 0u);  // every element is there

  // An element the device does not take leaves the array short: failed, and named.
  {
    std::lock_guard lock(fake.mutex);
    fake.itemTwist.clear();
    fake.refuseItem[kRoutes] = 1;
  }
  TStringList routes;
  routes.Add("2.4");
  handler.vSetIdSelectionList(routes);
  ASSERT_TRUE(Run(vlsSET_VALUES));
  EXPECT_EQ(handler.GetSetErrorList().Lines(),
            (std::vector<String>{
                "Routes (2.4): 'element 1: Not writable; the array on the device is incomplete (1 of 3 elements)'"}));
  EXPECT_EQ(handler.GetIncompleteArrays().Lines(), (std::vector<String>{"2.4 (Routes, 1 of 3 elements)"}));
  EXPECT_EQ(handler.u16FailCount.load(), 1);
  EXPECT_EQ(handler.GetWrittenList().Count(), 0u);
}

// Whole or refused is about reads: a list no read made (filled by the host, loaded from a
// value file) saves as it is, with its arrays' elements, whatever the last read left.
TEST_F(ValueListHandlerTest, AListNoReadMadeIsSavedWithItsElements) {
  {
    std::lock_guard lock(fake.mutex);
    fake.idChunks.push_back(Bytes({0x30, 0x01}));
    fake.silentReads[4] = true;
  }
  ASSERT_TRUE(Run(vlsGET_ALL_VALUES));
  ASSERT_EQ(handler.strGetIncompleteReason(), "the id list was cut short");
  {
    auto lock = handler.LockValues();
    TNmsValueList* list = handler.pGetValueList();
    list->vClear();
    auto* channel = new TNmsValue(*base.pGetValueList()->pFind("2.1"));
    channel->vSetValueStr("7");
    list->strAdd(channel, "2.1");
    list->strAdd(new TNmsValue(*base.pGetValueList()->pFind("2.2")), "2.2");  // never given a value
    auto* routes = new TNmsValue(*base.pGetValueList()->pFind("2.4"));
    routes->vAddArrayItem(TValueString("a"));
    routes->vAddArrayItem(TValueString("b"));
    list->strAdd(routes, "2.4");
  }
  EXPECT_EQ(handler.strGetIncompleteReason(), "");
  TempDir dir;
  handler.vSetValueFileName(dir.File("host.xml"));
  ASSERT_TRUE(Run(vlsSAVE_VALUES));
  EXPECT_EQ(handler.strGetLastFileError(), "");
  const String saved = ReadFileBytes(dir.File("host.xml"));
  EXPECT_NE(saved.find("<ITEM>\\61</ITEM>"), String::npos) << saved;
  EXPECT_NE(saved.find("<NMS_ID>2.2</NMS_ID>"), String::npos) << saved;

  // Loaded back, it saves again as it is.
  ASSERT_TRUE(Run(vlsLOAD_VALUES));
  handler.vSetValueFileName(dir.File("again.xml"));
  ASSERT_TRUE(Run(vlsSAVE_VALUES));
  EXPECT_EQ(handler.strGetLastFileError(), "");
  EXPECT_TRUE(FileExists(dir.File("again.xml")));
}

TEST_F(ValueListHandlerTest, ReadsByIdListAndBySelection) {
  ASSERT_TRUE(Run(vlsGET_ID_LIST));
  TStringList ids;
  ids.Add("2.4");
  ids.Add("8.8");  // no such value: skipped
  handler.vSetIdSelectionList(ids);
  handler.bUseIdList = true;
  ASSERT_TRUE(Run(vlsGET_VALUES));
  EXPECT_TRUE(Value("2.4")->bGetValid());
  EXPECT_EQ(Value("2.4")->u32GetArrayItemCount(), 3u);
  EXPECT_EQ(Value("2.4")->pGetArrayItem(0)->vstrGetData().strGetString(), "r0");
  EXPECT_FALSE(Value("2.1")->bGetValid());

  handler.bUseIdList = false;
  {
    auto lock = handler.LockValues();
    handler.pGetValueList()->pFind("2.3")->vSetSelected(true);
  }
  handler.bSelectedOnly = true;
  ASSERT_TRUE(Run(vlsGET_VALUES));
  EXPECT_TRUE(Value("2.3")->bGetValid());
  EXPECT_FALSE(Value("2.2")->bGetValid());
  EXPECT_FALSE(handler.bSelectedOnly.load());

  // Reset selections, then give a changed value its device value back.
  ASSERT_TRUE(Run(vlsRESET_SELECTIONS));
  EXPECT_FALSE(Value("2.3")->bGetSelected());
  {
    auto lock = handler.LockValues();
    handler.pGetValueList()->pFind("2.3")->vSetValueStr("1");
  }
  ASSERT_TRUE(Value("2.3")->bGetChanged());
  ASSERT_TRUE(Run(vlsRESET_VALUES));
  EXPECT_FALSE(Value("2.3")->bGetChanged());
  EXPECT_EQ(Value("2.3")->vstrGetValue().strGetString(), Bytes({0, 0, 0x30, 0x39}));
  EXPECT_EQ(Events().back(), "reset=6");
}

TEST_F(ValueListHandlerTest, ValueFileSavedAndLoaded) {
  TempDir dir;
  ASSERT_TRUE(ReadWhole());
  handler.vSetValueFileName(dir.File("values.xml"));
  ASSERT_TRUE(Run(vlsSAVE_VALUES));
  ASSERT_EQ(handler.strGetLastFileError(), "");
  const String text = ReadFileBytes(dir.File("values.xml"));
  EXPECT_NE(text.find("\t<NMS_VALUE_COUNT>6</NMS_VALUE_COUNT>\r\n"), String::npos);
  EXPECT_NE(text.find("\t\t<!-- Routes: 3 elements -->\r\n\t\t<NMS_ID>2.4</NMS_ID>\r\n\t\t<VALUE>\\00\\03</VALUE>\r\n"
                      "\t\t<ARRAY_ITEMS>\r\n\t\t\t<ITEM>\\72\\30</ITEM>\r\n"),
            String::npos);

  ASSERT_TRUE(Run(vlsLOAD_VALUES));
  // 3.7 has no definition: six elements, five values; the notification came on the worker.
  EXPECT_EQ(Events().back(), "updated=6 (worker)");
  auto lock = handler.LockValues();
  ASSERT_EQ(handler.pGetValueList()->u32GetCount(), 5u);
  const TNmsValue* name = handler.pGetValueList()->pFind("2.2");
  EXPECT_EQ(name->vstrGetValue().strGetString(), "modem");
  EXPECT_TRUE(name->bGetValid());
  EXPECT_FALSE(name->bGetChanged());
  const TNmsValue* big = handler.pGetValueList()->pFind("2.5");
  EXPECT_TRUE(big->bArrayItemsKnown());
  ASSERT_EQ(big->u32GetArrayItemCount(), 200u);
  EXPECT_EQ(big->pGetArrayItem(7)->vstrGetData().strGetString(), Bytes({7}));
}

TEST_F(ValueListHandlerTest, ValueFileErrorsEndTheTaskWithALogLine) {
  TempDir dir;
  ASSERT_TRUE(ReadWhole());
  const String missing_folder = dir.File("no/such/folder/values.xml");
  handler.vSetValueFileName(missing_folder);
  ASSERT_TRUE(Run(vlsSAVE_VALUES));
  EXPECT_EQ(
      handler.GetTaskLog().Lines().back().rfind("ERROR: Value file '" + missing_folder + "' not saved: Cannot ", 0),
      0u);
  EXPECT_EQ(handler.strGetLastFileError(), handler.GetTaskLog().Lines().back());

  // A failed save leaves an existing file as it was.
  const String existing = dir.File("kept.xml");
  WriteFileBytes(existing, "old");
  handler.vSetValueFileName(existing + "/x");
  ASSERT_TRUE(Run(vlsSAVE_VALUES));
  EXPECT_EQ(ReadFileBytes(existing), "old");

  handler.vSetValueFileName(dir.File("absent.xml"));
  const auto events_before = Events().size();
  ASSERT_TRUE(Run(vlsLOAD_VALUES));
  EXPECT_EQ(
      handler.GetTaskLog().Lines().back().rfind("ERROR: Value file '" + dir.File("absent.xml") + "' not loaded: ", 0),
      0u);
  EXPECT_EQ(handler.pGetValueList()->u32GetCount(), 0u);
  EXPECT_EQ(Events().size(), events_before);

  // The worker is idle and takes the next task.
  ASSERT_TRUE(ReadWhole());
  EXPECT_EQ(handler.pGetValueList()->u32GetCount(), 6u);
  handler.vSetValueFileName(dir.File("good.xml"));
  ASSERT_TRUE(Run(vlsSAVE_VALUES));
  EXPECT_EQ(handler.strGetLastFileError(), "");
}

// A backup is whole or it is not written: every way a read can fall short leaves the named
// file as it was; the same list may still be written under another name when asked for.
TEST_F(ValueListHandlerTest, IncompleteReadIsNeverSavedOverAFile) {
  struct Case {
    const char* name;
    std::function<void(FakeValueDevice&)> fault;
    bool interrupt;
    const char* reason;
  } cases[] = {
      {"whole", [](FakeValueDevice&) {}, false, ""},
      {"id list cut short",
       [](FakeValueDevice& f) {
         f.idChunks.push_back(Bytes({0x30, 0x01}));
         f.silentReads[4] = true;
       },
       false, "the id list was cut short"},
      {"a value silent", [](FakeValueDevice& f) { f.silentReads[kName] = true; }, false,
       "1 readable value was not read"},
      {"an element read fails", [](FakeValueDevice& f) { f.silentItems[kBig] = 150; }, false,
       "the elements of 1 array were not read"},
      {"interrupted", [](FakeValueDevice& f) { f.silentItems[kBig] = 5; }, true, "the read was interrupted"},
  };
  TempDir dir;
  const String backup = dir.File("backup.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(backup, "last week's backup");
    fake.vSetIds({kChannel, kName, kSerial, kRoutes, kBig, kUnknown});
    {
      std::lock_guard lock(fake.mutex);
      fake.silentReads.clear();
      fake.silentItems.clear();
      c.fault(fake);
    }
    if (c.interrupt) {
      ASSERT_TRUE(Run(vlsGET_ALL_VALUES));
      const std::size_t before = link.Requests().size();
      TStringList ids;
      ids.Add("2.5");
      handler.vSetIdSelectionList(ids);
      handler.bUseIdList = true;
      const std::size_t events = Events().size();
      vSetIdleAtRequest(before + 7);  // the count and elements 0..5, the last unanswered
      handler.vSetState(vlsGET_VALUES);
      // Idle at once; the task itself ends when its exchange does, with its notification.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      std::uint64_t seen = 0;
      while (Events().size() == events && std::chrono::steady_clock::now() < end) {
        signal.bWaitForChange(seen, std::chrono::milliseconds(50));
        CheckSynchronize();
      }
      link.vSetHook(nullptr);
    } else {
      ASSERT_TRUE(ReadWhole());
    }
    EXPECT_EQ(handler.strGetIncompleteReason(), c.reason);
    handler.vSetValueFileName(backup);
    ASSERT_TRUE(Run(vlsSAVE_VALUES));
    if (*c.reason) {
      EXPECT_EQ(handler.strGetLastFileError(), "ERROR: Value file '" + backup + "' not saved: " + c.reason);
      EXPECT_EQ(ReadFileBytes(backup), "last week's backup");
      handler.vSetValueFileName(backup + ".partial");
      handler.bSaveIncomplete = true;
      ASSERT_TRUE(Run(vlsSAVE_VALUES));
      EXPECT_EQ(handler.strGetLastFileError(), "");
      EXPECT_TRUE(FileExists(backup + ".partial"));
      EXPECT_FALSE(handler.bSaveIncomplete.load());  // for that one save only
    } else {
      EXPECT_EQ(handler.strGetLastFileError(), "");
      EXPECT_NE(ReadFileBytes(backup).find("<NMS_VALUE_LIST>"), String::npos);
    }
    handler.vSetIdle();
    {
      auto lock = handler.LockValues();
      handler.pGetValueList()->vClear();
    }
  }
  // No read ever sent the reset.
  std::lock_guard lock(fake.mutex);
  EXPECT_EQ(fake.resets[kBig] + fake.resets[kRoutes], 0);
}

TEST_F(ValueListHandlerTest, SilentDeviceStopsAfterAFewTimeOutsInARow) {
  ASSERT_TRUE(Run(vlsGET_ID_LIST));
  {
    std::lock_guard lock(fake.mutex);
    fake.silent = true;
  }
  TStringList ids;
  for (const char* id : {"2.1", "2.2", "2.3", "2.4", "2.5", "3.7"}) ids.Add(id);
  handler.vSetIdSelectionList(ids);
  handler.bUseIdList = true;
  const std::size_t before = link.Requests().size();
  ASSERT_TRUE(Run(vlsGET_VALUES));
  EXPECT_TRUE(handler.bNoAnswer.load());
  EXPECT_EQ(link.Requests().size() - before, kNmsNoAnswerLimit);

  // A write that gets no answer says so, not an error-code text, and ends the same way.
  {
    auto lock = handler.LockValues();
    handler.pGetValueList()->pFind("2.1")->vSetValueStr("9");
  }
  handler.vSetIdSelectionList(ids);
  ASSERT_TRUE(Run(vlsSET_VALUES));
  EXPECT_TRUE(handler.bNoAnswer.load());
  EXPECT_EQ(handler.GetSetErrorList().Lines(), (std::vector<String>{"Channel (2.1): 'no answer from the device'",
                                                                    "Name (2.2): 'no answer from the device'",
                                                                    "Serial (2.3): 'no answer from the device'"}));
  EXPECT_TRUE(handler.GetWrittenList().Lines().empty());
}

TEST_F(ValueListHandlerTest, SetIdleEndsATaskAndItsFollowUp) {
  MessageSink sink;
  {
    std::lock_guard lock(fake.mutex);
    fake.silentReads[4] = true;  // 0.4 is not answered: the id read waits for its time-out
  }
  // All values: the id list first, then (as its follow-up) the values. Set idle while the id
  // list is being read: neither the rest of it nor the follow-up may run.
  vSetIdleAtRequest(2);  // 0.3 answered, 0.4 pending
  handler.vSetState(vlsGET_ALL_VALUES);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::uint64_t seen = 0;
  while (Events().empty() && std::chrono::steady_clock::now() < end) {
    signal.bWaitForChange(seen, std::chrono::milliseconds(50));
    CheckSynchronize();
  }
  ASSERT_EQ(Events(), (std::vector<String>{"ids=6"}));  // the task still reports its end
  // Then the worker leaves the task, and says so; after that nothing moves.
  while (handler.bInTask() && std::chrono::steady_clock::now() < end) {
    signal.bWaitForChange(seen, std::chrono::milliseconds(50));
    CheckSynchronize();
  }
  ASSERT_FALSE(handler.bInTask());
  signal.bWaitForChange(seen, std::chrono::milliseconds(0));
  EXPECT_FALSE(signal.bWaitForChange(seen, std::chrono::milliseconds(300)));
  EXPECT_EQ(handler.i32GetState(), vlsIDLE);
  EXPECT_EQ(handler.i32GetNextState(), 0);
  EXPECT_TRUE(Writes(0x1C13).empty());
  EXPECT_EQ(link.Requests().size(), 2u);
}

TEST_F(ValueListHandlerTest, DeviceTasksWaitForTheConnection) {
  link.vSetConnected(false);
  handler.vSetState(vlsGET_ID_LIST);
  std::uint64_t seen = 0;
  signal.bWaitForChange(seen, std::chrono::milliseconds(0));
  signal.bWaitForChange(seen, std::chrono::milliseconds(200));
  EXPECT_EQ(handler.i32GetState(), vlsGET_ID_LIST);
  EXPECT_TRUE(link.Requests().empty());
  link.vSetConnected(true);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(handler.pGetValueList()->u32GetCount(), 6u);
}

}  // namespace
