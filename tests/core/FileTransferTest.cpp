// The file-transfer worker driven through the facade on the in-process link and a manual
// clock: against the simulator's device model for whole transfers, and against a script
// where the test needs answers no well-behaved device gives. No pseudo-terminal, and every
// time-out and pause passes on the clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "base/VelorBase.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TVelorNms.h"
#include "support/FakeNmsLink.h"
#include "support/NmsAnswerPackets.h"

namespace fs = std::filesystem;
namespace A = nms_answers;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

void AppendFileBytes(const String& path, const String& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

String RandomBytes(std::size_t size) {
  std::mt19937 gen(static_cast<unsigned>(size) + 1);
  String bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

Uint16 Word(const String& bytes, std::size_t at) {
  return static_cast<Uint16>(static_cast<Uint8>(bytes[at]) << 8 | static_cast<Uint8>(bytes[at + 1]));
}
/// The NMS id of a request packet (header, DType, then GETVAL: id; SETVAL: length, id).
Uint16 RequestId(const String& r) { return Word(r, static_cast<Uint8>(r[8]) == 0x3A ? 9 : 10); }
bool IsBlock(const String& r) { return static_cast<Uint8>(r[8]) == 0x45 && RequestId(r) == FT_FILE_BLOCK; }
/// The block number of a block request (after CRC and the 4 bytes before the value).
Uint16 BlockNumber(const String& r) { return Word(r, 14); }

struct TransferOptions {
  Uint8 timeOut = 5;
  Uint32 retries = 0;
  String remote;
};

class FileTransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("velor-ft-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "store");
    vSetDevice(SimOptions());
  }
  void TearDown() override { fs::remove_all(dir); }

  TSimOptions SimOptions(Uint32 maxBlock = 249) {
    TSimOptions o;
    o.strStoreDir = (dir / "store").string();
    o.u32MaxBlockSize = maxBlock;
    return o;
  }
  /// A fresh device (and link) for the next transfers.
  void vSetDevice(const TSimOptions& options) {
    link = std::make_unique<FakeNmsLink>(clock, options);
    link->Device().FileStore().vSetVerdictSink([this](const TSimVerdict& v) { verdicts.push_back(v); });
    verdicts.clear();
  }

  /// Runs one transfer through the facade as the tool does (settings first) and returns
  /// its error code; `took` is the time it took on the clock.
  int Transfer(const String& content, Uint16 blockSize, const TransferOptions& o = TransferOptions()) {
    local = (dir / "file.bin").string();
    if (content != kKeepFile) WriteFileBytes(local, content);
    TVelorNms nms(clock);
    nms.vSetLink(link.get());
    nms.vStart();
    nms.vSetBlockSize(blockSize);
    nms.vSetTimeOut(o.timeOut);
    nms.vSetRetryCount(o.retries);
    const TClock::TimePoint start = clock.tpNow();
    nms.vStartFileTransfer(local, o.remote);
    while (nms.tdGetProgress().i32State != 1) nms.bWaitForProgress(milliseconds(100));
    took = clock.tpNow() - start;
    log = nms.GetComLog().GetText();
    warning = nms.strGetTransferWarning();
    failed = nms.tdGetFailedExchange();
    figures = nms.GetTransferProgress().tdGetFigures();
    for (Uint32 pass = 0; pass < TNmsTransferProgress::kPassCount; ++pass)
      rows[pass] = nms.GetTransferProgress().GetPassStates(pass);
    return nms.i32GetErrorCode();
  }

  /// Transfer's content that keeps the file already written.
  static inline const String kKeepFile = "<keep>";

  std::vector<Uint16> BlockNumbers() const {
    std::vector<Uint16> n;
    for (const String& r : link->Requests())
      if (IsBlock(r)) n.push_back(BlockNumber(r));
    return n;
  }
  std::size_t RequestsFor(Uint16 id) const {
    std::size_t count = 0;
    for (const String& r : link->Requests()) count += RequestId(r) == id ? 1 : 0;
    return count;
  }
  String Stored() const { return ReadFileBytes((dir / "store" / "FILE.BIN").string()); }

  fs::path dir;
  TManualClock clock;
  std::unique_ptr<FakeNmsLink> link;
  /// Written by the worker's thread, read once the transfer is over.
  std::vector<TSimVerdict> verdicts;
  String local;
  String log;
  String warning;
  TdFailedExchange failed;
  TClock::Duration took{};
  /// The block-level progress as the transfer left it: figures and each pass's row.
  TdTransferFigures figures;
  std::array<std::vector<std::uint8_t>, TNmsTransferProgress::kPassCount> rows;
};

/// How often a row holds `state`.
std::size_t CountState(const std::vector<std::uint8_t>& row, TdBlockState state) {
  return static_cast<std::size_t>(std::count(row.begin(), row.end(), static_cast<std::uint8_t>(state)));
}

TEST_F(FileTransferTest, AFileArrivesWholeAfterTheDevicesFinalPause) {
  const String content = RandomBytes(1000);
  EXPECT_EQ(Transfer(content, 0), 0);
  EXPECT_EQ(Stored(), content);
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].bStored);
  EXPECT_EQ(BlockNumbers(), (std::vector<Uint16>{0, 1, 2, 3, 4}));
  EXPECT_EQ(RequestsFor(FT_MISSING_BLOCKS), 1u);
  // Every answer came at once: the only time spent is the pause after finalising.
  EXPECT_EQ(took, seconds(1));
}

