// The port the simulator offers, its command line, and the executable's life cycle.
#include <sys/stat.h>

#include <mutex>

#include "SimTestSupport.h"
#include "comm/Termios2.h"

using namespace simtest;

namespace {

using SimPort = SimFixture;

// Start() opens the fixture's client, then this opens a second descriptor on the same link to read
// the slave's settings. Each check below covers a setting that would add, drop or rewrite frame
// bytes, which can hold CR, LF, XON and XOFF.
TEST_F(SimPort, SlaveIsRawBeforeAnyClientSetsItUp) {
  Start();
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  const int fd = ::open(sim->strGetLinkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::close(fd);
  // ICANON would hold input until a newline, ECHO would send bytes back, and ISIG or IEXTEN would
  // turn control bytes into signals or editing, so all four must be clear.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // ICRNL, INLCR and IGNCR translate or drop CR and LF, IXON swallows XON and XOFF as flow
  // control, and ISTRIP clears bit 7.
  EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  // CSIZE masks the whole character-size field, so the field must equal CS8 and not just contain
  // its bits.
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

// Three rounds of open, one exchange, close. The simulator must keep serving through each close
// and never count itself finished.
TEST_F(SimPort, ServesClientAfterClient) {
  Start();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // A GETVAL to destination 0 gets two answers (uAnswerCount), so a size of 2 means the round
    // was fully served.
    const auto a = client.Exchange(kNmsGetval, MAX_BLOCK_SIZE);
    ASSERT_EQ(a.size(), 2u);
    // The last client leaving must not look like a hang-up to the simulator.
    client.vClose();
    // ASSERT stops the loop, so a failed reopen never leads to an exchange on a closed descriptor.
    ASSERT_TRUE(client.bOpen(sim->strGetLinkPath()));
  }
  EXPECT_FALSE(sim->bFinished());
}

// With --com 3 the link is ports/COM3. A dangling link left there must be replaced on start and
// removed on stop.
TEST_F(SimPort, ReplacesAStaleLinkAndRemovesOnlyItsOwn) {
  TSimOptions options = Options();
  options.iComNumber = 3;
  const String link = dir / "ports/COM3";
  std::filesystem::create_directories(dir / "ports");
  // The target does not exist, so this link looks like one left by an earlier run.
  std::filesystem::create_symlink("/dev/pts/does-not-exist", link);
  Start(options);
  EXPECT_EQ(sim->strGetLinkPath(), link);
  // The link now points at the simulator's own device, so it was replaced, not reused.
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim->strGetDevicePath());
  sim->vStop();
  // is_symlink does not follow the link, so this checks that the link itself is gone, not only its
  // target.
  EXPECT_FALSE(std::filesystem::is_symlink(link));

  // A link taken over by someone else meanwhile stays.
  sim = std::make_unique<TNmsDeviceSimulator>(options);
  // No client is needed here; only the link's fate at vStop is under test.
  sim->vStart();
  std::filesystem::remove(link);
  // Someone else's link now sits at the same path, so vStop finds a link that is not its own.
  std::filesystem::create_symlink("/dev/null", link);
  sim->vStop();
  // vStop left the foreign link and its /dev/null target untouched.
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), "/dev/null");
}

