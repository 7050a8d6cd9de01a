// velor-nms-fleet against simulators over pseudo-terminals, as an engineer runs it with a list
// of stations: several stations behind one local modem, a second line beside it, stations
// that refuse, stay silent or already run the firmware; waves that stop; Ctrl-C and a second
// run that resumes; a check that writes nothing; and jobs refused before any modem is touched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "base/VelorBase.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using velor_test::BinDir;
using velor_test::ChildProcess;

namespace {

/// Station name 2.2 = "NEW-FW" (the value file's hexadecimal bytes), how the test marks a
/// station that runs the new firmware already.
const char* const kNewFirmwareName =
    "<FILE_INFO>\n\t<NMS_VALUE_COUNT>1</NMS_VALUE_COUNT>\n</FILE_INFO>\n<NMS_VALUE_LIST>\n\t<NMS_VALUE>\n"
    "\t\t<NMS_ID>2.2</NMS_ID>\n\t\t<VALUE>\\4E\\45\\57\\2D\\46\\57</VALUE>\n\t</NMS_VALUE>\n</NMS_VALUE_LIST>\n";
/// Transmit power 2.3 = 40.
const char* const kProfile =
    "<FILE_INFO>\n\t<NMS_VALUE_COUNT>1</NMS_VALUE_COUNT>\n</FILE_INFO>\n<NMS_VALUE_LIST>\n\t<NMS_VALUE>\n"
    "\t\t<NMS_ID>2.3</NMS_ID>\n\t\t<VALUE>\\28</VALUE>\n\t</NMS_VALUE>\n</NMS_VALUE_LIST>\n";

// Runs velor-nms-fleet as a child process against simulator child processes whose ports are links
// in a per-test temporary folder, and checks its exit code, its printed table, its JSON report,
// its journal and the files each simulator stored. SetUp builds the folder and the inputs (a
// 3000-byte firmware and two value files), StartSim brings up a simulator and waits for its READY
// line, WriteJob and RunFleet write the job and run the tool, and Report, Outcomes and Stored read
// the results back. RunFleet leaves the tool's output in `out` and `err` for the checks that
// follow. A simulator must be started before a job that names defs.ID, because the simulator
// writes that file.
class FleetToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests out of each other's
    // folders; remove_all clears what an earlier run with the same id left behind.
    dir = fs::temp_directory_path() / ("velor-fleet-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    for (const char* sub : {"ports", "logs"}) fs::create_directories(dir / sub);
    // A fixed seed gives the same firmware bytes on every run; the tests compare stored files
    // against fw.bin and expect at least 3000 bytes sent.
    std::mt19937 gen(7);
    String bytes(3000, '\0');
    for (auto& c : bytes) c = static_cast<char>(gen());
    WriteFileBytes((dir / "fw.bin").string(), bytes);
    WriteFileBytes((dir / "profile.xml").string(), kProfile);
    WriteFileBytes((dir / "new-fw.xml").string(), kNewFirmwareName);
  }
  void TearDown() override {
    // The simulators are released before the folder holding their ports and stores is removed.
    sims.clear();
    fs::remove_all(dir);
  }

  /// A simulator on COM<com> with the built-in values (their definitions in defs.ID) and
  /// `extra` options; its files go to store<com>.
  ChildProcess& StartSim(int com, std::vector<std::string> extra = {}) {
    // The fixed options go first so that the test's own options follow them; every simulator
    // writes its definitions to the same defs.ID.
    extra.insert(extra.begin(),
                 {"--seed", "1", "--values", "builtin", "--write-definitions", (dir / "defs.ID").string()});
    auto sim = std::make_unique<ChildProcess>(velor_test::SimulatorArgv(
        (dir / "ports").string(), (dir / ("store" + std::to_string(com))).string(), com, extra));
    EXPECT_TRUE(sim->bStarted());
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot return from a function that returns a
    // reference; the simulator is kept and returned even when it did not get ready.
    const std::string ready = sim->ReadLine();
    EXPECT_EQ(ready.rfind("READY ", 0), 0u) << ready << sim->Stderr();
    sims.push_back(std::move(sim));
    return *sims.back();
  }
  std::string Port(int com) const { return (dir / "ports" / ("COM" + std::to_string(com))).string(); }
  // Pointing the tool's logs into the test folder is what places each station's log_dir, and its
  // ComLog.txt, there.
  std::map<std::string, std::string> Env() const { return {{"VELOR_NMS_LOG_DIR", (dir / "logs").string()}}; }

