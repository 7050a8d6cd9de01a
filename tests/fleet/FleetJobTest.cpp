// A fleet job as its file gives it: the example job read whole, every kind of mistake
// refused with the key (or the station list's line) and why before anything runs, stations
// that share a line found however their port is written, and the order and waves a job
// runs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fleet/FleetJob.h"
#include "fleet/FleetLines.h"
#include "network/TNetworkDrawing.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder with the three files the example job names. Jobs are
// parsed as if they were read from job.json in that folder, so relative names in a job text
// resolve against it.
class FleetJobTest : public ::testing::Test {
protected:
  // These files exist before any test body runs, so the "not found" cases below fail only for
  // names that no file has, such as missing.bin or gone.xml.
  FleetJobTest() {
    Write("fw-2.4.bin", "firmware");
    Write("modem.ID", "definitions");
    Write("profile.xml", "<values/>");
  }
  // std::ofstream truncates by default. Writing stations.csv again, as the CSV loop does, replaces
  // the earlier rows instead of adding to them.
  void Write(const std::string& name, const std::string& text) const { std::ofstream(folder / name) << text; }
  // The job's path is job.json inside the folder. That is why the expected messages begin with
  // "job.json:" and why fw-2.4.bin, backups and stations.csv come back as paths under the folder.
  bool Parse(const std::string& text, TdFleetJob& job, std::string& error) const {
    return bParseFleetJob(text, folder / "job.json", job, error);
  }

  velor_test::TTempFolder folder;
};

// Depot and Pump 7 share /dev/ttyUSB0 but have different daddr values, so they are two modems on
// one line and not a duplicate. Mast 3's rfc2217 port is a form that bGetFleetLineKey accepts, as
// the line-key test shows.
const char* const kExample = R"({
  "firmware": {"file": "fw-2.4.bin", "remote_name": "FW.BIN", "block_size": 0,
               "skip_if": {"id": "1.10", "equals": "2.4"}},
  "values":   {"definitions": "modem.ID", "file": "profile.xml", "changed_only": true,
               "backup_dir": "backups"},
  "stations": [
    {"name": "Depot", "port": "/dev/ttyUSB0", "baudrate": 115200, "daddr": 0},
    {"name": "Pump 7", "port": "/dev/ttyUSB0", "daddr": 42, "subunit": 0},
    {"name": "Mast 3", "port": "rfc2217://mast3.example:2217", "daddr": 0}
  ],
  "waves": [1, 5, 50], "max_failed_percent": 10, "max_lines": 16,
  "retries": 1, "timeout": 5
})";

TEST_F(FleetJobTest, TheExampleJobReadsWhole) {
  TdFleetJob job;
  std::string error;
  ASSERT_TRUE(Parse(kExample, job, error)) << error;
  ASSERT_TRUE(job.Firmware && job.Values);
  // Names given in the job text come back joined to the job file's folder, not as they were
  // written.
  EXPECT_EQ(job.Firmware->strFile, folder / "fw-2.4.bin");
  EXPECT_EQ(job.Firmware->strRemoteName, "FW.BIN");
  ASSERT_TRUE(job.Firmware->SkipIf);
  EXPECT_EQ(job.Firmware->SkipIf->strNmsId, "1.10");
  EXPECT_EQ(job.Firmware->SkipIf->strEquals, "2.4");
  EXPECT_EQ(job.Values->strBackupDir, folder / "backups");
  EXPECT_TRUE(job.Values->bChangedOnly);
  ASSERT_EQ(job.Stations.size(), 3u);
  EXPECT_EQ(job.Stations[1].strName, "Pump 7");
  EXPECT_EQ(job.Stations[1].tdTarget.u16DestinationAddress, 42);
  // The job's time-out and retries reach every station.
  EXPECT_EQ(job.Stations[2].tdTarget.u8TimeOut, 5);
  EXPECT_EQ(job.Stations[2].tdTarget.u32Retries, 1u);
  EXPECT_EQ(job.Waves, (std::vector<Uint32>{1, 5, 50}));
  EXPECT_EQ(job.dMaxFailedPercent, 10);
  // The digest is checked only for length here. Its content matters only as "same text, same
  // digest".
  EXPECT_EQ(job.strDigest.size(), 16u);

  // The same text gives the same digest; one byte more gives another (a journal belongs to
  // exactly one job).
  TdFleetJob again;
  // A trailing space does not change what the JSON says, yet the digest differs. The digest
  // therefore follows the bytes of the text, not the parsed job.
  ASSERT_TRUE(Parse(std::string(kExample) + " ", again, error)) << error;
  EXPECT_NE(again.strDigest, job.strDigest);
  // Parsing into an already filled job gives the first digest again, so nothing left over from the
  // earlier parse leaks into it.
  ASSERT_TRUE(Parse(kExample, again, error));
  EXPECT_EQ(again.strDigest, job.strDigest);
}

