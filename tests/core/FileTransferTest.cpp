// The file-transfer worker driven through the facade over a pseudo-terminal: against the
// device simulator for whole transfers, and against a scripted device where the test needs
// answers no well-behaved device gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "ScriptedDevice.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "nms/facade/TVelorNms.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "sim/TNmsDeviceSimulator.h"

namespace fs = std::filesystem;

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

struct TransferOptions {
  Uint8 timeOut = 5;
  Uint32 retries = 0;
  String remote;
  /// Runs on the test's thread once the transfer has shown this percentage of its block
  /// step (state 19); -1 never.
  int atBlockPercent = -1;
  std::function<void()> atBlock;
};

class FileTransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velor-ft-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "ports");
    fs::create_directories(dir / "store");
  }
  void TearDown() override { fs::remove_all(dir); }

  /// Runs one transfer through the facade as the tool does (settings first) and returns
  /// its error code.
  int Transfer(const String& content, Uint16 blockSize, int com) { return Transfer(content, blockSize, com, TransferOptions()); }
  int Transfer(const String& content, Uint16 blockSize, int com, const TransferOptions& o) {
    local = (dir / "file.bin").string();
    if (content != kKeepFile) WriteFileBytes(local, content);
    TVelorNms nms;
    TCommPort port(nullptr);
    nms.vSetCommPort(&port);
    port.SetComPort(tdGetComPortFromNumber(com));
    port.DisableEvents();
    port.Open();
    EXPECT_TRUE(port.bGetConnected());
    nms.vStart();
    nms.vSetBlockSize(blockSize);
    nms.vSetTimeOut(o.timeOut);
    nms.vSetRetryCount(o.retries);
    nms.vStartFileTransfer(local, o.remote);
    bool reached = false;
    for (TdNmsProgress p = nms.tdGetProgress(); p.i32State != 1; p = nms.tdGetProgress()) {
      if (!reached && o.atBlock && p.i32State == 19 && p.i32Percent >= o.atBlockPercent) {
        reached = true;
        o.atBlock();
      }
      nms.bWaitForProgress(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(reached, static_cast<bool>(o.atBlock));
    log = nms.GetComLog().GetText();
    warning = nms.strGetTransferWarning();
    return nms.i32GetErrorCode();
  }

  /// Transfer's content that keeps the file already written.
  static inline const String kKeepFile = "<keep>";

  TSimOptions SimOptions(Uint32 maxBlock = 249) {
    TSimOptions o;
    o.strPortDir = (dir / "ports").string();
    o.iComNumber = 4;
    o.strStoreDir = (dir / "store").string();
    o.u32MaxBlockSize = maxBlock;
    setenv("VELOR_NMS_PORT_DIR", o.strPortDir.c_str(), 1);
    return o;
  }

  fs::path dir;
  String local;
  String log;
  String warning;
};

struct BlockSizeCase {
  const char* name;
  Uint32 deviceMax;
  Uint16 given;
  std::size_t fileSize;
  int error;
  unsigned long long blocks;  // block frames the device received
};

TEST_F(FileTransferTest, BlockSizesFromTheDeviceOrTheCommandLine) {
  for (const BlockSizeCase& c : {
           BlockSizeCase{"device offers 200", 200, 0, 1000, 0, 5},
           BlockSizeCase{"device offers more than fits a frame", 300, 0, 1000, 0, 5},  // 249-byte blocks
           BlockSizeCase{"device offers 65536 (4 bytes)", 65536, 0, 1000, 0, 5},        // 249 too
           BlockSizeCase{"device offers 65736 (4 bytes)", 65736, 0, 1000, 0, 5},
           BlockSizeCase{"given size wins", 249, 100, 1000, 0, 10},
           BlockSizeCase{"device offers 0", 0, 0, 1000, 2020, 0},
           BlockSizeCase{"empty file", 249, 0, 0, 0, 0},
           BlockSizeCase{"more than 65536 blocks", 249, 1, 65537, 2040, 0},
       }) {
    SCOPED_TRACE(c.name);
    TNmsDeviceSimulator sim(SimOptions(c.deviceMax));
    sim.vStart();
    const String content = RandomBytes(c.fileSize);
    EXPECT_EQ(Transfer(content, c.given, 4), c.error);
    sim.vStop();
    EXPECT_EQ(sim.Counters().u64BlocksReceived, c.blocks);
    if (c.error == 0) {
      EXPECT_EQ(ReadFileBytes((dir / "store" / "FILE.BIN").string()), content);
    } else {
      EXPECT_EQ(sim.Counters().u64TransfersStored, 0u);
    }
    fs::remove(dir / "store" / "FILE.BIN");
  }
}

// Limits fail before anything is sent: a name whose length byte would wrap, a file whose
// block numbers would (the latter before the file is read for its CRC: a sparse file of
// 1 TiB would take hours to read).
TEST_F(FileTransferTest, LimitsAreCheckedBeforeAnythingIsSent) {
  TNmsDeviceSimulator sim(SimOptions());
  sim.vStart();
  TransferOptions longName;
  longName.remote = String(254, 'N');
  EXPECT_EQ(Transfer("abc", 0, 4, longName), 2050);
  longName.remote = String(253, 'N');
  EXPECT_EQ(Transfer("abc", 100, 4, longName), 0);
  const auto requestsBefore = sim.Counters().u64Requests;

  local = (dir / "file.bin").string();
  {
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(1) << 40), 0);
    ::close(fd);
  }
  EXPECT_EQ(Transfer(kKeepFile, 249, 4), 2040);
  sim.vStop();
  EXPECT_EQ(sim.Counters().u64Requests, requestsBefore);
  EXPECT_EQ(sim.Counters().u64TransfersStored, 1u);
}

