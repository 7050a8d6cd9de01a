// Transfers driven by a small client: the simulator in-process and the executable itself.
#include <map>
#include <sstream>

#include "SimTestSupport.h"

using namespace simtest;

namespace {

String CrcHex(const String& data) { return IntToHex(NmsCrc16(data.data(), data.size()), 4); }

class SimTransferByDestination : public SimFixture, public ::testing::WithParamInterface<Uint16> {};

TEST_P(SimTransferByDestination, StoresTheFileAndReportsTheVerdict) {
  Start();
  TTransferPlan plan;
  plan.strData = strTestData(1000);
  plan.u16BlockSize = 300;
  plan.u16Dest = GetParam();
  const TTransferOutcome out = RunTransfer(client, plan);

  EXPECT_EQ(out.strFailure, "");
  EXPECT_TRUE(out.MissingLists.empty());
  EXPECT_EQ(out.vstrFinalizeValue, TValueString(static_cast<Uint8>(0x01)));
  EXPECT_EQ(StoredFile("FW.BIN"), plan.strData);
  const auto verdicts = sim->vGetVerdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].bStored);
  EXPECT_EQ(verdicts[0].strLine, "STORED " + dir / "store/FW.BIN" + " 1000 bytes CRC " + CrcHex(plan.strData));
  EXPECT_EQ(sim->vGetStoredFiles(), std::vector<String>{dir / "store/FW.BIN"});
  const TSimCounters c = sim->Counters();
  EXPECT_EQ(c.u64BlocksReceived, 4u);
  EXPECT_EQ(c.u64Requests, 4u + 4u + 1u + 1u);  // announcement, blocks, missing query, finalise
  EXPECT_EQ(c.u64TransfersStored, 1u);
}

// The local modem, a remote modem, and the local address with a sub-unit (which makes the
// request remote as well).
INSTANTIATE_TEST_SUITE_P(Destinations, SimTransferByDestination, ::testing::Values(0x0000, 0x0005, 0x3000));

// --timing: one line before the verdict about the first run of blocks only (a re-sent block
// comes after the missing-block query and is not counted), its bytes as they went over the
// line, and its moments in order.
TEST_F(SimFixture, TimingLineDescribesTheFirstRunOfBlocks) {
  TSimOptions options = Options();
  options.bTiming = true;
  std::vector<String> lines;
  sim = std::make_unique<TNmsDeviceSimulator>(options);
  sim->vSetLineSink([&lines](const String& line) { lines.push_back(line); });
  sim->vStart();
  ASSERT_TRUE(client.bOpen(sim->strGetLinkPath())) << client.strError;
  TTransferPlan plan;
  plan.strData = strTestData(1000);
  plan.u16BlockSize = 300;
  plan.SkipBlocks = {2};
  const TTransferOutcome out = RunTransfer(client, plan);
  EXPECT_EQ(out.strFailure, "");
  sim->vStop();

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("STORED ", 0), 0u);
  std::map<String, double> v;
  std::istringstream words(lines[0]);
  String word;
  words >> word;
  EXPECT_EQ(word, "TIMING");
  while (words >> word) v[word.substr(0, word.find('='))] = std::stod(word.substr(word.find('=') + 1));
  EXPECT_EQ(v["blocks"], 3);
  // Requests of 21 + data bytes (300, 300, 100), one 16-byte acknowledgement each.
  EXPECT_EQ(v["block_bytes"], 321 + 321 + 121 + 3 * 16);
  EXPECT_LE(v["first_frame_ns"], v["block_start_ns"]);
  EXPECT_LT(v["block_start_ns"], v["block_end_ns"]);
  EXPECT_LT(v["block_end_ns"], v["finalize_ns"]);
  EXPECT_GT(v["cycle_p50_us"], 0);
  EXPECT_GT(v["turnaround_p50_us"], 0);
}

struct TVerdictCase {
  const char* label;
  String strName;
  std::size_t uSize;
  std::function<void(TTransferPlan&)> tweak;
  bool bStored;
  String strReason;
};
// Rows register by their label, not by their bytes (which differ in every build).
void PrintTo(const TVerdictCase& row, std::ostream* os) { *os << row.label; }