  std::unique_ptr<ChildProcess> StartFleet(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BinDir() + "/velor-nms-fleet"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv, Env());
  }
  int RunFleet(const std::vector<std::string>& args) {
    auto fleet = StartFleet(args);
    // The tool's output is read only after it has ended or been stopped at the 180 s limit.
    const int code = fleet->Wait(std::chrono::seconds(180));
    out = fleet->Stdout();
    err = fleet->Stderr();
    return code;
  }
  void WriteJob(const Json& job, const std::string& name = "job.json") { std::ofstream(dir / name) << job.dump(2); }
  Json Report(const std::string& name = "report.json") {
    std::ifstream in(dir / name);
    // Without exceptions, a missing or malformed report parses to a discarded value, which the
    // tests check with is_discarded.
    return Json::parse(in, nullptr, false);
  }
  static std::map<std::string, std::string> Outcomes(const Json& report) {
    std::map<std::string, std::string> o;
    // Keyed by station name, so the map compares outcomes regardless of order; a name listed twice
    // would keep only its last outcome.
    for (const Json& s : report["stations"]) o[s["name"]] = s["outcome"];
    return o;
  }
  Json Station(const std::string& name, int com, int daddr) const {
    return {{"name", name}, {"port", Port(com)}, {"daddr", daddr}};
  }
  std::string Stored(int com, const std::string& sub = "") const {
    const fs::path p = dir / ("store" + std::to_string(com)) / sub / "FW.BIN";
    return fs::exists(p) ? ReadFileBytes(p.string()) : "<none>";
  }
  /// Lines of the simulator's output that name `text` once it was stopped.
  static std::size_t CountInOutput(ChildProcess& sim, const std::string& text) {
    // The simulator is stopped first so that Stdout holds everything it printed; the search
    // resumes one character past each hit, so overlapping matches count too.
    sim.Signal(SIGTERM);
    sim.Wait(std::chrono::seconds(30));
    const std::string all = sim.Stdout();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  fs::path dir;
  std::vector<std::unique_ptr<ChildProcess>> sims;
  std::string out;
  std::string err;
};

TEST_F(FleetToolTest, AMixedJobReportsEachStationsOutcome) {
  // Behind COM3: 42 answers, 43 stays silent, 44 refuses 1.3100 with error code 5, and 45 answers
  // but is renamed below.
  StartSim(3, {"--station", "42", "--station", "43,silent", "--station", "44,error=1.3100=5", "--station", "45"});
  StartSim(4, {"--station", "7"});
  // Station 45 runs the new firmware already: its name says so.
  {
    // The rename is written before the job runs, so the skip_if check reads it from station 45 and
    // skips that station.
    ChildProcess values({BinDir() + "/velor-nms-values", "action=write", "value_file=" + (dir / "new-fw.xml").string(),
                         "nms_file=" + (dir / "defs.ID").string(), "comport=" + Port(3), "daddr=45"},
                        Env());
    ASSERT_EQ(values.Wait(), 0) << values.Stdout() << values.Stderr();
  }
  WriteJob(
      {{"firmware",
        {{"file", "fw.bin"}, {"skip_if", {{"id", "2.2"}, {"equals", "\"NEW-FW\""}, {"definitions", "defs.ID"}}}}},
       {"stations",
        {Station("Depot", 3, 0), Station("Pump 42", 3, 42), Station("Silent 43", 3, 43), Station("Refusing 44", 3, 44),
         Station("Upgraded 45", 3, 45), Station("Mast", 4, 0), Station("Mast 7", 4, 7)}},
       {"timeout", 1}});
  // Exit code 4 because stations failed; the report still lists all seven stations.
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string(), "--report", (dir / "report.json").string()}), 4)
      << out << err;
  const Json report = Report();
  ASSERT_FALSE(report.is_discarded()) << out;
  EXPECT_EQ(Outcomes(report), (std::map<std::string, std::string>{{"Depot", "done"},
                                                                  {"Pump 42", "done"},
                                                                  {"Silent 43", "failed"},
                                                                  {"Refusing 44", "failed"},
                                                                  {"Upgraded 45", "skipped"},
                                                                  {"Mast", "done"},
                                                                  {"Mast 7", "done"}}));
  // The report keeps the job's station order: index 3 is Refusing 44 and index 1 is Pump 42, whose
  // second action must be the firmware.
  const Json& refusing = report["stations"][3];
  EXPECT_NE(refusing["reason"].get<std::string>().find("The device refused FT_FILE_NAME (1.3100) with error code 5"),
            std::string::npos)
      << refusing.dump();
  const Json& firmware = report["stations"][1]["actions"][1];
  EXPECT_EQ(firmware["action"], "firmware");
  EXPECT_EQ(firmware["exit_code"], 0);
  EXPECT_GE(firmware["bytes"].get<int>(), 3000);
  // Every station that ran has its own log folder.
  EXPECT_TRUE(fs::exists(fs::path(report["stations"][1]["log_dir"].get<std::string>()) / "ComLog.txt"));

  // Only the stations that were done hold the file: 44 refused before storing, and 45 was skipped.
  const String fw = ReadFileBytes((dir / "fw.bin").string());
  EXPECT_EQ(Stored(3), fw);
  EXPECT_EQ(Stored(3, "station-42"), fw);
  EXPECT_EQ(Stored(3, "station-45"), "<none>");
  EXPECT_EQ(Stored(3, "station-44"), "<none>");
  EXPECT_EQ(Stored(4), fw);
  EXPECT_EQ(Stored(4, "station-7"), fw);
  // The closing table names every station.
  for (const char* name : {"Depot", "Pump 42", "Silent 43", "Refusing 44", "Upgraded 45", "Mast 7"})
    EXPECT_NE(out.find(name), std::string::npos) << name;
  // 4 done are Depot, Pump 42, Mast and Mast 7; Upgraded 45 is skipped; Silent 43 and Refusing 44
  // failed.
  EXPECT_NE(out.find("7 station(s): 4 done, 1 skipped, 2 failed, 0 interrupted, 0 not started"), std::string::npos)
      << out;
}