// --report-rate: what the client set the line to shows when its requests arrive, once per
// change.
TEST_F(SimPort, ReportsTheRateTheClientSetWhenInputArrives) {
  // The fixture's options supply the port folder, which the parse needs because --port-dir is
  // required.
  TSimOptions options = Options();
  bool help = false;
  String error;
  // The parse fills the same options object with --report-rate turned on.
  ASSERT_TRUE(bParseSimOptions({"--port-dir", options.strPortDir, "--report-rate"}, options, help, error)) << error;
  // Help lines start with two spaces, so this finds the option's own entry rather than a mention
  // in other text.
  EXPECT_NE(strSimUsage().find("  --report-rate"), String::npos);
  // The sink appends to lines while the simulator runs, and the test reads lines at the end, so
  // both sides take this mutex.
  std::mutex mutex;
  std::vector<String> lines;
  sim = std::make_unique<TNmsDeviceSimulator>(options);
  sim->vSetLineSink([&](const String& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  sim->vStart();
  ASSERT_TRUE(client.bOpen(sim->strGetLinkPath())) << client.strError;
  // The repeated 14400 is no change, so four settings produce three lines: 57600, 14400, 115200.
  for (Uint32 rate : {57600u, 14400u, 14400u, 115200u}) {
    // The rate is set on the client's descriptor, and the simulator sees it when the next request
    // arrives.
    ASSERT_EQ(iSetTermios2BaudRate(client.iFd(), rate), 0);
    // The line comes before the answers are queued, so it is there once they arrive.
    ASSERT_EQ(client.Exchange(kNmsGetval, MAX_BLOCK_SIZE).size(), 2u) << rate;
  }
  // Held while comparing, so the sink cannot append during the read.
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (std::vector<String>{"RATE 57600", "RATE 14400", "RATE 115200"}));
}

// With the default --com 1 the link path is ports/COM1, and here a regular file already sits
// there.
TEST_F(SimPort, LeavesAFileInThePlaceOfTheLinkAlone) {
  std::filesystem::create_directories(dir / "ports");
  WriteFileBytes(dir / "ports/COM1", "mine");
  TNmsDeviceSimulator simulator(Options());
  // vOpen refuses with an exception rather than replacing something that is not a link.
  EXPECT_THROW(simulator.vOpen(), Exception);
  // The file's contents are unchanged, so the failed open wrote nothing there.
  EXPECT_EQ(ReadFileBytes(dir / "ports/COM1"), "mine");
}

// ---------------------------------------------------------------------------------------

struct TParseCase {
  // The command-line words in order, without a program name.
  std::vector<String> args;
  /// Empty when the arguments are valid.
  String strError;
};
// A row registers as its arguments, not as its bytes (which differ in every build).
void PrintTo(const TParseCase& row, std::ostream* os) {
  *os << (row.args.empty() ? "(none)" : "");
  // Joins the words with single spaces; an empty row prints as "(none)".
  for (std::size_t i = 0; i < row.args.size(); ++i) *os << (i ? " " : "") << row.args[i];
}

// Each row of the table below runs once as its own test.
class SimCommandLine : public ::testing::TestWithParam<TParseCase> {};

// A row passes when parsing succeeds exactly for an empty expected error and the error text
// matches word for word.
TEST_P(SimCommandLine, RefusesWhatItCannotUse) {
  // Default options, so only the row's own arguments decide the outcome.
  TSimOptions options;
  bool help = false;
  String error;
  const bool ok = bParseSimOptions(GetParam().args, options, help, error);
  EXPECT_EQ(ok, GetParam().strError.empty());
  EXPECT_EQ(error, GetParam().strError);
}

// The first and the "--station 42,silent" rows must parse. Each other row breaks one rule: a range
// (--com 0 is below 1 to 255), a list form, --late-every and --late-ms each without the other, or
// a --station address given twice.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SimCommandLine,
    ::testing::Values(
        TParseCase{{"--port-dir", "p", "--com=9", "--once", "--silent", "1.3104,1.3105", "--error", "1.3101=5"}, ""},
        TParseCase{{}, "option --port-dir is required"},
        TParseCase{{"--port-dir", "p", "--bogus"}, "unknown option '--bogus'"},
        TParseCase{{"--port-dir"}, "option --port-dir needs a value"},
        TParseCase{{"--port-dir", "p", "--com", "0"}, "option --com: '0' is not a whole number from 1 to 255"},
        TParseCase{{"--port-dir", "p", "--baud", "fast"},
                   "option --baud: 'fast' is not a whole number from 1 to 100000000"},
        TParseCase{{"--port-dir", "p", "--once=yes"}, "option --once takes no value"},
        TParseCase{{"--port-dir", "p", "--silent", "1.5000"},
                   "option --silent: '1.5000' is not a list of NMS ids (1.3104,1.3105)"},
        TParseCase{{"--port-dir", "p", "--silent-request", "3.3=0"},
                   "option --silent-request: '3.3=0' is not a list of NMS id=request number from 1 (3.3=2)"},
        TParseCase{{"--port-dir", "p", "--hold-request", "3.1=4,3.2=5"},
                   "option --hold-request: '3.1=4,3.2=5' is not one NMS id=request number from 1 (3.1=43)"},
        TParseCase{{"--port-dir", "p", "--error", "1.3101"},
                   "option --error: '1.3101' is not a list of NMS id=error code (1.3101=5)"},
        TParseCase{{"--port-dir", "p", "--lose-blocks", "3,,7"},
                   "option --lose-blocks: '3,,7' is not a list of block numbers 0 to 65535 (3,7)"},
        TParseCase{{"--port-dir", "p", "--lose-fraction", "1.5"},
                   "option --lose-fraction: '1.5' is not a share from 0 to 1"},
        TParseCase{{"--port-dir", "p", "--corrupt-crc", "0.5x"},
                   "option --corrupt-crc: '0.5x' is not a share from 0 to 1 or a count"},
        TParseCase{{"--port-dir", "p", "--delay-id", "1.3104"},
                   "option --delay-id: '1.3104' is not a list of NMS id=milliseconds up to 600000 (1.3104=10000)"},
        TParseCase{{"--port-dir", "p", "--late-every", "0", "--late-ms", "10"},
                   "option --late-every: '0' is not a whole number from 1 to 4294967295"},
        TParseCase{{"--port-dir", "p", "--late-every", "7"}, "option --late-every needs --late-ms"},
        TParseCase{{"--port-dir", "p", "--late-ms", "1400"}, "option --late-ms needs --late-every"},
        TParseCase{{"--port-dir", "p", "--station", "42,silent", "--station", "43,error=1.3100=5,restart=2000"}, ""},
        TParseCase{{"--port-dir", "p", "--station", "4096"},
                   "option --station: '4096' is not ADDR[,silent][,error=ID=CODE][,restart=MS], each address "
                   "once (42,error=1.3100=5)"},
        TParseCase{{"--port-dir", "p", "--station", "42", "--station", "42,silent"},
                   "option --station: '42,silent' is not ADDR[,silent][,error=ID=CODE][,restart=MS], each address "
                   "once (42,error=1.3100=5)"},
        TParseCase{{"--port-dir", "p", "--station", "42,loud"},
                   "option --station: '42,loud' is not ADDR[,silent][,error=ID=CODE][,restart=MS], each address "
                   "once (42,error=1.3100=5)"}));

