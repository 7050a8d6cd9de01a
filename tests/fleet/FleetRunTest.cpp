// The run of a job without devices: a scripted station runner shows how stations are taken
// (lines one after another inside, side by side across), how waves stop at the threshold,
// and how the journal lets a run resume, retry the failed ones, or start over.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "fleet/TFleetRun.h"
#include "support/TempFolder.h"

namespace {

/// Stations fail when their name is listed in `failing`; every run is counted.
class FakeRunner : public IFleetStationRunner {
public:
  // The call is recorded under the mutex, and the test fails if another call on the same port is
  // still running. It then reports progress, may fire the cancel hook, and settles the outcome:
  // cancelled wins over failing, and failing wins over done.
  TdStationOutcome tdRun(const TdFleetJob&, const TdFleetStation& station, bool, const String& logDir,
                         TFleetCancel& cancel, const TProgress& progress) override {
    {
      std::unique_lock lock(mutex);
      ++runs[station.strName];
      order.push_back(station.strName);
      const String line = station.strPort;
      // strPort is the line here. A second call for a busy port means two stations of one line ran
      // at once.
      EXPECT_EQ(busyLines.count(line), 0u) << "two stations of " << line << " at once";
      busyLines.insert(line);
      maxBusy = std::max(maxBusy, busyLines.size());
      // This wakes a "wait-for-other-line" call so it rechecks whether a second line has become
      // busy.
      changed.notify_all();
      // A station named "wait-for-other-line" holds until another line is busy too: only
      // lines that run side by side let it go on (a generous bound keeps a fault from hanging).
      if (station.strName == "wait-for-other-line")
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return busyLines.size() > 1; });
    }
    if (progress) progress({"firmware", "[Sending file blocks...]", 50, 1000});
    // vCancel runs while B is inside the runner, so the check just below already sees the cancel,
    // and B ends interrupted rather than done.
    if (station.strName == onCancel) cancelHook();
    TdStationOutcome outcome;
    outcome.strLogDir = logDir;
    if (cancel.bCancelled()) {
      outcome.tdState = TdStationState::ssINTERRUPTED;
      outcome.strReason = "interrupted";
    } else if (failing.count(station.strName)) {
      outcome.tdState = TdStationState::ssFAILED;
      outcome.strReason = "firmware: refused";
    } else {
      outcome.tdState = TdStationState::ssDONE;
    }
    // The lock is taken again only to free the line, so the port stays marked busy for the whole
    // call.
    std::lock_guard lock(mutex);
    busyLines.erase(station.strPort);
    changed.notify_all();
    return outcome;
  }

  std::set<String> failing;
  String onCancel;
  std::function<void()> cancelHook;
  // Guards runs, order, busyLines and maxBusy. Calls on different lines can run on several threads
  // at once.
  std::mutex mutex;
  std::condition_variable changed;
  std::map<String, int> runs;
  std::vector<String> order;
  std::set<String> busyLines;
  std::size_t maxBusy = 0;
};

class FleetRunTest : public ::testing::Test {
protected:
  TdFleetStation Station(const String& name, const String& port, Uint16 daddr) {
    TdFleetStation s;
    s.strName = name;
    s.strPort = port;
    s.tdTarget.u16DestinationAddress = daddr;
    return s;
  }
  // The journal belongs to the digest. Passing another digest simulates an edited job.
  TdFleetJob Job(std::vector<TdFleetStation> stations, const String& digest = "d1") {
    TdFleetJob job;
    // The journal is written next to this path, as job.json.journal.
    job.strPath = folder / "job.json";
    job.strDigest = digest;
    job.Stations = std::move(stations);
    return job;
  }
  TdFleetRunOptions Options() {
    TdFleetRunOptions o;
    // Each station's log folder is made under this root and named after the station, for example
    // logs/Pump 7.
    o.strLogRoot = folder / "logs";
    return o;
  }
  std::vector<TdStationState> States(const TFleetRun& run) {
    std::vector<TdStationState> s;
    for (const auto& o : run.Outcomes()) s.push_back(o.tdState);
    return s;
  }

  velor_test::TTempFolder folder;
  FakeRunner runner;
};