// One corrupted answer in 25: without retries it ends the transfer, with two it costs a
// time-out and a re-sent request.
TEST_F(FileTransferTest, RetriesCarryATransferOverCorruptedAnswers) {
  TSimOptions options = SimOptions();
  options.Faults.u32CorruptEvery = 25;
  const String content = RandomBytes(2000);
  for (Uint32 retries : {0u, 2u}) {
    SCOPED_TRACE(retries);
    TNmsDeviceSimulator sim(options);
    sim.vStart();
    TransferOptions o;
    o.timeOut = 1;
    o.retries = retries;
    EXPECT_EQ(Transfer(content, 100, 4, o), retries == 0 ? 3010 : 0);
    sim.vStop();
    EXPECT_EQ(sim.Counters().u64AnswersCorrupted, 1u);
    if (retries != 0) {
      EXPECT_EQ(ReadFileBytes((dir / "store" / "FILE.BIN").string()), content);
    }
    EXPECT_EQ(sim.Counters().u64TransfersStored, retries == 0 ? 0u : 1u);
    fs::remove(dir / "store" / "FILE.BIN");
  }
}

// The file sent is the file announced: one that shrinks or grows while its blocks go out
// ends the transfer with 3020, and the device is never told to finalise.
TEST_F(FileTransferTest, AFileThatChangesUnderTheTransferFails) {
  const String content = RandomBytes(2000);  // 20 blocks of 100
  const struct {
    const char* name;
    Uint16 holdBlock;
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
    options.Faults.bHoldBlock = true;
    options.Faults.u16HoldBlock = c.holdBlock;
    if (c.loseLastBlockOnce) {
      options.Faults.LoseBlocks = {19};
      options.Faults.u32LosePasses = 1;
    }
    TNmsDeviceSimulator sim(options);
    sim.vStart();
    WriteFileBytes((dir / "file.bin").string(), content);
    TransferOptions o;
    // The block before the held one is acknowledged: the held block's answers are what
    // the worker waits for now.
    o.atBlockPercent = (c.holdBlock - 1) * 100 / 20;
    o.atBlock = [&] {
      // The held block has been read and sent: the change is met by a later read.
      ASSERT_TRUE(sim.bWaitHeld(std::chrono::seconds(20)));
      c.change((dir / "file.bin").string());
      sim.vReleaseHold();
    };
    EXPECT_EQ(Transfer(kKeepFile, 100, 4, o), 3020);
    sim.vStop();
    EXPECT_TRUE(sim.vGetVerdicts().empty()) << "the device was told to finalise";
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
    device.vSetScript([missing, this](const String& r) mutable {
      using S = ScriptedDevice;
      std::lock_guard lock(mutex);
      // Header (8 bytes), DType, then GETVAL: id; SETVAL: length, id, value.
      const Uint8 cmd = static_cast<Uint8>(r[8]);
      const std::size_t at = cmd == 0x3A ? 9 : 10;
      const Uint16 id = static_cast<Uint16>(static_cast<Uint8>(r[at]) << 8 | static_cast<Uint8>(r[at + 1]));
      if (cmd == 0x3A && id == FT_MISSING_BLOCKS) {
        String list = questions < missing.size() ? missing[questions] : String();
        ++questions;
        return std::vector<String>{S::Ack(), S::Value(id, list)};
      }
      if (cmd == 0x3A) return std::vector<String>{S::Ack(), S::Value(id, String("\x00\xF9", 2))};
      if (id == FT_FILE_BLOCK) blocks.push_back(r.substr(12, 4));  // CRC and block number
      if (static_cast<Uint8>(r[0]) & 0x20) return std::vector<String>{S::Ack(0x45)};
      return std::vector<String>{S::Ack(0x45), S::Value(id, r.substr(12))};
    });
  }
  std::vector<Uint16> BlockNumbers() {
    std::lock_guard lock(mutex);
    std::vector<Uint16> n;
    for (const auto& b : blocks) n.push_back(static_cast<Uint16>(static_cast<Uint8>(b[2]) << 8 | static_cast<Uint8>(b[3])));
    return n;
  }
  std::size_t Questions() {
    std::lock_guard lock(mutex);
    return questions;
  }
  // Filled by the device's thread, read by the test's.
  std::mutex mutex;
  std::size_t questions = 0;
  std::vector<String> blocks;
  ScriptedDevice device{6};
};