// One parse with every value-taking option, then each value is checked where it lands in the
// options.
TEST(SimCommandLineValues, LandInTheOptions) {
  TSimOptions o;
  bool help = false;
  String error;
  ASSERT_TRUE(bParseSimOptions({"--port-dir",
                                "p",
                                "--com",
                                "4",
                                "--store",
                                "s",
                                "--baud",
                                "9600",
                                "--max-block",
                                "200",
                                "--seed",
                                "9",
                                "--silent",
                                "1.3104",
                                "--error",
                                "1.3101=5,1.3102=6",
                                "--lose-blocks",
                                "3,7",
                                "--lose-fraction",
                                "0.25",
                                "--lose-first-pass",
                                "--drop-ack-blocks",
                                "2",
                                "--corrupt-crc",
                                "0.05",
                                "--garbage",
                                "3",
                                "--delay",
                                "20",
                                "--hangup-after",
                                "5",
                                "--delay-id",
                                "1.3104=10000",
                                "--hold-block",
                                "7",
                                "--late-every",
                                "7",
                                "--late-ms",
                                "1400",
                                "--timing"},
                               o, help, error))
      << error;
  EXPECT_EQ(o.iComNumber, 4);
  EXPECT_EQ(o.strStoreDir, "s");
  EXPECT_EQ(o.u32BaudRate, 9600u);
  EXPECT_EQ(o.u32MaxBlockSize, 200u);
  EXPECT_EQ(o.Faults.u32Seed, 9u);
  // An id A.B becomes A<<12 | B: 1.3104 is 0x1000 + 0x0C20 = 0x1C20, and 1.3101 is 0x1C1D.
  EXPECT_EQ(o.Faults.SilentIds, std::set<Uint16>{0x1C20});
  EXPECT_EQ(o.Faults.ErrorIds, (std::map<Uint16, Uint16>{{0x1C1D, 5}, {0x1C1E, 6}}));
  EXPECT_EQ(o.Faults.LoseBlocks, (std::set<Uint16>{3, 7}));
  EXPECT_DOUBLE_EQ(o.Faults.dLoseFraction, 0.25);
  // --lose-first-pass takes no value and leaves one losing pass.
  EXPECT_EQ(o.Faults.u32LosePasses, 1u);
  EXPECT_EQ(o.Faults.DropAckBlocks, std::set<Uint16>{2});
  EXPECT_DOUBLE_EQ(o.Faults.dCorruptFraction, 0.05);
  // 0.05 is read as a share, so the count stays 0.
  EXPECT_EQ(o.Faults.u32CorruptCount, 0u);
  EXPECT_EQ(o.Faults.u32GarbageBytes, 3u);
  EXPECT_EQ(o.Faults.u32DelayMs, 20u);
  EXPECT_EQ(o.Faults.u32HangupAfterBlocks, 5u);
  EXPECT_EQ(o.Faults.DelayIds, (std::map<Uint16, Uint32>{{0x1C20, 10000}}));
  // --hold-block sets both a flag and the block number, so block 0 can still be held.
  EXPECT_TRUE(o.Faults.bHoldBlock);
  EXPECT_EQ(o.Faults.u16HoldBlock, 7);
  EXPECT_EQ(o.Faults.u32LateEvery, 7u);
  EXPECT_EQ(o.Faults.u32LateMs, 1400u);
  EXPECT_TRUE(o.bTiming);
  // Parsing again into the same o: the whole number 2 is read as a count instead of a share.
  ASSERT_TRUE(bParseSimOptions({"--port-dir", "p", "--corrupt-crc", "2"}, o, help, error));
  EXPECT_EQ(o.Faults.u32CorruptCount, 2u);
  // Here 3.3 becomes 0x3003 and 3.1 becomes 0x3001, following the same A<<12 | B rule.
  ASSERT_TRUE(bParseSimOptions({"--port-dir", "p", "--silent-request", "3.3=2,1.3104=1", "--hold-request", "3.1=43"}, o,
                               help, error))
      << error;
  EXPECT_EQ(o.Faults.SilentRequests, (std::map<Uint16, Uint32>{{0x3003, 2}, {0x1C20, 1}}));
  EXPECT_TRUE(o.Faults.bHoldRequest);
  EXPECT_EQ(o.Faults.u16HoldRequestId, 0x3001);
  EXPECT_EQ(o.Faults.u32HoldRequestNth, 43u);
}