using S = TdStationState;

TEST_F(FleetRunTest, StationsOfALineFollowOneAnotherAndLinesRunSideBySide) {
  TdFleetJob job = Job({Station("Depot", "/dev/ttyUSB0", 0), Station("Pump 7", "/dev/ttyUSB0", 42),
                        Station("wait-for-other-line", "/dev/ttyUSB1", 5), Station("Mast", "/dev/ttyUSB2", 0)});
  TFleetRun run(job, Options(), &runner);
  std::vector<String> ends;
  run.vSetEventSink([&](const TdFleetEvent& e) {
    if (e.tdKind == TdFleetEvent::TdKind::ekSTATION_END) ends.push_back(job.Stations[e.uStation].strName);
  });
  String error;
  ASSERT_TRUE(run.bRun(error)) << error;
  EXPECT_EQ(States(run), (std::vector<S>{S::ssDONE, S::ssDONE, S::ssDONE, S::ssDONE}));
  EXPECT_EQ(run.i32ExitCode(), 0);
  // Three different ports give three lines; Depot and Pump 7 share one.
  EXPECT_EQ(run.uLineCount(), 3u);
  // Run one line at a time, "wait-for-other-line" would wait out its 20 seconds alone and maxBusy
  // would stay 1.
  EXPECT_GT(runner.maxBusy, 1u);
  // The remote station before the local modem that carries it.
  const auto at = [&](const String& n) { return std::find(runner.order.begin(), runner.order.end(), n); };
  EXPECT_LT(at("Pump 7"), at("Depot"));
  EXPECT_EQ(ends.size(), 4u);
  EXPECT_EQ(run.Outcomes()[1].strLogDir, folder / "logs/Pump 7");
}

TEST_F(FleetRunTest, AWaveStartsOnlyWhileTheFailedShareStaysWithinTheLimit) {
  std::vector<TdFleetStation> stations;
  for (int i = 1; i <= 8; ++i) stations.push_back(Station("S" + std::to_string(i), "/dev/ttyUSB0", Uint16(i)));
  TdFleetJob job = Job(stations);
  job.Waves = {1, 2};  // then waves of 2: {S1} {S2 S3} {S4 S5} {S6 S7} {S8}
  job.dMaxFailedPercent = 30;
  runner.failing = {"S2"};  // after wave 2: 1 of 3 failed = 33 %
  TFleetRun run(job, Options(), &runner);
  String error;
  ASSERT_TRUE(run.bRun(error)) << error;
  // After wave 2, 1 of 3 stations has failed, which is 33.3 %, above 30 %. Wave 3 (S4 S5) and all
  // later waves stay not started.
  EXPECT_EQ(States(run), (std::vector<S>{S::ssDONE, S::ssFAILED, S::ssDONE, S::ssNOT_STARTED, S::ssNOT_STARTED,
                                         S::ssNOT_STARTED, S::ssNOT_STARTED, S::ssNOT_STARTED}));
  EXPECT_NE(run.Outcomes()[3].strReason.find("not started: 1 of 3 stations run failed (33.3 %), above "
                                             "max_failed_percent (30.0 %)"),
            String::npos)
      << run.Outcomes()[3].strReason;
  ASSERT_FALSE(run.Notes().empty());
  EXPECT_NE(run.Notes().back().find("Wave 3 of 5 and the rest not started"), String::npos) << run.Notes().back();
  // Exit code 4 when the run ends with failed or not-started stations.
  EXPECT_EQ(run.i32ExitCode(), 4);
}