TEST_F(ScriptedTransferTest, MissingBlocksAreResentInOrderAndUnknownNumbersSkipped) {
  Script({String("\x00\x05\x00\x09\xFF\xFF\x00", 7)});
  EXPECT_EQ(Transfer(RandomBytes(2490), 249, 6), 0);  // 10 blocks
  std::vector<Uint16> expected;
  for (Uint16 i = 0; i < 10; ++i) expected.push_back(i);
  expected.push_back(5);
  expected.push_back(9);
  EXPECT_EQ(BlockNumbers(), expected);
  EXPECT_NE(log.find("WARNING: missing block 65535 is not below the block count 10, skipped"), String::npos);
  EXPECT_EQ(Questions(), 2u);  // the second question gets an empty list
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
    {
      std::lock_guard lock(mutex);
      questions = 0;
      blocks.clear();
    }
    Script(c.answers);
    EXPECT_EQ(Transfer(RandomBytes(600), 249, 6), c.error);
    EXPECT_EQ(Questions(), c.questions);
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
  std::atomic<int> finalizeWrites{0};
  device.vSetScript([&](const String& r) {
    using S = ScriptedDevice;
    const Uint8 cmd = static_cast<Uint8>(r[8]);
    const std::size_t at = cmd == 0x3A ? 9 : 10;
    const Uint16 id = static_cast<Uint16>(static_cast<Uint8>(r[at]) << 8 | static_cast<Uint8>(r[at + 1]));
    if (cmd == 0x3A) return std::vector<String>{S::Ack(), S::Value(id, String())};
    if (static_cast<Uint8>(r[0]) & 0x20) return std::vector<String>{S::Ack(0x45)};
    if (id == FT_FINALIZE) {
      ++finalizeWrites;
      return std::vector<String>{S::Ack(0x45), S::Value(id, String("\x00", 1))};
    }
    return std::vector<String>{S::Ack(0x45), S::Value(id, r.substr(12))};
  });
  TransferOptions o;
  o.retries = 2;
  EXPECT_EQ(Transfer(RandomBytes(300), 249, 6, o), 0);
  EXPECT_EQ(finalizeWrites.load(), 1);
  EXPECT_EQ(warning, "WARNING: FT_FINALIZE answered with [\\00], not the value written [\\01]");
  EXPECT_NE(log.find(warning), String::npos);
}

TEST_F(ScriptedTransferTest, BlocksCarryTheFileCrcOfTheWholeFile) {
  Script({});
  const String content = "123456789";
  EXPECT_EQ(Transfer(content, 4, 6), 0);
  std::lock_guard lock(mutex);
  ASSERT_EQ(blocks.size(), 3u);
  for (const auto& b : blocks) EXPECT_EQ(b.substr(0, 2), String("\x6F\x91", 2));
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