class SimFinalize : public SimFixture, public ::testing::WithParamInterface<TVerdictCase> {};

TEST_P(SimFinalize, ChecksTheFileBeforeStoringIt) {
  const TVerdictCase& tc = GetParam();
  Start();
  TTransferPlan plan;
  plan.strName = tc.strName;
  plan.strData = strTestData(tc.uSize);
  if (tc.tweak) tc.tweak(plan);
  const TTransferOutcome out = RunTransfer(client, plan);
  EXPECT_EQ(out.strFailure, "");

  const auto verdicts = sim->vGetVerdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].bStored, tc.bStored);
  EXPECT_EQ(out.vstrFinalizeValue, TValueString(static_cast<Uint8>(tc.bStored ? 0x01 : 0x00)));
  if (tc.bStored) {
    EXPECT_EQ(StoredFile(tc.strName), plan.strData);
  } else {
    EXPECT_EQ(verdicts[0].strLine, "REJECTED " + tc.strName + ": " + tc.strReason);
    // Nothing was written, neither in the store nor beside it.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "store"));
    EXPECT_FALSE(std::filesystem::exists(dir / "EVIL.BIN"));
  }
}

const Uint16 kCrc1000 = NmsCrc16(strTestData(1000).data(), 1000);

INSTANTIATE_TEST_SUITE_P(
    Verdicts, SimFinalize,
    ::testing::Values(TVerdictCase{"EmptyFile", "EMPTY.BIN", 0, nullptr, true, ""},
                      TVerdictCase{"NameWithParent", "../EVIL.BIN", 1000, nullptr, false,
                                   "file name refused (empty, or holds '/' or '..')"},
                      TVerdictCase{"NameWithFolder", "SUB/X.BIN", 1000, nullptr, false,
                                   "file name refused (empty, or holds '/' or '..')"},
                      TVerdictCase{"MissingBlockNeverResent", "FW.BIN", 1000,
                                   [](TTransferPlan& p) {
                                     p.SkipBlocks = {2};
                                     p.iCycles = 0;
                                   },
                                   false, "1 of 10 blocks missing (2)"},
                      TVerdictCase{"SizeDiffers", "FW.BIN", 1000, [](TTransferPlan& p) { p.AnnouncedSize = 999; },
                                   false, "received 1000 bytes, announced 999"},
                      TVerdictCase{"CrcDiffers", "FW.BIN", 1000,
                                   [](TTransferPlan& p) { p.AnnouncedCrc = static_cast<Uint16>(kCrc1000 ^ 0x0101); },
                                   false,
                                   "CRC " + IntToHex(kCrc1000, 4) + " differs from the announced " +
                                       IntToHex(static_cast<Uint16>(kCrc1000 ^ 0x0101), 4)}),
    [](const ::testing::TestParamInfo<TVerdictCase>& info) { return String(info.param.label); });

// ---------------------------------------------------------------------------------------
// The executable, started as its usage text shows.

struct TOnceCase {
  const char* label;
  std::vector<String> extraArgs;
  int iExitCode;
  String strVerdictStart;
  /// The client got every answer, the finalising one included.
  bool bAnswered = true;
};
// Rows register by their label, not by their bytes (which differ in every build).
void PrintTo(const TOnceCase& row, std::ostream* os) { *os << row.label; }

class SimExecutable : public ::testing::TestWithParam<TOnceCase> {};

