// The fault matrix: the real transfer tool against the real device simulator, one fault
// per row. Every row must end within its deadline with the expected exit code and message,
// and the device must never finalise a file that differs from the source: a STORED verdict
// is only accepted with a byte-identical file in the store, and exit code 0 only with one.
#include <gtest/gtest.h>

#include <algorithm>

#include "FaultRun.h"

namespace {

using namespace velor_faults;
using std::chrono::seconds;

enum class TdVerdict {
  NONE,      // nothing finalised: no STORED or REJECTED line
  STORED,    // one STORED line, the stored file identical to the source
  REJECTED,  // one REJECTED line, nothing stored
  ANY,       // random faults: whatever the outcome, it must be consistent
};

struct TFaultRow {
  std::string name;
  std::vector<std::string> simArgs;
  std::vector<std::string> toolArgs;
  int exitCode;        // ignored for TdVerdict::ANY
  int errorCode;       // 0: the run succeeds
  const char* reason;  // the reason the tool prints with errorCode
  TdVerdict verdict;
  std::string localFile = {};
  std::string logDir = {};
  seconds deadline = seconds(60);
  std::function<void(const std::string&)> changeSource = {};
};

void PrintTo(const TFaultRow& row, std::ostream* os) { *os << row.name; }

const std::vector<std::string> kTimeout1{"timeout=1"};
const std::vector<std::string> kBlocks100{"timeout=1", "block_size=100"};
const std::vector<std::string> kBlocks100Retries2{"timeout=1", "block_size=100", "retries=2"};

void Shrink(const std::string& path) { std::filesystem::resize_file(path, 1000); }
void Grow(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << "grown";
}

// clang-format off
const TFaultRow kRows[] = {
    // A silent device at each step of the transfer.
    {"silent_max_block_size", {"--silent", "1.3108"}, kTimeout1, 4, 2020, "no block size from device", TdVerdict::NONE},
    {"silent_file_name", {"--silent", "1.3100"}, kTimeout1, 4, 4010, "no answer to FT_FILE_NAME", TdVerdict::NONE},
    {"silent_block_size", {"--silent", "1.3106"}, kTimeout1, 4, 4040, "no answer to FT_BLOCK_SIZE", TdVerdict::NONE},
    {"silent_file_size", {"--silent", "1.3101"}, kTimeout1, 4, 4020, "no answer to FT_FILE_SIZE", TdVerdict::NONE},
    {"silent_file_crc", {"--silent", "1.3102"}, kTimeout1, 4, 4030, "no answer to FT_FILE_CRC", TdVerdict::NONE},
    {"silent_block", {"--silent", "1.3103"}, kTimeout1, 4, 3010, "block not acknowledged", TdVerdict::NONE},
    // The missing-block question waits 44 s whatever the time-out; an unanswered one counts
    // as "nothing missing", and the device's own check decides at the finalising write.
    {"silent_missing_blocks", {"--silent", "1.3104"}, kTimeout1, 0, 0, "", TdVerdict::STORED, {}, {}, seconds(120)},
    {"silent_finalize", {"--silent", "1.3105"}, kTimeout1, 4, 6010, "no answer to FT_FINALIZE", TdVerdict::NONE},
    // ERROR answers at each step.
    {"error_max_block_size", {"--error", "1.3108=5"}, kTimeout1, 4, 2020, "no block size from device", TdVerdict::NONE},
    {"error_file_name", {"--error", "1.3100=5"}, kTimeout1, 4, 4010, "no answer to FT_FILE_NAME", TdVerdict::NONE},
    {"error_block_size", {"--error", "1.3106=5"}, kTimeout1, 4, 4040, "no answer to FT_BLOCK_SIZE", TdVerdict::NONE},
    {"error_file_size", {"--error", "1.3101=5"}, kTimeout1, 4, 4020, "no answer to FT_FILE_SIZE", TdVerdict::NONE},
    {"error_file_crc", {"--error", "1.3102=5"}, kTimeout1, 4, 4030, "no answer to FT_FILE_CRC", TdVerdict::NONE},
    {"error_block", {"--error", "1.3103=5"}, kTimeout1, 4, 3010, "block not acknowledged", TdVerdict::NONE},
    {"error_missing_blocks", {"--error", "1.3104=5"}, kTimeout1, 0, 0, "", TdVerdict::STORED},
    {"error_finalize", {"--error", "1.3105=5"}, kTimeout1, 4, 6010, "no answer to FT_FINALIZE", TdVerdict::NONE},
    // Blocks acknowledged but lost: re-sent while the cycles last.
    {"lost_blocks_resent", {"--lose-blocks", "2,5,19", "--lose-first-pass"}, kBlocks100, 0, 0, "", TdVerdict::STORED},
    {"lost_blocks_three_passes", {"--lose-blocks", "3", "--lose-passes", "3"}, kBlocks100, 0, 0, "", TdVerdict::STORED},
    {"lost_fraction_two_passes", {"--lose-fraction", "0.3", "--lose-passes", "2", "--seed", "11"}, kBlocks100, 0, 0, "",
     TdVerdict::STORED},
    // A block the device still misses after the third pass: asked once more, never finalised.
    {"lost_on_every_pass", {"--lose-blocks", "3"}, kBlocks100, 4, 5020, "blocks still missing after three re-send passes",
     TdVerdict::NONE},
    // The missing-block list is lost, so the device refuses the file at the finalising write;
    // the content of that answer is not judged by the tool (a warning on stderr and in the
    // exchange log), and the refusal shows in the device's verdict, never as a wrong file.
    {"missing_list_lost_refused_at_finalize", {"--lose-blocks", "3", "--error", "1.3104=5"}, kBlocks100, 0, 0, "",
     TdVerdict::REJECTED},
    // Answers that never arrive or arrive damaged.
    {"dropped_ack", {"--drop-ack-blocks", "4"}, kBlocks100, 4, 3010, "block not acknowledged", TdVerdict::NONE},
    {"corrupt_first_answer", {"--corrupt-crc", "1"}, kTimeout1, 4, 2020, "no block size from device", TdVerdict::NONE},
    {"corrupt_announcement_answer", {"--corrupt-crc", "1"}, kBlocks100, 4, 4010, "no answer to FT_FILE_NAME",
     TdVerdict::NONE},
    {"corrupt_random_answers", {"--corrupt-crc", "0.1", "--seed", "3"}, kBlocks100, 0, 0, "", TdVerdict::ANY},
    // One answer in 25 damaged (here the acknowledgement of block 16): fatal without
    // retries, a re-sent block with them.
    {"corrupt_every_25th", {"--corrupt-every", "25"}, kBlocks100, 4, 3010, "block not acknowledged", TdVerdict::NONE},
    {"corrupt_every_25th_retries", {"--corrupt-every", "25"}, kBlocks100Retries2, 0, 0, "", TdVerdict::STORED},
    // A radio path at 19200 bit/s that now and then takes longer than the time-out: the
    // answers to every 7th request come 1.4 s late and the requests sent meanwhile wait
    // behind them. The retry gets the first try's answers; the retry's own, one wire time
    // later, reach the next exchange, which skips them instead of taking them for its own
    // (the missing-block question would take two block acknowledgements, end without a
    // list, and the device would refuse the file at the finalising write).
    {"late_answers_retries_lost_blocks",
     {"--baud", "19200", "--late-every", "7", "--late-ms", "1400", "--lose-blocks", "2,5,19", "--lose-first-pass"},
     kBlocks100Retries2, 0, 0, "", TdVerdict::STORED},
    // The same with a device that keeps listing a block: never finalised, never exit 0.
    {"late_answers_retries_block_always_missing",
     {"--baud", "19200", "--late-every", "7", "--late-ms", "1400", "--lose-blocks", "3"}, kBlocks100Retries2, 4, 5020,
     "blocks still missing after three re-send passes", TdVerdict::NONE},
    // Noise bytes, start bytes among them: each costs only itself.
    {"stray_start_every_10th", {"--stray-start", "10"}, kBlocks100, 0, 0, "", TdVerdict::STORED},
    {"stray_start_every_answer", {"--stray-start", "1"}, kTimeout1, 0, 0, "", TdVerdict::STORED},
    {"garbage_between_frames", {"--garbage", "16", "--seed", "5"}, kBlocks100, 0, 0, "", TdVerdict::STORED},
    {"garbage_long", {"--garbage", "200", "--seed", "8"}, kBlocks100, 0, 0, "", TdVerdict::STORED},
    {"garbage_and_lost_blocks", {"--garbage", "40", "--seed", "6", "--lose-blocks", "0,7", "--lose-first-pass"},
     kBlocks100, 0, 0, "", TdVerdict::STORED},
    // Answers just inside and just past the time-out of 1 s.
    {"delay_inside_timeout", {"--delay", "700"}, kTimeout1, 0, 0, "", TdVerdict::STORED},
    {"delay_past_timeout", {"--delay", "1300"}, kTimeout1, 4, 2020, "no block size from device", TdVerdict::NONE},
    {"delay_past_timeout_announcement", {"--delay", "1300"}, kBlocks100, 4, 4010, "no answer to FT_FILE_NAME",
     TdVerdict::NONE},
    // The device is unplugged in the middle of the blocks.
    {"hangup_mid_blocks", {"--hangup-after", "6"}, kBlocks100, 4, 3010, "block not acknowledged", TdVerdict::NONE},
    // Unplugged right before the missing-block question (20 blocks of 100 bytes): the lost
    // line ends the waits at once instead of the 44 s of that question.
    {"hangup_before_missing_blocks", {"--hangup-after", "20"}, kBlocks100, 4, 6010, "no answer to FT_FINALIZE",
     TdVerdict::NONE, {}, {}, seconds(30)},
    // Local trouble: a file that is not there or cannot be read, logs that cannot be written.
    {"local_file_missing", {}, kTimeout1, 4, 1010, "local file not found", TdVerdict::NONE, "{dir}/missing.bin"},
    {"local_file_under_a_file", {}, kTimeout1, 4, 1010, "local file not found", TdVerdict::NONE, "{dir}/firmware.bin/x"},
    {"local_file_unreadable", {}, kTimeout1, 4, 2010, "local file cannot be opened", TdVerdict::NONE, "/proc/self/mem"},
    {"log_dir_unwritable", {}, kTimeout1, 0, 0, "", TdVerdict::STORED, {}, "{dir}/firmware.bin/logs"},
    // The file changes while its blocks go out (the device holds block 5 meanwhile).
    {"local_file_shrinks", {"--hold-block", "5"}, kBlocks100, 4, 3020, "local file changed or unreadable during the transfer",
     TdVerdict::NONE, {}, {}, seconds(60), Shrink},
    {"local_file_grows", {"--hold-block", "5"}, kBlocks100, 4, 3020, "local file changed or unreadable during the transfer",
     TdVerdict::NONE, {}, {}, seconds(60), Grow},
    // Limits met before anything is sent.
    {"remote_name_too_long", {}, {"timeout=1", "remote_filename=" + std::string(254, 'N')}, 4, 2050,
     "remote file name longer than 253 bytes", TdVerdict::NONE},
    {"max_block_size_above_65535", {"--max-block", "65736"}, kTimeout1, 0, 0, "", TdVerdict::STORED},
};
// clang-format on

class FaultMatrix : public testing::TestWithParam<TFaultRow> {};

TEST_P(FaultMatrix, EndsInTimeWithTheRightResultAndNeverAWrongFile) {
  const TFaultRow& row = GetParam();
  TRunSetup setup;
  setup.SimArgs = row.simArgs;
  setup.ToolArgs = row.toolArgs;
  setup.strLocalFile = row.localFile;
  setup.strLogDir = row.logDir;
  setup.Deadline = row.deadline;
  setup.ChangeSource = row.changeSource;
  const TRunResult r = RunTransfer(setup);
  ASSERT_TRUE(r.bSimReady) << r.strSimStderr;
  ASSERT_NE(r.iExitCode, -1) << "the tool did not end within " << row.deadline.count() << " s\n" << r.strStdout;
  const std::string context =
      "stdout:\n" + r.strStdout + "\nstderr:\n" + r.strStderr + "\nsimulator stderr:\n" + r.strSimStderr;

  // Neither program may crash, leak or trip a sanitizer, whatever the fault.
  EXPECT_EQ(r.iSimExitCode, 0) << context;
  for (const std::string* text : {&r.strStderr, &r.strSimStderr}) {
    EXPECT_EQ(text->find("Sanitizer"), std::string::npos) << *text;
    EXPECT_EQ(text->find("runtime error:"), std::string::npos) << *text;
  }
  EXPECT_NE(r.strStdout.find("[Finished]"), std::string::npos) << context;

  // The device never finalises a file that differs from the source.
  int stored = 0, rejected = 0;
  for (const std::string& line : r.SimLines) {
    if (line.rfind("STORED ", 0) == 0) ++stored;
    if (line.rfind("REJECTED ", 0) == 0) ++rejected;
  }
  for (const auto& [name, bytes] : r.Stored) {
    EXPECT_TRUE(bytes == r.strSource) << name << " differs from the source";
  }
  EXPECT_EQ(r.Stored.size(), static_cast<std::size_t>(stored)) << context;
  // Success is claimed only for a file the device holds, or one it refused only in its
  // answer to the finalising write (whose content the tool does not judge; the tool then
  // warns on stderr).
  if (r.iExitCode == 0) {
    EXPECT_EQ(stored + rejected, 1) << context;
    EXPECT_EQ(rejected == 1, r.strStderr.find("WARNING: FT_FINALIZE answered with") != std::string::npos) << context;
  }

  const auto has = [&](const std::string& text) { return r.strStdout.find(text) != std::string::npos; };
  if (row.verdict == TdVerdict::ANY) {
    EXPECT_TRUE(r.iExitCode == 0 || r.iExitCode == 4) << context;
    EXPECT_EQ(r.iExitCode == 4, has("ERROR: File transfer failed! (")) << context;
    return;
  }
  EXPECT_EQ(r.iExitCode, row.exitCode) << context;
  if (row.errorCode != 0) {
    EXPECT_TRUE(has(FailureLine(row.errorCode, row.reason))) << context;
  } else {
    EXPECT_FALSE(has("ERROR:")) << context;
  }
  switch (row.verdict) {
    case TdVerdict::NONE:
      EXPECT_EQ(stored + rejected, 0) << context;
      break;
    case TdVerdict::STORED:
      EXPECT_EQ(stored, 1) << context;
      EXPECT_EQ(rejected, 0) << context;
      break;
    case TdVerdict::REJECTED:
      EXPECT_EQ(stored, 0) << context;
      EXPECT_EQ(rejected, 1) << context;
      break;
    case TdVerdict::ANY:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<TFaultRow>& info) { return info.param.name; });

// A noisy line: random corrupted answers, garbage, blocks lost on up to two passes, under a
// dozen seeds. The outcome differs from seed to seed; what must hold is the same for all.
std::vector<TFaultRow> NoisyLineRows() {
  std::vector<TFaultRow> rows;
  for (int seed = 1; seed <= 12; ++seed)
    rows.push_back({"noisy_line_seed_" + std::to_string(seed),
                    {"--seed", std::to_string(seed), "--corrupt-crc", "0.02", "--garbage", "12", "--lose-fraction",
                     "0.2", "--lose-passes", "2"},
                    kBlocks100,
                    0,
                    0,
                    "",
                    TdVerdict::ANY});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(NoisyLine, FaultMatrix, testing::ValuesIn(NoisyLineRows()),
                         [](const testing::TestParamInfo<TFaultRow>& info) { return info.param.name; });

// The row-specific observations that the table cannot express.
TEST(FaultMatrixDetails, ABlockMissingAfterEveryPassIsAskedForFourTimesAndNeverFinalised) {
  TRunSetup setup;
  setup.SimArgs = {"--lose-blocks", "3"};
  setup.ToolArgs = kBlocks100;
  const TRunResult r = RunTransfer(setup);
  ASSERT_EQ(r.iExitCode, 4) << r.strStdout << r.strStderr;
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = r.strComLog.find(text); at != std::string::npos; at = r.strComLog.find(text, at + 1)) ++n;
    return n;
  };
  // GETVAL 1.3104 (0x1C20) four times; no SETVAL of 1.3105 (0x1C21).
  EXPECT_EQ(count("\\3A\\1C\\20"), 4u) << r.strComLog;
  EXPECT_EQ(count("\\1C\\21"), 0u);
  EXPECT_TRUE(r.SimLines.empty());
}

TEST(FaultMatrixDetails, HangUpIsReportedOnceAndEndsTheRunWithoutWaitingOnEachBlock) {
  TRunSetup setup;
  setup.SimArgs = {"--hangup-after", "6"};
  setup.ToolArgs = kBlocks100;
  const TRunResult r = RunTransfer(setup);
  ASSERT_EQ(r.iExitCode, 4) << r.strStdout << r.strStderr;
  ASSERT_FALSE(r.SimLines.empty());
  EXPECT_EQ(r.SimLines.front().rfind("HANGUP ", 0), 0u) << r.SimLines.front();
  EXPECT_NE(r.strStderr.find("Connection lost on ComPort COM1"), std::string::npos) << r.strStderr;
}

}  // namespace