TEST_F(FleetRunTest, TheJournalResumesRetriesTheFailedAndBelongsToOneJob) {
  TdFleetJob job =
      Job({Station("A", "/dev/ttyUSB0", 1), Station("B", "/dev/ttyUSB0", 2), Station("C", "/dev/ttyUSB0", 3)});
  runner.failing = {"B"};
  String error;
  {
    // The scope ends this run before the next one reads the journal it left.
    TFleetRun run(job, Options(), &runner);
    ASSERT_TRUE(run.bRun(error)) << error;
  }
  // Again: A and C are finished; B fails again and is the only one run.
  runner.failing.clear();
  {
    TFleetRun run(job, Options(), &runner);
    ASSERT_TRUE(run.bRun(error)) << error;
    // A and C come from the journal; B is run again and now succeeds.
    EXPECT_EQ(States(run), (std::vector<S>{S::ssDONE, S::ssDONE, S::ssDONE}));
    EXPECT_TRUE(run.Outcomes()[0].bFromJournal);
    EXPECT_FALSE(run.Outcomes()[1].bFromJournal);
  }
  EXPECT_EQ(runner.runs, (std::map<String, int>{{"A", 1}, {"B", 2}, {"C", 1}}));

  // An edited job (another digest) begins a new journal and says so.
  TdFleetJob edited = Job(job.Stations, "d2");
  TFleetRun run(edited, Options(), &runner);
  ASSERT_TRUE(run.bRun(error)) << error;
  ASSERT_FALSE(run.Notes().empty());
  EXPECT_NE(run.Notes().front().find("The job has changed since its journal was written"), String::npos);
  EXPECT_EQ(runner.runs, (std::map<String, int>{{"A", 2}, {"B", 3}, {"C", 2}}));
  EXPECT_TRUE(std::filesystem::exists(folder / "job.json.journal.old"));
}

TEST_F(FleetRunTest, OnlyFailedRunsTheFailedOnesAndRestartIgnoresTheJournal) {
  TdFleetJob job = Job({Station("A", "/dev/ttyUSB0", 1), Station("B", "/dev/ttyUSB1", 2)});
  runner.failing = {"B"};
  String error;
  {
    TFleetRun run(job, Options(), &runner);
    ASSERT_TRUE(run.bRun(error));
  }
  TdFleetRunOptions onlyFailed = Options();
  onlyFailed.bOnlyFailed = true;
  {
    // With bOnlyFailed only B runs; it fails again because failing still names it.
    TFleetRun run(job, onlyFailed, &runner);
    ASSERT_TRUE(run.bRun(error));
  }
  EXPECT_EQ(runner.runs, (std::map<String, int>{{"A", 1}, {"B", 2}}));
  TdFleetRunOptions restart = Options();
  // bRestart ignores the journal and runs both stations, and the first note mentions --restart.
  restart.bRestart = true;
  TFleetRun run(job, restart, &runner);
  ASSERT_TRUE(run.bRun(error));
  EXPECT_EQ(runner.runs, (std::map<String, int>{{"A", 2}, {"B", 3}}));
  EXPECT_NE(run.Notes().front().find("--restart"), String::npos);
}

TEST_F(FleetRunTest, ACancelEndsTheRunningStationRecordsItAndStartsNothingMore) {
  TdFleetJob job =
      Job({Station("A", "/dev/ttyUSB0", 1), Station("B", "/dev/ttyUSB0", 2), Station("C", "/dev/ttyUSB0", 3)});
  TFleetRun run(job, Options(), &runner);
  // The hook is set after run exists because it captures run.
  runner.onCancel = "B";
  runner.cancelHook = [&] { run.vCancel(); };
  String error;
  ASSERT_TRUE(run.bRun(error)) << error;
  EXPECT_EQ(States(run), (std::vector<S>{S::ssDONE, S::ssINTERRUPTED, S::ssNOT_STARTED}));
  EXPECT_EQ(run.Outcomes()[2].strReason, "not started: the run was interrupted");
  std::ifstream journal(folder / "job.json.journal");
  std::string text((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  // The journal line lists its keys in alphabetical order, so the text is matched whole.
  EXPECT_NE(text.find(R"({"outcome":"interrupted","reason":"interrupted","station":"B"})"), std::string::npos) << text;
}

TEST_F(FleetRunTest, ACheckKeepsNoJournal) {
  TdFleetJob job = Job({Station("A", "/dev/ttyUSB0", 1)});
  TdFleetRunOptions check = Options();
  check.bCheck = true;
  TFleetRun run(job, check, &runner);
  String error;
  ASSERT_TRUE(run.bRun(error));
  // With bCheck the stations still run through the runner, but no journal file is created.
  EXPECT_FALSE(std::filesystem::exists(folder / "job.json.journal"));
}

}  // namespace
