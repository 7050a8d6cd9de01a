#include "nms/core/TVelorNmsFileTransferHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    case 1010:
      return "local file not found";
    case 2010:
      return "local file cannot be opened";
    case 2020:
      return "no block size from device";
    case 2030:
      return "block size above 249";
    case 2040:
      return "file needs more than 65536 blocks";
    case 2050:
      return "remote file name longer than 253 bytes";
    case 3010:
      return "block not acknowledged";
    case 3020:
      return "local file changed or unreadable during the transfer";
    case 4010:
      return "no answer to FT_FILE_NAME";
    case 4020:
      return "no answer to FT_FILE_SIZE";
    case 4030:
      return "no answer to FT_FILE_CRC";
    case 4040:
      return "no answer to FT_BLOCK_SIZE";
    case 5010:
      return "re-sent block not acknowledged";
    case 5020:
      return "blocks still missing after three re-send passes";
    case 6010:
      return "no answer to FT_FINALIZE";
    case kTransferInterrupted:
      return "interrupted";
    default:
      return code == 0 ? "" : "unknown error";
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
  Terminate();
  vWake();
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
    _warning.clear();
    _finalise_answer.clear();
    _failed_exchange = TdFailedExchange();
  }
  _blocks.vReset();
  bFinalised = false;
  vSetState(16);
  vWake();
}

void TVelorNmsFileTransferHandler::vWake() {
  // Passing through the lock between the change and the notification makes sure a loop
  // that has just found nothing to do is already waiting when the notification comes.
  { std::lock_guard lock(_wake_mutex); }
  _wake_cv.notify_all();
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

String TVelorNmsFileTransferHandler::strGetFinaliseAnswer() const {
  std::lock_guard lock(_names_mutex);
  return _finalise_answer;
}

String TVelorNmsFileTransferHandler::strGetWarning() const {
  std::lock_guard lock(_names_mutex);
  return _warning;
}

namespace {

std::uint64_t u64PackProgress(int state, int percent) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) << 32 | static_cast<std::uint32_t>(percent);
}

}  // namespace

TdNmsProgress TVelorNmsFileTransferHandler::tdGetProgress() const {
  const std::uint64_t packed = _progress.load();
  return {static_cast<int>(static_cast<std::uint32_t>(packed >> 32)),
          static_cast<int>(static_cast<std::uint32_t>(packed))};
}

void TVelorNmsFileTransferHandler::vSetState(int state) {
  {
    std::lock_guard lock(_progress_mutex);
    i32State = state;
    _progress = u64PackProgress(state, i32Percent.load());
  }
  _blocks.vSetState(state);
  if (pProgress) pProgress->vNotify();
}

void TVelorNmsFileTransferHandler::vSetPercent(int percent) {
  bool changed = false;
  {
    std::lock_guard lock(_progress_mutex);
    changed = i32Percent.exchange(percent) != percent;
    _progress = u64PackProgress(i32State.load(), percent);
  }
  // Set after every block: only a change wakes the host, not every exchange.
  if (changed && pProgress) pProgress->vNotify();
}

String TdFailedExchange::strGetRefusalLine(const String& errorText) const {
  return ::strGetRefusalLine(tdExchange, pszGetFileTransferIdName(tdExchange.u16Id), errorText,
                             u32Block == kNoBlock ? "" : "for block " + IntToStr(static_cast<long long>(u32Block)));
}

TdFailedExchange TVelorNmsFileTransferHandler::tdGetFailedExchange() const {
  std::lock_guard lock(_names_mutex);
  return _failed_exchange;
}

void TVelorNmsFileTransferHandler::vFailExchange(int code, Uint32 block) {
  int none = 0;
  if (!i32ErrorCode.compare_exchange_strong(none, code)) return;
  TdFailedExchange failed{pCommunicator->tdGetLastExchange(), block};
  std::lock_guard lock(_names_mutex);
  _failed_exchange = failed;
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
      case 16:
        vLoadFile();
        next = i32ErrorCode ? 22 : 17;
        break;
      case 17:
        vInitFileBlocks();
        next = i32ErrorCode ? 22 : 18;
        break;
      case 18:
        vSendInitData();
        next = i32ErrorCode ? 22 : 19;
        break;
      case 19:
        vSendFileBlocks();
        next = i32ErrorCode ? 22 : 20;
        break;
      case 20:
        vResendMissingBlocks();
        next = 21;
        break;
      case 21:
        vFinalize();
        next = 22;
        break;
      case 22:
        next = 1;
        break;
      default:
        break;
    }
    if (next != state) {
      if (next == 22) vCloseFile();
      vSetState(next);
      // The next step follows at once: the host hands over every setting before it starts
      // the transfer.
      continue;
    }
    // Idle (or in a state that names no step): wait until a transfer is started.
    std::unique_lock lock(_wake_mutex);
    _wake_cv.wait(lock, [&] { return Terminated() || i32State.load() != state; });
  }
}