TEST_P(SimExecutable, OnceServesOneTransferAndExitsWithItsVerdict) {
  const TOnceCase& tc = GetParam();
  TTempDir dir;
  std::vector<String> args{"--port-dir", dir / "ports", "--com", "7", "--store", dir / "store", "--once"};
  args.insert(args.end(), tc.extraArgs.begin(), tc.extraArgs.end());
  TSimProcess process;
  ASSERT_TRUE(process.bStart(args)) << SimulatorPath();
  const auto ready = process.Line();
  ASSERT_TRUE(ready.has_value());
  const String link = dir / "ports/COM7";
  ASSERT_EQ(*ready, "READY " + link);

  TSimTestClient client;
  ASSERT_TRUE(client.bOpen(link)) << client.strError;
  TTransferPlan plan;
  plan.strData = strTestData(1000);
  const TTransferOutcome out = RunTransfer(client, plan);
  // The finalising answer came before the simulator left (unless it hung up before).
  EXPECT_EQ(out.strFailure.empty(), tc.bAnswered) << out.strFailure;

  std::vector<String> rest;
  const auto code = process.ExitCode(rest);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, tc.iExitCode);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].rfind(tc.strVerdictStart, 0), 0u) << rest[0];
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  if (tc.iExitCode == 0) {
    EXPECT_EQ(ReadFileBytes(dir / "store/FW.BIN"), plan.strData);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Once, SimExecutable,
    ::testing::Values(TOnceCase{"Stored", {}, 0, "STORED "},
                      TOnceCase{
                          "BlockLostForGood", {"--lose-blocks", "1"}, 1, "REJECTED FW.BIN: 1 of 10 blocks missing (1)"},
                      TOnceCase{"HangUp", {"--hangup-after", "3"}, 1, "HANGUP ", false}),
    [](const ::testing::TestParamInfo<TOnceCase>& info) { return String(info.param.label); });

}  // namespace

// --station: each listed remote address is a device of its own (its own store, faults and
// restart), the others answer as the one device they always were. Silence is shown by order,
// not by waiting: the simulator answers in turn, so a second station's answers arriving right
// after the first one's acknowledgement mean the first sent nothing more.
class SimStations : public SimFixture {
protected:
  void SetUp() override {
    TSimOptions o = Options();
    o.Stations.push_back({42, false, {}, 0});
    o.Stations.push_back({43, true, {}, 0});
    o.Stations.push_back({44, false, {{MAX_BLOCK_SIZE, 5}}, 0});
    o.Stations.push_back({45, false, {}, 600000});
    Start(o);
  }
  /// A read of MAX_BLOCK_SIZE from `first` and then from station 42: every answer frame as
  /// it came, as (source address, command).
  std::vector<std::pair<Uint16, Uint8>> AnswersThenStation42(Uint16 first) {
    client.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), first, true, 100));
    client.tpSendPacket(strRequest(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 42, true, 101));
    std::vector<std::pair<Uint16, Uint8>> seen;
    while (seen.empty() || seen.back() != std::pair<Uint16, Uint8>{42, kNmsValue}) {
      const auto a = client.Next();
      if (!a) break;
      seen.emplace_back(a->u16SrcAddr, a->u8Command);
    }
    return seen;
  }
};

TEST_F(SimStations, EachStationKeepsItsOwnStoreAndFaults) {
  TTransferPlan plan;
  plan.strData = strTestData(500);
  plan.u16Dest = 42;
  EXPECT_EQ(RunTransfer(client, plan).strFailure, "");
  plan.u16Dest = 7;  // not listed: the one device, as always
  plan.strData = strTestData(300);
  EXPECT_EQ(RunTransfer(client, plan).strFailure, "");
  EXPECT_EQ(ReadFileBytes(dir / "store/station-42/FW.BIN"), strTestData(500));
  EXPECT_EQ(StoredFile("FW.BIN"), strTestData(300));

  const auto refused = client.Exchange(kNmsGetval, MAX_BLOCK_SIZE, TValueString(), 44);
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.back().u8Command, kNmsError);
  EXPECT_EQ(refused.back().u16ErrorCode, 5);

  using Seen = std::vector<std::pair<Uint16, Uint8>>;
  // The silent station: only the local modem's "sent on" acknowledgement.
  EXPECT_EQ(AnswersThenStation42(43), (Seen{{43, kNmsAck}, {42, kNmsAck}, {42, kNmsValue}}));

  // A station restarting after its firmware answers until the file is stored, then not.
  plan.u16Dest = 45;
  EXPECT_EQ(RunTransfer(client, plan).strFailure, "");
  EXPECT_EQ(ReadFileBytes(dir / "store/station-45/FW.BIN"), strTestData(300));
  EXPECT_EQ(AnswersThenStation42(45), (Seen{{45, kNmsAck}, {42, kNmsAck}, {42, kNmsValue}}));
}