// ---------------------------------------------------------------------------------------
// The executable.

TEST(SimExecutableLife, HelpListsEveryOption) {
  // --help must exit with code 0. Its output is joined back into one text, and each option with
  // its argument name must appear indented by two spaces.
  TSimProcess process;
  ASSERT_TRUE(process.bStart({"--help"}));
  std::vector<String> lines;
  ASSERT_EQ(process.ExitCode(lines), 0);
  String text;
  for (const String& l : lines) text += l + "\n";
  for (const char* option : {"--port-dir DIR",    "--com N",         "--store DIR",       "--once",
                             "--baud RATE",       "--max-block N",   "--verbose",         "--help",
                             "--seed N",          "--silent IDS",    "--error ID=CODE",   "--lose-blocks LIST",
                             "--lose-fraction F", "--lose-passes N", "--lose-first-pass", "--drop-ack-blocks LIST",
                             "--corrupt-crc X",   "--garbage N",     "--delay MS",        "--delay-id ID=MS",
                             "--hangup-after N",  "--hold-block N",  "--late-every N",    "--late-ms MS",
                             "--timing"})
    EXPECT_NE(text.find(String("  ") + option), String::npos) << option;
}

// The required --port-dir is missing. The process exits with code 2 and writes nothing to standard
// output, not even a READY line.
TEST(SimExecutableLife, WrongArgumentsExitWithTwoAndNoReadyLine) {
  TSimProcess process;
  ASSERT_TRUE(process.bStart({"--com", "2"}));
  std::vector<String> lines;
  EXPECT_EQ(process.ExitCode(lines), 2);
  EXPECT_TRUE(lines.empty());
}

// The executable prints READY with its link, serves one exchange, then SIGTERM makes it exit 0
// with no further output and its link removed.
TEST(SimExecutableLife, TerminateSignalEndsServingAndRemovesTheLink) {
  TTempDir dir;
  TSimProcess process;
  ASSERT_TRUE(process.bStart({"--port-dir", dir / "ports", "--store", dir / "store"}));
  // Line returns an optional. The comparison below fails if nothing arrived before the deadline.
  const auto ready = process.Line();
  ASSERT_EQ(ready, "READY " + dir / "ports/COM1");
  TSimTestClient client;
  ASSERT_TRUE(client.bOpen(dir / "ports/COM1"));
  EXPECT_EQ(client.Exchange(kNmsGetval, MAX_BLOCK_SIZE).size(), 2u);
  // The signal comes after a served exchange, so it ends a simulator that is running, not one
  // still starting.
  process.vSignal(SIGTERM);
  std::vector<String> rest;
  EXPECT_EQ(process.ExitCode(rest), 0);
  EXPECT_TRUE(rest.empty());
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "ports/COM1"));
}

}  // namespace