struct BlockSizeCase {
  const char* name;
  Uint32 deviceMax;
  Uint16 given;
  std::size_t fileSize;
  int error;
  std::size_t blocks;  // block requests the device received
};

TEST_F(FileTransferTest, BlockSizesFromTheDeviceOrTheCommandLine) {
  for (const BlockSizeCase& c : {
           BlockSizeCase{"device offers 200", 200, 0, 1000, 0, 5},
           BlockSizeCase{"device offers more than fits a frame", 300, 0, 1000, 0, 5},  // 249-byte blocks
           BlockSizeCase{"device offers 65536 (4 bytes)", 65536, 0, 1000, 0, 5},       // 249 too
           BlockSizeCase{"device offers 65736 (4 bytes)", 65736, 0, 1000, 0, 5},
           BlockSizeCase{"given size wins", 249, 100, 1000, 0, 10},
           BlockSizeCase{"device offers 0", 0, 0, 1000, 2020, 0},
           BlockSizeCase{"empty file", 249, 0, 0, 0, 0},
           BlockSizeCase{"more than 65536 blocks", 249, 1, 65537, 2040, 0},
       }) {
    SCOPED_TRACE(c.name);
    vSetDevice(SimOptions(c.deviceMax));
    const String content = RandomBytes(c.fileSize);
    EXPECT_EQ(Transfer(content, c.given), c.error);
    EXPECT_EQ(BlockNumbers().size(), c.blocks);
    if (c.error == 0) {
      EXPECT_EQ(Stored(), content);
    } else {
      EXPECT_TRUE(verdicts.empty());
    }
    fs::remove(dir / "store" / "FILE.BIN");
  }
}

// Limits fail before anything is sent: a name whose length byte would wrap, a file whose
// block numbers would (the latter before the file is read for its CRC: a sparse file of
// 1 TiB would take hours to read).
TEST_F(FileTransferTest, LimitsAreCheckedBeforeAnythingIsSent) {
  TransferOptions longName;
  longName.remote = String(254, 'N');
  EXPECT_EQ(Transfer("abc", 0, longName), 2050);
  longName.remote = String(253, 'N');
  EXPECT_EQ(Transfer("abc", 100, longName), 0);
  const std::size_t requestsBefore = link->uRequestCount();

  local = (dir / "file.bin").string();
  {
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(1) << 40), 0);
    ::close(fd);
  }
  EXPECT_EQ(Transfer(kKeepFile, 249), 2040);
  EXPECT_EQ(link->uRequestCount(), requestsBefore);
  EXPECT_EQ(verdicts.size(), 1u);
}

// One corrupted answer in 25: without retries it ends the transfer, with two it costs a
// time-out and a re-sent request.
TEST_F(FileTransferTest, RetriesCarryATransferOverCorruptedAnswers) {
  TSimOptions options = SimOptions();
  options.Faults.u32CorruptEvery = 25;
  const String content = RandomBytes(2000);
  for (Uint32 retries : {0u, 2u}) {
    SCOPED_TRACE(retries);
    vSetDevice(options);
    TransferOptions o;
    o.timeOut = 1;
    o.retries = retries;
    EXPECT_EQ(Transfer(content, 100, o), retries == 0 ? 3010 : 0);
    EXPECT_EQ(link->u32GetCrcErrorCount(), 1u);
    if (retries != 0) {
      EXPECT_EQ(Stored(), content);
      EXPECT_EQ(took, seconds(1) + seconds(1));  // the time-out, and the final pause
    }
    EXPECT_EQ(verdicts.size(), retries == 0 ? 0u : 1u);
    fs::remove(dir / "store" / "FILE.BIN");
  }
}