TEST_F(FleetToolTest, WavesStopOnceTooManyHaveFailed) {
  // Stations 2 and 3 refuse the file name, so the second wave fails as a whole.
  StartSim(3, {"--station", "1", "--station", "2,error=1.3100=5", "--station", "3,error=1.3100=5", "--station", "4",
               "--station", "5"});
  Json stations = Json::array();
  for (int i = 1; i <= 5; ++i) stations.push_back(Station("S" + std::to_string(i), 3, i));
  // Waves of 1 and 2 stations, then the rest: S1 is done, S2 and S3 fail, which makes 2 of the 3
  // run (66.7 %) against a 30 % limit, so S4 and S5 in the third wave never start.
  WriteJob({{"firmware", {{"file", "fw.bin"}}},
            {"stations", stations},
            {"waves", {1, 2}},
            {"max_failed_percent", 30},
            {"timeout", 1}});
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string(), "--report", (dir / "report.json").string()}), 4)
      << out << err;
  EXPECT_EQ(Outcomes(Report()),
            (std::map<std::string, std::string>{
                {"S1", "done"}, {"S2", "failed"}, {"S3", "failed"}, {"S4", "not started"}, {"S5", "not started"}}));
  EXPECT_NE(out.find("Wave 3 of 3 and the rest not started: 2 of 3 stations run failed (66.7 %), above "
                     "max_failed_percent (30.0 %)"),
            std::string::npos)
      << out;
  EXPECT_EQ(Stored(3, "station-4"), "<none>");
}

TEST_F(FleetToolTest, CtrlCThenRunAgainResumesWithoutSendingTwice) {
  // The local modem's announcement is held; its remote station runs before it, unheld.
  ChildProcess& sim = StartSim(3, {"--station", "42", "--hold-request", "1.3100=1"});
  WriteJob({{"firmware", {{"file", "fw.bin"}}}, {"stations", {Station("Depot", 3, 0), Station("Pump 42", 3, 42)}}});
  auto fleet = StartFleet({"run", (dir / "job.json").string()});
  // Waiting for Pump 42's stored file and then the HELD line means SIGINT reaches the tool while
  // Depot's request hangs.
  const std::string stored = sim.ReadLine(std::chrono::seconds(60));  // Pump 42's file
  ASSERT_NE(stored.find("station-42/FW.BIN"), std::string::npos) << stored;
  ASSERT_EQ(sim.ReadLine(std::chrono::seconds(60)), "HELD 1.3100 request 1");
  fleet->Signal(SIGINT);
  // 130 is 128 + SIGINT.
  EXPECT_EQ(fleet->Wait(std::chrono::seconds(60)), 130) << fleet->Stdout() << fleet->Stderr();
  EXPECT_NE(fleet->Stdout().find("Depot: interrupted"), std::string::npos) << fleet->Stdout();
  // The journal sits next to the job file and records Depot as interrupted, which the second run
  // reads.
  std::ifstream journalFile(dir / "job.json.journal");
  const std::string journal((std::istreambuf_iterator<char>(journalFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(journal.find(R"("outcome":"interrupted")"), std::string::npos) << journal;
  sim.Signal(SIGUSR1);  // the held answers go to a port nobody reads any more

  // The second run skips Pump 42, done according to the journal, and sends only to Depot.
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string()}), 0) << out << err;
  EXPECT_NE(out.find("1 station(s) finished in an earlier run are skipped"), std::string::npos) << out;
  EXPECT_EQ(Stored(3), ReadFileBytes((dir / "fw.bin").string()));
  // Pump 42 got its file once: in the first run (the line read above), not again.
  EXPECT_EQ(CountInOutput(sim, "station-42/FW.BIN"), 0u);
}