// Cases match by substring. Those that begin with "job.json:" pin the file prefix, and the others
// pin only the key and the reason. A daddr written as "$1" counts as the same modem as daddr 1 on
// the same port. A skip_if is refused when the job has no values section, whose definitions it
// would read by.
TEST_F(FleetJobTest, EveryMistakeIsRefusedWithItsKeyAndWhy) {
  // A valid station and a firmware section with only a file. Each case breaks exactly one thing
  // around them.
  const std::string station = R"({"name": "A", "port": "/dev/ttyUSB0", "daddr": 1})";
  const std::string fw = R"("firmware": {"file": "fw-2.4.bin"})";
  const struct {
    std::string job;
    std::string error;
  } cases[] = {
      {"{", "job.json: line 1, column 2: not JSON"},
      {"[]", "job.json: the job is no JSON object"},
      {"{" + fw + R"(, "stations": [)" + station + R"(], "colour": 1})", "job.json: colour: unknown key"},
      {R"({"stations": [)" + station + "]}", "neither a firmware nor values"},
      {R"({"firmware": {"file": "missing.bin"}, "stations": [)" + station + "]}",
       "job.json: firmware.file: 'missing.bin' not found"},
      {R"({"values": {"definitions": "modem.ID", "file": "gone.xml"}, "stations": [)" + station + "]}",
       "values.file: 'gone.xml' not found"},
      {R"({"values": {"definitions": "modem.ID"}, "stations": [)" + station + "]}", "values.file: is missing"},
      {"{" + fw + "}", "the job names no station"},
      {R"({"firmware": {"file": "fw-2.4.bin", "skip_if": {"id": "1.10", "equals": "2.4"}}, "stations": [)" + station +
           "]}",
       "job.json: firmware.skip_if: needs definitions to read 1.10 by"},
      {"{" + fw + R"(, "stations": [{"name": "A", "port": "/dev/ttyUSB0", "daddr": 5000}]})",
       "job.json: stations[0]: daddr=5000 is out of range: a destination address is 0 to 4095"},
      {"{" + fw + R"(, "stations": [{"name": "A", "port": "/dev/ttyUSB0", "daddr": 1, "subunit": 16}]})",
       "stations[0]: subunit=16 is out of range: a sub-unit is 0 to 15"},
      {"{" + fw + R"(, "stations": [{"name": "A", "port": "/dev/ttyUSB0", "dadr": 1}]})",
       "stations[0].dadr: unknown key"},
      {"{" + fw + R"(, "stations": [{"name": "A", "port": "/dev/ttyUSB0"}]})", "stations[0].daddr: is missing"},
      {"{" + fw + R"(, "stations": [{"name": "A", "port": "ftp://x", "daddr": 1}]})", "stations[0].port: "},
      {"{" + fw + R"(, "stations": [{"name": "A", "port": "/dev/ttyUSB0", "daddr": 1, "baudrate": 12345}]})",
       "stations[0].baudrate: 12345 is no rate the port takes"},
      {"{" + fw + R"(, "stations": [)" + station + R"(, {"name": "B", "port": "/dev/ttyUSB0", "daddr": "$1"}]})",
       "stations[1]: 'B' is listed twice: the same modem as stations[0] ('A'"},
      {"{" + fw + R"(, "stations": [)" + station + "," + station + "]}", "stations[1]: 'A' is listed twice"},
      {"{" + fw + R"(, "stations": [)" + station + R"(, {"name": "A", "port": "/dev/ttyUSB1", "daddr": 1}]})",
       "stations[1]: the name 'A' is used twice (also stations[0])"},
      {"{" + fw + R"(, "stations": [)" + station + R"(], "waves": [1, 0]})", "waves[1]: 0 is out of range"},
      {"{" + fw + R"(, "stations": [)" + station + R"(], "max_failed_percent": 120})",
       "max_failed_percent: 120 is out of range"},
      {"{" + fw + R"(, "stations": [)" + station + R"(], "timeout": 300})",
       "job.json: timeout=300 is out of range: a time-out is 0 to 255 seconds"},
      {"{" + fw + R"(, "stations": [)" + station + R"(], "retries": "many"})", "retries: \"many\" is no whole number"},
      {"{" + fw + R"(, "stations_from": "nowhere.csv"})", "stations_from: 'nowhere.csv' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    TdFleetJob job;
    std::string error;
    EXPECT_FALSE(Parse(c.job, job, error));
    // The job must also be refused. A message that merely mentions the key would not pass unless
    // bParseFleetJob returned false.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(FleetJobTest, AStationListInCsvJoinsTheStationsAndNamesTheLineOfAMistake) {
  Write("stations.csv",
        "name,port,baudrate,daddr,subunit\n"
        "# the pumps\n"
        "\"Pump, north\",/dev/ttyUSB0,9600,42,0\n"
        "Pump south,/dev/ttyUSB0,,43,\r\n");
  TdFleetJob job;
  std::string error;
  ASSERT_TRUE(Parse(R"({"firmware": {"file": "fw-2.4.bin"}, "stations_from": "stations.csv", "timeout": 9,
                        "stations": [{"name": "Depot", "port": "/dev/ttyUSB0", "daddr": 0}]})",
                    job, error))
      << error;
  // Depot, listed in the job's own stations array, comes first; the two CSV rows follow in file
  // order.
  ASSERT_EQ(job.Stations.size(), 3u);
  EXPECT_EQ(job.Stations[1].strName, "Pump, north");
  EXPECT_EQ(job.Stations[1].u32BaudRate, 9600u);
  // An empty baudrate field gives 115200, the same as a station that omits the key, as Depot does
  // in the example.
  EXPECT_EQ(job.Stations[2].u32BaudRate, 115200u);
  // The job-level timeout reaches stations read from the CSV, not only those written in the job.
  EXPECT_EQ(job.Stations[2].tdTarget.u8TimeOut, 9);
  EXPECT_EQ(job.Stations[2].strListedAt, "stations.csv line 4");

  const struct {
    std::string csv;
    std::string error;
  } bad[] = {
      {"name,port\nA,/dev/ttyUSB0\n", "stations.csv line 1: the header names no column 'daddr'"},
      {"name,port,daddr,colour\n", "stations.csv line 1: unknown column 'colour'"},
      {"name,port,daddr\nA,/dev/ttyUSB0,1\nB,/dev/ttyUSB0\n", "stations.csv line 3: 2 fields, the header names 3"},
      {"name,port,daddr\nA,/dev/ttyUSB0,9999\n", "stations.csv line 2: daddr=9999 is out of range"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.csv);
    Write("stations.csv", c.csv);
    // job and error are reused from the successful parse above. The case passes only if this parse
    // fails and the new message contains the expected text.
    EXPECT_FALSE(Parse(R"({"firmware": {"file": "fw-2.4.bin"}, "stations_from": "stations.csv"})", job, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(FleetJobTest, PortsThatReachTheSameDeviceShareALine) {
  // ttyUSB0 is an empty regular file. The by-id entry links to it, so a key that follows links and
  // folds "../" gives the same value for all three spellings.
  Write("ttyUSB0", "");
  fs::create_directories(folder.Path() / "by-id");
  fs::create_symlink(folder / "ttyUSB0", folder.Path() / "by-id" / "usb-Velor_Modem-if00");
  // A refused port fails the test here, so every comparison below is made between keys that were
  // actually produced.
  const auto key = [](const std::string& port) {
    std::string k;
    std::string reason;
    EXPECT_TRUE(bGetFleetLineKey(port, k, reason)) << reason;
    return k;
  };
  EXPECT_EQ(key(folder / "by-id/usb-Velor_Modem-if00"), key(folder / "ttyUSB0"));
  EXPECT_EQ(key(folder / "by-id/../ttyUSB0"), key(folder / "ttyUSB0"));
  EXPECT_NE(key(folder / "ttyUSB1"), key(folder / "ttyUSB0"));
  // Host case, a trailing dot and the scheme (tcp or rfc2217) do not change the key; the port
  // number does.
  EXPECT_EQ(key("tcp://Mast3.Example.:2217"), key("rfc2217://mast3.example:2217"));
  EXPECT_NE(key("tcp://mast3.example:2218"), key("tcp://mast3.example:2217"));
  std::string k;
  std::string reason;
  EXPECT_FALSE(bGetFleetLineKey("ftp://x", k, reason));
  EXPECT_FALSE(reason.empty());
}

// Stations with a nonzero address run first, then those at address 0, each group in list order: 1,
// 3, 4, then 0, 2. Wave sizes are taken in turn and the last one repeats; an empty list gives one
// wave, and no stations give no waves.
TEST(FleetLines, RemoteStationsRunFirstAndWavesFollowTheSizesThenTheLast) {
  std::vector<TdFleetStation> stations(5);
  stations[0].tdTarget.u16DestinationAddress = 0;  // a local modem
  stations[1].tdTarget.u16DestinationAddress = 42;
  stations[2].tdTarget.u16DestinationAddress = 0;
  stations[3].tdTarget.u16DestinationAddress = 7;
  stations[4].tdTarget.u16DestinationAddress = 8;
  const std::vector<std::size_t> order = FleetRunOrder(stations);
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 4, 0, 2}));

  using Waves = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(SplitIntoWaves(order, {}), (Waves{{1, 3, 4, 0, 2}}));
  // Sizes {1, 2}: one station, then waves of two until the order runs out.
  EXPECT_EQ(SplitIntoWaves(order, {1, 2}), (Waves{{1}, {3, 4}, {0, 2}}));
  // A size larger than what is left takes the rest in one wave.
  EXPECT_EQ(SplitIntoWaves(order, {1, 10}), (Waves{{1}, {3, 4, 0, 2}}));
  EXPECT_EQ(SplitIntoWaves({}, {1}), Waves{});
}

}  // namespace

namespace {

// The studio's drawing as the address book: its modems and repeaters become stations over
// the line of the local modem their links lead to; hosts are left out; a station no local
// modem with a port reaches refuses the job.
TEST_F(FleetJobTest, ADrawingOfTheStudioGivesItsModemsOverTheirLocalModemsLine) {
  TNetworkDrawing drawing;
  TdStation base;
  base.kind = TdStationKind::skLOCAL_MODEM;
  base.strLabel = "Depot";
  base.strPort = "/dev/ttyUSB0";
  base.u32BaudRate = 57600;
  // Stations added through this helper have no port. Only base (Depot) has one, so every other
  // station must inherit its line.
  const auto add = [&](TdStationKind kind, const char* label, Uint16 address) {
    TdStation s;
    s.kind = kind;
    s.strLabel = label;
    s.u16Address = address;
    return drawing.u32AddStation(s);
  };
  const std::uint32_t depot = drawing.u32AddStation(base);
  const std::uint32_t repeater = add(TdStationKind::skREPEATER, "Hill", 5);
  const std::uint32_t pump = add(TdStationKind::skREMOTE_MODEM, "Pump 7", 42);
  const std::uint32_t host = add(TdStationKind::skHOST, "SCADA", 0);
  // Pump 7 reaches Depot only through the repeater Hill. The host is linked straight to Depot.
  ASSERT_TRUE(drawing.bAddLink(depot, repeater) && drawing.bAddLink(pump, repeater) && drawing.bAddLink(host, depot));
  std::string error;
  ASSERT_TRUE(drawing.bSaveToFile(folder / "network.xml", error)) << error;

  TdFleetJob job;
  ASSERT_TRUE(Parse(R"({"firmware": {"file": "fw-2.4.bin"}, "stations_from": "network.xml"})", job, error)) << error;
  // Three stations: Depot, Hill and Pump 7. The host is dropped, and the rest keep the order they
  // were added in.
  ASSERT_EQ(job.Stations.size(), 3u);
  EXPECT_EQ(job.Stations[0].strName, "Depot");
  EXPECT_EQ(job.Stations[2].strName, "Pump 7");
  EXPECT_EQ(job.Stations[2].strPort, "/dev/ttyUSB0");
  // Port and baud rate come from Depot, the local modem at the end of Pump 7's path.
  EXPECT_EQ(job.Stations[2].u32BaudRate, 57600u);
  EXPECT_EQ(job.Stations[2].tdTarget.u16DestinationAddress, 42);

  // A modem drawn without a way to a local modem that has a port.
  add(TdStationKind::skREMOTE_MODEM, "Lost", 9);
  // Lost is saved with no link at all, so no path from it leads to Depot.
  ASSERT_TRUE(drawing.bSaveToFile(folder / "network.xml", error)) << error;
  EXPECT_FALSE(Parse(R"({"firmware": {"file": "fw-2.4.bin"}, "stations_from": "network.xml"})", job, error));
  // Lost is the fifth station added, counting the host that the job leaves out.
  EXPECT_NE(error.find("stations_from: network.xml station 5 ('Lost'): no local modem with a port reaches it"),
            std::string::npos)
      << error;
}

}  // namespace
