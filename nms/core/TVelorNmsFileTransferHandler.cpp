#include "nms/core/TVelorNmsFileTransferHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/VelorBase.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TVelorNmsCommunicator.h"

namespace {

constexpr Uint16 kCrcNibbleTable[16] = {0x0000, 0x1081, 0x2102, 0x3183, 0x4204, 0x5285, 0x6306, 0x7387,
                                        0x8408, 0x9489, 0xA50A, 0xB58B, 0xC60C, 0xD68D, 0xE70E, 0xF78F};

// The missing-block question may take the device a long time to answer.
constexpr Uint8 kMissingBlocksTimeOut = 44;

}  // namespace

String strGetTransferErrorText(int code) {
  switch (code) {
    case 1010: return "local file not found";
    case 2010: return "local file cannot be opened";
    case 2020: return "no block size from device";
    case 2030: return "block size above 249";
    case 2040: return "file needs more than 65536 blocks";
    case 3010: return "block not acknowledged";
    case 4010: return "no answer to FT_FILE_NAME";
    case 4020: return "no answer to FT_FILE_SIZE";
    case 4030: return "no answer to FT_FILE_CRC";
    case 4040: return "no answer to FT_BLOCK_SIZE";
    case 5010: return "re-sent block not acknowledged";
    case 6010: return "no answer to FT_FINALIZE";
    case TRANSFER_INTERRUPTED: return "interrupted";
    default: return code == 0 ? "" : "unknown error";
  }
}

Uint16 u16FileCrcUpdate(Uint16 crc, const char* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const Uint8 b = static_cast<Uint8>(data[i]);
    crc = static_cast<Uint16>(kCrcNibbleTable[(crc ^ b) & 0x0F] ^ (crc >> 4));
    crc = static_cast<Uint16>(kCrcNibbleTable[(crc ^ (b >> 4)) & 0x0F] ^ (crc >> 4));
  }
  return crc;
}

TVelorNmsFileTransferHandler::~TVelorNmsFileTransferHandler() {
  vStopThread();
  vCloseFile();
}

void TVelorNmsFileTransferHandler::vStartFileTransfer(const String& local, const String& remote) {
  {
    std::lock_guard lock(_names_mutex);
    strLocalFileName = local;
    String name = remote;
    if (name.empty()) {
      const std::size_t slash = local.rfind('/');
      name = slash == String::npos ? local : local.substr(slash + 1);
    }
    strRemoteFileName = UpperCase(name);
  }
  vSetState(16);
}

void TVelorNmsFileTransferHandler::vSetBlockSize(unsigned short size) {
  if (u16BlockSize.load() != size) u16BlockSize = size;
}

String TVelorNmsFileTransferHandler::strGetLocalFileName() const {
  std::lock_guard lock(_names_mutex);
  return strLocalFileName;
}

String TVelorNmsFileTransferHandler::strGetRemoteFileName() const {
  std::lock_guard lock(_names_mutex);
  return strRemoteFileName;
}

void TVelorNmsFileTransferHandler::vSetState(int state) {
  i32State = state;
  if (pProgress) pProgress->vNotify();
}

void TVelorNmsFileTransferHandler::vSetPercent(int percent) {
  // Set after every block: only a change wakes the host, not every exchange.
  if (i32Percent.exchange(percent) != percent && pProgress) pProgress->vNotify();
}

void TVelorNmsFileTransferHandler::vFail(int code) {
  // The first error stays; an interruption may record its own from another thread.
  int none = 0;
  i32ErrorCode.compare_exchange_strong(none, code);
}

void TVelorNmsFileTransferHandler::Execute() {
  while (!Terminated()) {
    const int state = i32State.load();
    int next = state;
    switch (state) {
      case 16: vLoadFile(); next = i32ErrorCode ? 22 : 17; break;
      case 17: vInitFileBlocks(); next = i32ErrorCode ? 22 : 18; break;
      case 18: vSendInitData(); next = i32ErrorCode ? 22 : 19; break;
      case 19: vSendFileBlocks(); next = i32ErrorCode ? 22 : 20; break;
      case 20: vResendMissingBlocks(); next = 21; break;
      case 21: vFinalize(); next = 22; break;
      case 22: next = 1; break;
      default: break;
    }
    if (next != state) {
      if (next == 22) vCloseFile();
      vSetState(next);
      // The next step follows at once, except after loading: the host sets the time-out
      // right after it starts the transfer, and the first request must go out with it.
      if (state != 16) continue;
    }
    SleepFor(std::chrono::milliseconds(10));
  }
}

void TVelorNmsFileTransferHandler::vCloseFile() {
  if (_fd >= 0) {
    close(_fd);
    _fd = -1;
  }
}

void TVelorNmsFileTransferHandler::vLoadFile() {
  vCloseFile();
  const String name = strGetLocalFileName();
  if (!FileExists(name)) {
    vFail(1010);
    return;
  }
  // An open failure leaves no file; the next state reports it.
  _fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
}