// Blocks the device lost are asked for and sent again; blocks it still misses after the
// third pass fail the transfer (5020) without the finalising write.
TEST_F(FileTransferTest, LostBlocksAreSentAgainUpToThreePasses) {
  const String content = RandomBytes(2000);  // 20 blocks of 100
  const struct {
    const char* name;
    std::set<Uint16> lose;
    Uint32 losePasses;
    int error;
    std::size_t questions;
  } cases[] = {
      {"lost once", {3, 17}, 1, 0, 2},
      {"lost on the first three sendings", {8}, 3, 0, 4},
      {"lost on every sending", {8}, 0, 5020, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSimOptions options = SimOptions();
    options.Faults.LoseBlocks = c.lose;
    options.Faults.u32LosePasses = c.losePasses;
    vSetDevice(options);
    EXPECT_EQ(Transfer(content, 100), c.error);
    EXPECT_EQ(RequestsFor(FT_MISSING_BLOCKS), c.questions);
    const std::vector<Uint16> blocks = BlockNumbers();
    for (Uint16 lost : c.lose)
      EXPECT_EQ(std::count(blocks.begin(), blocks.end(), lost), 1 + std::min<Uint32>(c.questions - 1, 3));
    EXPECT_EQ(RequestsFor(FT_FINALIZE), c.error == 0 ? 1u : 0u);
    EXPECT_EQ(verdicts.size(), c.error == 0 ? 1u : 0u);
    // The block map a host draws: the first pass whole, each re-send pass exactly the blocks
    // the device listed before it, re-sent; the bytes count every sending.
    const Uint32 passes = static_cast<Uint32>(std::min<std::size_t>(c.questions - 1, 3));
    EXPECT_EQ(CountState(rows[0], TdBlockState::bsAcknowledged), 20u);
    for (Uint32 pass = 1; pass < TNmsTransferProgress::kPassCount; ++pass) {
      ASSERT_EQ(rows[pass].size(), 20u);
      EXPECT_EQ(CountState(rows[pass], TdBlockState::bsResent), pass <= passes ? c.lose.size() : 0u);
      for (Uint16 lost : c.lose)
        EXPECT_EQ(rows[pass][lost],
                  static_cast<std::uint8_t>(pass <= passes ? TdBlockState::bsResent : TdBlockState::bsNone));
    }
    EXPECT_EQ(figures.u32BlocksResent, passes * c.lose.size());
    EXPECT_EQ(figures.u64BytesSent, 2000u + 100u * passes * c.lose.size());
    EXPECT_EQ(figures.u32BlockCount, 20u);
    EXPECT_EQ(figures.i32State, 1);
    if (c.error == 0) {
      EXPECT_EQ(Stored(), content);
    } else {
      EXPECT_NE(log.find("ERROR: the device still misses 1 block(s) after 3 re-send passes"), String::npos);
    }
    fs::remove(dir / "store" / "FILE.BIN");
  }
}

// The missing-block question has a time-out of its own, 44 s, and no retries; the other
// exchanges keep theirs.
TEST_F(FileTransferTest, TheMissingBlockQuestionWaits44Seconds) {
  TSimOptions options = SimOptions();
  options.Faults.SilentIds = {FT_MISSING_BLOCKS, FT_FILE_SIZE};
  vSetDevice(options);
  std::vector<std::pair<Uint16, TClock::TimePoint>> sent;  // on the worker's thread
  link->vSetHook([&](std::size_t, const String& r) { sent.emplace_back(RequestId(r), clock.tpNow()); });
  TransferOptions o;
  o.retries = 2;
  EXPECT_EQ(Transfer(RandomBytes(500), 100, o), 4020);  // no answer to FT_FILE_SIZE
  // FT_FILE_SIZE: three attempts of 5 s each; a failed transfer is not finalised, and
  // makes no pause.
  EXPECT_EQ(took, seconds(15));
  ASSERT_EQ(RequestsFor(FT_FILE_SIZE), 3u);

  // The same silence on the question alone: the file is sent and finalised, the one
  // question having taken 44 s.
  options.Faults.SilentIds = {FT_MISSING_BLOCKS};
  vSetDevice(options);
  sent.clear();
  link->vSetHook([&](std::size_t, const String& r) { sent.emplace_back(RequestId(r), clock.tpNow()); });
  EXPECT_EQ(Transfer(RandomBytes(500), 100, o), 0);
  EXPECT_EQ(RequestsFor(FT_MISSING_BLOCKS), 1u);
  ASSERT_GE(sent.size(), 2u);
  ASSERT_EQ(sent[sent.size() - 2].first, FT_MISSING_BLOCKS);
  EXPECT_EQ(sent.back().first, FT_FINALIZE);
  EXPECT_EQ(sent.back().second - sent[sent.size() - 2].second, seconds(44));
  EXPECT_EQ(took, seconds(44) + seconds(1));
}

TEST_F(FileTransferTest, ALostLineEndsTheTransferAtOnce) {
  link->vLoseLineAfter(8);  // block size, announcements, then three blocks
  TransferOptions o;
  o.retries = 2;
  EXPECT_EQ(Transfer(RandomBytes(2000), 100, o), 3010);
  EXPECT_EQ(took, TClock::Duration::zero());
  EXPECT_TRUE(verdicts.empty());
}

// Each step's request meets a device that never answers it, one that refuses it with an
// ERROR, and a line that damages every answer to it: the transfer fails with the step's code
// either way, and keeps what happened to the request, so that a refusal is not reported as
// silence (nor silence as a refusal).
TEST_F(FileTransferTest, AFailedStepKeepsWhetherTheDeviceRefusedOrNeverAnswered) {
  enum Kind { kNoAnswer, kRefused, kDamaged };
  const struct {
    const char* step;
    Uint16 id;
    std::size_t nth;  // the request for `id` that meets the fault (the re-send: block 1 again)
    Uint16 blockSize;
    int error;
    const char* about;
  } steps[] = {
      {"largest block size", MAX_BLOCK_SIZE, 1, 0, 2020, ""},
      {"name", FT_FILE_NAME, 1, 100, 4010, ""},
      {"block size", FT_BLOCK_SIZE, 1, 100, 4040, ""},
      {"size", FT_FILE_SIZE, 1, 100, 4020, ""},
      {"CRC", FT_FILE_CRC, 1, 100, 4030, ""},
      {"blocks", FT_FILE_BLOCK, 2, 100, 3010, " for block 1"},
      {"re-sent blocks", FT_FILE_BLOCK, 4, 100, 5010, " for block 1"},
      {"finalise", FT_FINALIZE, 1, 100, 6010, ""},
  };
  for (const auto& s : steps) {
    for (const Kind kind : {kNoAnswer, kRefused, kDamaged}) {
      SCOPED_TRACE(String(s.step) + (kind == kNoAnswer ? ", no answer" : kind == kRefused ? ", ERROR 5" : ", damaged"));
      TSimOptions options = SimOptions();
      // Block 1 is lost once, so that the device asks for it again.
      options.Faults.LoseBlocks = {1};
      options.Faults.u32LosePasses = 1;
      vSetDevice(options);
      std::size_t seen = 0;
      link->vSetHook([&, this](std::size_t, const String& r) {
        if (RequestId(r) != s.id || ++seen != s.nth) return;
        if (kind == kNoAnswer) link->vDropAnswers(1000);
        if (kind == kDamaged) link->vCorruptAnswers(1000);
        if (kind == kRefused)
          link->vSetScript([](const String& q) {
            const Uint8 cmd = static_cast<Uint8>(q[8]);
            // ERROR in place of the VALUE, or of the ACK when no VALUE is awaited.
            if (cmd == 0x45 && (static_cast<Uint8>(q[0]) & 0x20)) return std::vector<String>{A::Error(cmd, 5)};
            return std::vector<String>{A::Ack(cmd), A::Error(cmd, 5)};
          });
      });
      EXPECT_EQ(Transfer(RandomBytes(300), s.blockSize), s.error);
      ASSERT_TRUE(failed.bValid());
      EXPECT_EQ(failed.tdExchange.u16Id, s.id);
      const String request = String(pszGetFileTransferIdName(s.id)) + " (" + NmsIdToString(s.id) + ")" + s.about;
      switch (kind) {
        case kNoAnswer:
          EXPECT_EQ(failed.tdExchange.tdOutcome, TdExchangeOutcome::eoNO_ANSWER);
          EXPECT_FALSE(failed.tdExchange.bDamagedOnly());
          EXPECT_EQ(failed.strGetRefusalLine(), "");
          break;
        case kRefused:
          EXPECT_TRUE(failed.tdExchange.bErrorAnswer);
          EXPECT_EQ(failed.tdExchange.u16DeviceError, 5);
          EXPECT_EQ(failed.strGetRefusalLine(), "The device refused " + request + " with error code 5");
          EXPECT_EQ(failed.strGetRefusalLine("Value out of range"),
                    "The device refused " + request + " with error code 5: Value out of range");
          EXPECT_NE(log.find("ERROR: '"), String::npos) << "the exchange log shows the ERROR answer";
          break;
        case kDamaged:
          EXPECT_TRUE(failed.tdExchange.bDamagedOnly());
          EXPECT_EQ(failed.strGetRefusalLine(), "");
          break;
      }
    }
  }
}

// The file sent is the file announced: one that shrinks or grows while its blocks go out
// ends the transfer with 3020, and the device is never told to finalise.
TEST_F(FileTransferTest, AFileThatChangesUnderTheTransferFails) {
  const String content = RandomBytes(2000);  // 20 blocks of 100
  const struct {
    const char* name;
    Uint16 changeAtBlock;
    bool loseLastBlockOnce;  // so the change is met in the re-send pass
    std::function<void(const String&)> change;
  } cases[] = {
      {"shrinks in the block pass", 5, false, [](const String& f) { fs::resize_file(f, 1000); }},
      {"grows in the block pass", 5, false, [](const String& f) { AppendFileBytes(f, "more"); }},
      {"shrinks before the re-send pass", 19, true, [](const String& f) { fs::resize_file(f, 1950); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSimOptions options = SimOptions();
    if (c.loseLastBlockOnce) {
      options.Faults.LoseBlocks = {19};
      options.Faults.u32LosePasses = 1;
    }
    vSetDevice(options);
    WriteFileBytes((dir / "file.bin").string(), content);
    // The block has been read and is being sent: the change is met by a later read.
    bool changed = false;
    link->vSetHook([&](std::size_t, const String& r) {
      if (!changed && IsBlock(r) && BlockNumber(r) == c.changeAtBlock) {
        changed = true;
        c.change((dir / "file.bin").string());
      }
    });
    EXPECT_EQ(Transfer(kKeepFile, 100), 3020);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(verdicts.empty()) << "the device was told to finalise";
    EXPECT_EQ(RequestsFor(FT_FINALIZE), 0u);
    EXPECT_NE(log.find("ERROR: block "), String::npos);
    // Met in the re-send pass: the lost block was asked for, and read short.
    EXPECT_EQ(log.find("ERROR: block 19 of the local file: only 50 of 100 bytes read") != String::npos,
              c.loseLastBlockOnce);
  }
}

// A scripted device: writes are acknowledged (and echoed when a value is awaited), the
// missing-block question gets the answers of `missing`, one per question.
class ScriptedTransferTest : public FileTransferTest {
protected:
  void Script(std::vector<String> missing) {
    questions = 0;
    link->vSetScript([missing, this](const String& r) mutable {
      const Uint8 cmd = static_cast<Uint8>(r[8]);
      const Uint16 id = RequestId(r);
      if (cmd == 0x3A && id == FT_MISSING_BLOCKS) {
        String list = questions < missing.size() ? missing[questions] : String();
        ++questions;
        return std::vector<String>{A::Ack(), A::Value(id, list)};
      }
      if (cmd == 0x3A) return std::vector<String>{A::Ack(), A::Value(id, String("\x00\xF9", 2))};
      if (static_cast<Uint8>(r[0]) & 0x20) return std::vector<String>{A::Ack(0x45)};
      return std::vector<String>{A::Ack(0x45), A::Value(id, r.substr(12))};
    });
  }
  /// Written by the script on the worker's thread, read once the transfer is over.
  std::size_t questions = 0;
};

TEST_F(ScriptedTransferTest, MissingBlocksAreResentInOrderAndUnknownNumbersSkipped) {
  Script({String("\x00\x05\x00\x09\xFF\xFF\x00", 7)});
  EXPECT_EQ(Transfer(RandomBytes(2490), 249), 0);  // 10 blocks
  std::vector<Uint16> expected;
  for (Uint16 i = 0; i < 10; ++i) expected.push_back(i);
  expected.push_back(5);
  expected.push_back(9);
  EXPECT_EQ(BlockNumbers(), expected);
  EXPECT_NE(log.find("WARNING: missing block 65535 is not below the block count 10, skipped"), String::npos);
  EXPECT_EQ(questions, 2u);  // the second question gets an empty list
}

// After the third re-send pass the device is asked once more: blocks it still lists fail
// the transfer and the finalising write is not sent.
TEST_F(ScriptedTransferTest, BlocksStillMissingAfterTheThirdPassFailTheTransfer) {
  const String one("\x00\x01", 2);
  const struct {
    const char* name;
    std::vector<String> answers;
    int error;
    std::size_t questions;
    std::vector<Uint16> blocks;
  } cases[] = {
      {"listed after every pass", {one, one, one, one}, 5020, 4, {0, 1, 2, 1, 1, 1}},
      {"none left after the third pass", {one, one, one, String()}, 0, 4, {0, 1, 2, 1, 1, 1}},
      {"none left after the second pass", {one, one, String()}, 0, 3, {0, 1, 2, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vSetDevice(SimOptions());
    Script(c.answers);
    EXPECT_EQ(Transfer(RandomBytes(600), 249), c.error);
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(BlockNumbers(), c.blocks);
    EXPECT_EQ(log.find("\\1C\\21\\01") != String::npos, c.error == 0) << "the finalising write";
    if (c.error != 0) {
      EXPECT_NE(log.find("ERROR: the device still misses 1 block(s) after 3 re-send passes"), String::npos);
    }
  }
}

// What a device answers to the finalising write is not defined: another value is no
// failure, and not sent again for, but a warning.
TEST_F(ScriptedTransferTest, AnotherFinalizeAnswerIsAWarningNotAFailure) {
  link->vSetScript([&](const String& r) {
    const Uint8 cmd = static_cast<Uint8>(r[8]);
    const Uint16 id = RequestId(r);
    if (cmd == 0x3A) return std::vector<String>{A::Ack(), A::Value(id, String())};
    if (static_cast<Uint8>(r[0]) & 0x20) return std::vector<String>{A::Ack(0x45)};
    if (id == FT_FINALIZE) return std::vector<String>{A::Ack(0x45), A::Value(id, String("\x00", 1))};
    return std::vector<String>{A::Ack(0x45), A::Value(id, r.substr(12))};
  });
  TransferOptions o;
  o.retries = 2;
  EXPECT_EQ(Transfer(RandomBytes(300), 249, o), 0);
  EXPECT_EQ(RequestsFor(FT_FINALIZE), 1u);
  EXPECT_EQ(warning, "WARNING: FT_FINALIZE answered with [\\00], not the value written [\\01]");
  EXPECT_NE(log.find(warning), String::npos);
}

TEST_F(ScriptedTransferTest, BlocksCarryTheFileCrcOfTheWholeFile) {
  Script({});
  const String content = "123456789";
  EXPECT_EQ(Transfer(content, 4), 0);
  std::size_t blocks = 0;
  for (const String& r : link->Requests()) {
    if (!IsBlock(r)) continue;
    ++blocks;
    EXPECT_EQ(r.substr(12, 2), String("\x6F\x91", 2));
  }
  EXPECT_EQ(blocks, 3u);
  EXPECT_EQ(u16FileCrcUpdate(0xFFFF, "abc", 3), 0x61DA);
}

TEST(FileTransferFacade, StatesPercentagesAndTexts) {
  TVelorNms nms;
  nms.vStart();
  EXPECT_EQ(nms.i32GetState(), 1);
  EXPECT_EQ(nms.i32GetPercent(), 100);
  EXPECT_EQ(TVelorNms::strGetStateText(0), "");
  EXPECT_EQ(TVelorNms::strGetStateText(1), "");
  EXPECT_EQ(TVelorNms::strGetStateText(19), "[Sending file blocks...]");
  EXPECT_EQ(TVelorNms::strGetStateText(22), "[FINISHED]");
  EXPECT_EQ(TVelorNms::strGetStateText(23), "Undefined");
  EXPECT_EQ(strGetTransferErrorText(6010), "no answer to FT_FINALIZE");
  auto* ft = nms.pGetFileTransferHandler();
  ft->vStartFileTransfer("/some/dir/fw.bin", "");
  EXPECT_EQ(ft->strGetRemoteFileName(), "FW.BIN");
  EXPECT_EQ(ft->strGetLocalFileName(), "/some/dir/fw.bin");
  // Without a file the worker fails in its first state and returns to idle.
  while (nms.i32GetState() != 1) nms.bWaitForProgress(std::chrono::milliseconds(100));
  EXPECT_EQ(nms.i32GetErrorCode(), 1010);
}

TEST(FileTransferFacade, AFacadeWhoseWorkersNeverStartedIsDestroyedWithoutHanging) {
  auto nms = std::make_unique<TVelorNms>();
  nms.reset();
  SUCCEED();
}

}  // namespace