TEST_F(FleetToolTest, ACheckWritesNothingAndSaysWhatWouldChange) {
  StartSim(3, {"--station", "42"});
  WriteJob({{"firmware", {{"file", "fw.bin"}}},
            {"values", {{"definitions", "defs.ID"}, {"file", "profile.xml"}, {"backup_dir", "backups"}}},
            {"stations", {Station("Pump 42", 3, 42)}}});
  // A check exits 0 and only reports: 30 is the simulator's built-in transmit power, and 40 comes
  // from profile.xml.
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string(), "--check"}), 0) << out << err;
  EXPECT_NE(out.find("firmware fw.bin (3000 bytes) would be sent"), std::string::npos) << out;
  EXPECT_NE(out.find("2.3 Transmit power: 30 -> 40"), std::string::npos) << out;
  // Nothing may be written by a check: no stored firmware, no backup folder and no journal.
  EXPECT_EQ(Stored(3, "station-42"), "<none>");
  EXPECT_FALSE(fs::exists(dir / "backups"));
  EXPECT_FALSE(fs::exists(dir / "job.json.journal"));

  // The run itself: the backup first, then the firmware and the values; a second check finds
  // nothing left to change in the values.
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string()}), 0) << out << err;
  // The backup file is named after the station.
  EXPECT_TRUE(fs::exists(dir / "backups" / "Pump 42.xml"));
  EXPECT_EQ(Stored(3, "station-42"), ReadFileBytes((dir / "fw.bin").string()));
  // The values now match the profile, so the second check has no transmit-power change to report.
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string(), "--check"}), 0) << out << err;
  EXPECT_EQ(out.find("Transmit power"), std::string::npos) << out;
}

TEST_F(FleetToolTest, AnEditedJobStartsANewJournal) {
  StartSim(3, {"--station", "42"});
  const Json job = {{"firmware", {{"file", "fw.bin"}}}, {"stations", {Station("Pump 42", 3, 42)}}};
  WriteJob(job);
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string()}), 0) << out << err;
  // An unchanged job finds Pump 42 in the journal and skips it.
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string()}), 0) << out << err;
  EXPECT_NE(out.find("finished in an earlier run"), std::string::npos) << out;
  Json edited = job;
  // Changing any field, here timeout, makes the job differ from its journal, so the old journal is
  // moved to .journal.old and a new one begins.
  edited["timeout"] = 4;
  WriteJob(edited);
  EXPECT_EQ(RunFleet({"run", (dir / "job.json").string()}), 0) << out << err;
  EXPECT_NE(out.find("The job has changed since its journal was written"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir / "job.json.journal.old"));
}

TEST_F(FleetToolTest, AJobWithAMistakeIsRefusedBeforeAnyModemIsTouched) {
  // The port is never opened, because every job below fails its checks first.
  const Json station = {{"name", "A"}, {"port", "/dev/null-modem"}, {"daddr", 1}};
  const struct {
    Json job;
    std::string error;
  } cases[] = {
      {{{"firmware", {{"file", "missing.bin"}}}, {"stations", {station}}},
       "ERROR: the job is refused: job.json: firmware.file: 'missing.bin' not found"},
      {{{"firmware", {{"file", "fw.bin"}}}, {"stations", {station, station}}},
       "job.json: stations[1]: 'A' is listed twice"},
      {{{"firmware", {{"file", "fw.bin"}}}, {"stations", {{{"name", "A"}, {"port", "/dev/x"}, {"daddr", 4096}}}}},
       "job.json: stations[0]: daddr=4096 is out of range"},
      {{{"firmware", {{"file", "fw.bin"}}}, {"stations", {station}}, {"wave", {1}}}, "job.json: wave: unknown key"},
  };
  // Each case, a missing file, a duplicate name, a daddr of 4096 or the misspelt key "wave" for
  // "waves", must end with code 5, name the error on stderr and leave no journal behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    WriteJob(c.job);
    EXPECT_EQ(RunFleet({"run", (dir / "job.json").string()}), 5) << out << err;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "job.json.journal"));
  }
  // Without a job file the command line itself is refused, with code 2.
  EXPECT_EQ(RunFleet({"run"}), 2);
  EXPECT_NE(err.find("run needs a job file"), std::string::npos) << err;
}

}  // namespace