void TVelorNmsFileTransferHandler::vCloseFile() { _fd.vReset(); }

void TVelorNmsFileTransferHandler::vLoadFile() {
  vCloseFile();
  const String name = strGetLocalFileName();
  if (!FileExists(name)) {
    vFail(1010);
    return;
  }
  // An open failure leaves no file; the next state reports it.
  _fd.vReset(open(name.c_str(), O_RDONLY | O_CLOEXEC));
}

void TVelorNmsFileTransferHandler::vInitFileBlocks() {
  if (!_fd.bValid()) {
    vFail(2010);
    return;
  }
  struct stat st {};
  if (fstat(_fd.iGet(), &st) != 0) {
    vFail(2010);
    return;
  }
  // The CRC is computed over the file in chunks, so a large file never sits in memory. The
  // first chunk is read before anything is sent: a file that cannot be read fails here.
  Uint16 crc = 0xFFFF;
  std::uint64_t size = 0;
  char buffer[65536];
  auto read_chunk = [&]() -> int {
    for (;;) {
      const ssize_t n = pread(_fd.iGet(), buffer, sizeof buffer, static_cast<off_t>(size));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      crc = u16FileCrcUpdate(crc, buffer, static_cast<std::size_t>(n));
      size += static_cast<std::uint64_t>(n);
      return n == 0 ? 0 : 1;
    }
  };
  int chunk = read_chunk();
  if (chunk < 0) {
    vFail(2010);
    return;
  }

  // Limits are checked before anything is sent and before the rest of the file is read.
  if (strGetRemoteFileName().size() > kMaxRemoteNameLength) {
    vFail(2050);
    return;
  }
  Uint16 blockSize = u16BlockSize;
  if (blockSize > kMaxBlockData) {
    vFail(2030);
    return;
  }
  if (blockSize == 0) {
    const TValueString answer = pCommunicator->GetNmsValueRetry(MAX_BLOCK_SIZE);
    if (answer.bIsEmpty()) {
      vFailExchange(2020);
      return;
    }
    // Up to 4 bytes; a size above what fits a frame is used as the largest that does.
    const Uint32 offered = answer.u32GetValue();
    if (offered == 0) {
      vFail(2020);
      return;
    }
    blockSize = static_cast<Uint16>(offered > kMaxBlockData ? kMaxBlockData : offered);
    u16BlockSize = blockSize;
  }
  const std::uint64_t maxSize = static_cast<std::uint64_t>(kMaxBlockCount) * blockSize;
  const std::uint64_t statSize = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  // The size the file system reports, and (for files that report none, or grow) the bytes
  // read so far: the read stops as soon as the file is known to be too long.
  while (chunk > 0 && statSize <= maxSize && size <= maxSize) chunk = read_chunk();
  if (chunk < 0) {
    vFail(2010);
    return;
  }
  if (statSize > maxSize || size > maxSize) {
    vFail(2040);
    return;
  }
  _file_size = size;
  u16FileCrc = crc;
  u32BlockCount = static_cast<Uint32>((size + blockSize - 1) / blockSize);
  _blocks.vSetClock(pCommunicator->rGetClock());
  _blocks.vBegin(u32BlockCount, blockSize, size);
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
    // Any answer will do (a device may answer other than the value written).
    if (i32ErrorCode == 0 && pCommunicator->SetNmsValueRetryAnswered(step.id, step.value).bIsEmpty())
      vFailExchange(step.error);
  }
  vSetPercent(100);
}

