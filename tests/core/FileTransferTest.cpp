// The file-transfer worker driven through the facade over a pseudo-terminal: against the
// device simulator for whole transfers, and against a scripted device where the test needs
// answers no well-behaved device gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ScriptedDevice.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNms.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "sim/TNmsDeviceSimulator.h"

namespace fs = std::filesystem;

namespace {

String RandomBytes(std::size_t size) {
  std::mt19937 gen(static_cast<unsigned>(size) + 1);
  String bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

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

  /// Runs one transfer through the facade and returns its error code.
  int Transfer(const String& content, Uint16 blockSize, int com, Uint8 timeOut = 5) {
    local = (dir / "file.bin").string();
    WriteFileBytes(local, content);
    TVelorNms nms;
    TCommPort port(nullptr);
    nms.vSetCommPort(&port);
    port.SetComPort(tdGetComPortFromNumber(com));
    port.DisableEvents();
    port.Open();
    EXPECT_TRUE(port.bGetConnected());
    nms.vStart();
    nms.vSetBlockSize(blockSize);
    nms.vStartFileTransfer(local, "");
    nms.vSetTimeOut(timeOut);
    EXPECT_EQ(nms.i32GetState(), 16);  // taken before the worker's first pass
    while (nms.i32GetState() != 1) nms.bWaitForProgress(std::chrono::milliseconds(100));
    log = nms.GetComLog().GetText();
    return nms.i32GetErrorCode();
  }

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

TEST_F(ScriptedTransferTest, ADeviceThatKeepsMissingBlocksIsAskedThreeTimesThenFinalised) {
  Script({String("\x00\x01", 2), String("\x00\x01", 2), String("\x00\x01", 2), String("\x00\x01", 2)});
  EXPECT_EQ(Transfer(RandomBytes(600), 249, 6), 0);
  EXPECT_EQ(Questions(), 3u);
  EXPECT_EQ(BlockNumbers(), (std::vector<Uint16>{0, 1, 2, 1, 1, 1}));
  EXPECT_NE(log.find("\\1C\\21\\01"), String::npos) << "the finalising write follows";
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