void TVelorNmsFileTransferHandler::vInitFileBlocks() {
  if (_fd < 0) {
    vFail(2010);
    return;
  }
  // The CRC is computed over the file in chunks, so a large file never sits in memory.
  Uint16 crc = 0xFFFF;
  std::uint64_t size = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = pread(_fd, buffer, sizeof buffer, static_cast<off_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      vFail(2010);
      return;
    }
    if (n == 0) break;
    crc = u16FileCrcUpdate(crc, buffer, static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  _file_size = size;
  u16FileCrc = crc;

  Uint16 blockSize = u16BlockSize;
  if (blockSize > FT_MAX_BLOCK_DATA) {
    vFail(2030);
    return;
  }
  if (blockSize == 0) {
    const TValueString answer = pCommunicator->GetNmsValueRetry(MAX_BLOCK_SIZE);
    if (answer.bIsEmpty()) {
      vFail(2020);
      return;
    }
    const Uint32 offered = answer.u32GetValue() & 0xFFFF;
    if (offered == 0) {
      vFail(2020);
      return;
    }
    blockSize = static_cast<Uint16>(offered > FT_MAX_BLOCK_DATA ? FT_MAX_BLOCK_DATA : offered);
    u16BlockSize = blockSize;
  }
  const std::uint64_t count = (size + blockSize - 1) / blockSize;
  if (count > FT_MAX_BLOCK_COUNT) {
    vFail(2040);
    return;
  }
  u32BlockCount = static_cast<Uint32>(count);
}

void TVelorNmsFileTransferHandler::vSendInitData() {
  struct Announcement {
    int percent;
    Uint16 id;
    TValueString value;
    int error;
  };
  const Announcement steps[] = {
      {0, FT_FILE_NAME, TValueString(strGetRemoteFileName()), 4010},
      {25, FT_BLOCK_SIZE, TValueString(static_cast<Uint16>(u16BlockSize)), 4040},
      {50, FT_FILE_SIZE, TValueString(Uint32ToV32(static_cast<Uint32>(_file_size))), 4020},
      {75, FT_FILE_CRC, TValueString(static_cast<Uint16>(u16FileCrc)), 4030},
  };
  vSetPercent(0);
  for (const auto& step : steps) {
    vSetPercent(step.percent);
    if (i32ErrorCode == 0 && pCommunicator->SetNmsValueRetry(step.id, true, step.value).bIsEmpty()) vFail(step.error);
  }
  vSetPercent(100);
}

String TVelorNmsFileTransferHandler::strReadBlock(std::uint64_t offset, Uint32 count) {
  String data(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(_fd, data.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return data;
}

TValueString TVelorNmsFileTransferHandler::vstrBlockValue(Uint32 number, const String& data) const {
  TValueString value(static_cast<Uint16>(u16FileCrc));
  value += Uint16ToV16(static_cast<Uint16>(number));
  value += data;
  return value;
}

void TVelorNmsFileTransferHandler::vSendFileBlocks() {
  vSetPercent(0);
  const Uint32 count = u32BlockCount;
  const Uint16 blockSize = u16BlockSize;
  for (Uint32 i = 0; i < count && !Terminated(); ++i) {
    const TValueString value = vstrBlockValue(i, strReadBlock(static_cast<std::uint64_t>(i) * blockSize, blockSize));
    if (pCommunicator->SetNmsValueRetry(FT_FILE_BLOCK, false, value) != value) {
      vFail(3010);
      break;
    }
    vSetPercent(static_cast<int>(static_cast<std::uint64_t>(i) * 100 / count));
  }
}

void TVelorNmsFileTransferHandler::vResendMissingBlocks() {
  u32ResendCycle = 0;
  const Uint16 blockSize = u16BlockSize;
  const Uint32 count = u32BlockCount;
  for (;;) {
    vSetPercent(0);
    const Uint8 timeOut = pCommunicator->u8TimeOut;
    const Uint32 retries = pCommunicator->u32RetryCount;
    pCommunicator->u8TimeOut = kMissingBlocksTimeOut;
    pCommunicator->u32RetryCount = 0;
    TValueString list = pCommunicator->GetNmsValueRetry(FT_MISSING_BLOCKS);
    pCommunicator->u8TimeOut = timeOut;
    pCommunicator->u32RetryCount = retries;
    if (list.bIsEmpty() || Terminated()) break;

    const Uint16 missing = static_cast<Uint16>(list.u32GetLength() / 2);
    u16MissingCount = missing;
    vSetPercent(0);
    for (Uint16 j = 0; j < missing && !Terminated(); ++j) {
      const Uint32 m = list.vstrCut(1, 2).u16GetValue();
      if (m >= count) {
        // A number the file does not have would be sent as an empty or foreign block.
        pCommunicator->vAddLogLine("WARNING: missing block " + IntToStr(m) + " is not below the block count " +
                                   IntToStr(count) + ", skipped");
        continue;
      }
      const TValueString value = vstrBlockValue(m, strReadBlock(static_cast<std::uint64_t>(m) * blockSize, blockSize));
      if (pCommunicator->SetNmsValueRetry(FT_FILE_BLOCK, false, value) != value) {
        vFail(5010);
        break;
      }
      vSetPercent(j * 100 / missing);
    }
    vSetPercent(100);
    const Uint32 maxCycles = u32MaxResendCycles;
    if (maxCycles != 0) {
      ++u32ResendCycle;
      if (u32ResendCycle >= maxCycles) break;
    }
  }
}

void TVelorNmsFileTransferHandler::vFinalize() {
  vSetPercent(0);
  if (i32ErrorCode == 0) {
    // Only a missing answer fails here: what a device puts into its answer to the
    // finalising write is not defined, so its content is not judged. One that is not the
    // value written is worth a line in the exchange log, though.
    const TValueString finalize(static_cast<Uint8>(0x01));
    const TValueString answer = pCommunicator->SetNmsValueRetry(FT_FINALIZE, true, finalize);
    if (answer.bIsEmpty())
      vFail(6010);
    else if (answer != finalize)
      pCommunicator->vAddLogLine("WARNING: FT_FINALIZE answered with [" + answer.strGetHexText() +
                                 "], not the value written [\\01]");
  }
  vSetPercent(100);
  vCloseFile();
  SleepFor(std::chrono::milliseconds(1000));
}