bool TVelorNmsFileTransferHandler::bReadBlock(Uint32 number, String& data) {
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * u16BlockSize;
  const std::uint64_t wanted = offset < _file_size ? std::min<std::uint64_t>(u16BlockSize, _file_size - offset) : 0;
  // At the last block one byte more is asked for: a file that grew is no longer the one
  // announced either (its CRC and size went out already).
  const std::size_t asked = static_cast<std::size_t>(wanted) + (offset + wanted == _file_size ? 1 : 0);
  data.assign(asked, '\0');
  std::size_t done = 0;
  int error = 0;
  while (done < asked) {
    const ssize_t n = pread(_fd.iGet(), data.data() + done, asked - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(std::min<std::size_t>(done, static_cast<std::size_t>(wanted)));
  if (done == wanted) return true;
  String reason;
  if (error != 0)
    reason = strErrnoText(error);
  else if (done > wanted)
    reason = "the file is longer than the " + IntToStr(static_cast<long long>(_file_size)) + " bytes announced";
  else
    reason = "only " + IntToStr(static_cast<long long>(done)) + " of " + IntToStr(static_cast<long long>(wanted)) +
             " bytes read";
  pCommunicator->vAddLogLine("ERROR: block " + IntToStr(static_cast<long long>(number)) +
                             " of the local file: " + reason);
  return false;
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
  String data;
  for (Uint32 i = 0; i < count && !Terminated(); ++i) {
    if (!bReadBlock(i, data)) {
      vFail(3020);
      break;
    }
    const TValueString value = vstrBlockValue(i, data);
    _blocks.vBlockSent(0, i, static_cast<std::uint32_t>(data.size()));
    if (pCommunicator->SetNmsValueRetry(FT_FILE_BLOCK, false, value) != value) {
      _blocks.vBlockFailed(0, i);
      vFailExchange(3010, i);
      break;
    }
    _blocks.vBlockAcknowledged(0, i);
    vSetPercent(static_cast<int>(static_cast<std::uint64_t>(i) * 100 / count));
  }
}

TValueString TVelorNmsFileTransferHandler::vstrAskMissingBlocks() {
  // The device may take long over this question; it is asked once per cycle, with its own
  // time-out and no retries, and the settings are given back for the blocks.
  const Uint8 timeOut = pCommunicator->u8TimeOut;
  const Uint32 retries = pCommunicator->u32RetryCount;
  pCommunicator->u8TimeOut = kMissingBlocksTimeOut;
  pCommunicator->u32RetryCount = 0;
  TValueString list = pCommunicator->GetNmsValueRetry(FT_MISSING_BLOCKS);
  pCommunicator->u8TimeOut = timeOut;
  pCommunicator->u32RetryCount = retries;
  return list;
}

void TVelorNmsFileTransferHandler::vResendMissingBlocks() {
  u32ResendCycle = 0;
  const Uint32 count = u32BlockCount;
  const Uint32 maxCycles = u32MaxResendCycles;
  String data;
  for (;;) {
    vSetPercent(0);
    TValueString list = vstrAskMissingBlocks();
    if (list.bIsEmpty() || Terminated()) break;
    const Uint16 missing = static_cast<Uint16>(list.u32GetLength() / 2);
    const Uint32 pass = u32ResendCycle + 1;
    {
      std::vector<std::uint32_t> listed;
      listed.reserve(missing);
      for (Uint16 j = 0; j < missing; ++j) listed.push_back(list.vstrCopy(1 + 2 * j, 2).u16GetValue());
      _blocks.vMissingListed(pass, listed);
    }
    if (maxCycles != 0 && u32ResendCycle >= maxCycles) {
      // The question after the last pass: a device that still misses blocks does not hold
      // the file, and must not be told to finalise it.
      if (missing > 0) {
        pCommunicator->vAddLogLine("ERROR: the device still misses " + IntToStr(missing) + " block(s) after " +
                                   IntToStr(maxCycles) + " re-send passes");
        vFail(5020);
      }
      break;
    }
    u16MissingCount = missing;
    for (Uint16 j = 0; j < missing && !Terminated(); ++j) {
      const Uint32 m = list.vstrCut(1, 2).u16GetValue();
      if (m >= count) {
        // A number the file does not have would be sent as an empty or foreign block.
        pCommunicator->vAddLogLine("WARNING: missing block " + IntToStr(m) + " is not below the block count " +
                                   IntToStr(count) + ", skipped");
        continue;
      }
      if (!bReadBlock(m, data)) {
        // The file is no longer the one announced: no further pass can mend that.
        vFail(3020);
        return;
      }
      const TValueString value = vstrBlockValue(m, data);
      _blocks.vBlockSent(pass, m, static_cast<std::uint32_t>(data.size()));
      if (pCommunicator->SetNmsValueRetry(FT_FILE_BLOCK, false, value) != value) {
        // Only this pass ends; the next question shows what the device still misses.
        _blocks.vBlockFailed(pass, m);
        vFailExchange(5010, m);
        break;
      }
      _blocks.vBlockAcknowledged(pass, m);
      vSetPercent(j * 100 / missing);
    }
    vSetPercent(100);
    ++u32ResendCycle;
  }
}

void TVelorNmsFileTransferHandler::vFinalize() {
  vSetPercent(0);
  if (i32ErrorCode == 0) {
    // Only a missing answer fails here: what a device puts into its answer to the
    // finalising write is not defined, so its content is not judged (and not re-sent for).
    // One that is not the value written is worth a warning, though.
    const TValueString finalize(static_cast<Uint8>(0x01));
    const TValueString answer = pCommunicator->SetNmsValueRetryAnswered(FT_FINALIZE, finalize);
    if (answer.bIsEmpty()) {
      vFailExchange(6010);
    } else {
      bFinalised = true;
    }
    if (!answer.bIsEmpty() && answer != finalize) {
      const String warning =
          "WARNING: FT_FINALIZE answered with [" + answer.strGetHexText() + "], not the value written [\\01]";
      pCommunicator->vAddLogLine(warning);
      std::lock_guard lock(_names_mutex);
      _warning = warning;
      _finalise_answer = answer.strGetHexText();
    }
  }
  vSetPercent(100);
  vCloseFile();
  // A second's pause before the transfer reports itself finished.
  vPause(pCommunicator->rGetClock(), std::chrono::milliseconds(1000));
}
