#pragma once
// The worker that copies one local file into the device: it announces the file (name, block
// size, size, CRC) as NMS values, writes it block by block, asks the device which blocks it
// is missing and writes those again (up to three cycles), and finalises the operation.
//
// States: 1 idle, 16 load, 17 init blocks, 18 announce, 19 blocks, 20 re-send, 21 finalise,
// 22 finished (then idle). A failure records the first error code and ends in 22.
#include <atomic>
#include <mutex>

#include "base/TThread.h"
#include "base/TValueString.h"
#include "nms/packets/NmsFileTransferIds.h"

class TVelorNmsCommunicator;
class TNmsProgressSignal;


/// The error code of a transfer that was interrupted (a signal to the tool).
inline constexpr int TRANSFER_INTERRUPTED = 7010;

/// The reason of a transfer error code ("local file not found" for 1010, ...); empty for 0.
String strGetTransferErrorText(int code);

/// CRC-16/MCRF4XX a nibble at a time, as the device computes it; `crc` starts at 0xFFFF.
Uint16 u16FileCrcUpdate(Uint16 crc, const char* data, std::size_t length);

class TVelorNmsFileTransferHandler : public TThread {
public:
  TVelorNmsFileTransferHandler() = default;
  ~TVelorNmsFileTransferHandler() override;

  void vSetCommunicator(TVelorNmsCommunicator* communicator) { pCommunicator = communicator; }
  void vSetProgressSignal(TNmsProgressSignal* signal) { pProgress = signal; }

  /// Stores the names and enters state 16; returns at once. An empty remote name means the
  /// name part of the local path. The announced name is upper-cased, as devices expect.
  void vStartFileTransfer(const String& local, const String& remote);
  /// Records TRANSFER_INTERRUPTED (unless an error came first): the running step ends with
  /// its next exchange, which the caller cuts short by cancelling the communicator. Safe
  /// from any thread.
  void vInterrupt() { vFail(TRANSFER_INTERRUPTED); }
  /// 0 makes the transfer ask the device for its largest block size.
  void vSetBlockSize(unsigned short size);

  String strGetLocalFileName() const;
  String strGetRemoteFileName() const;

  std::atomic<int> i32State{1};
  std::atomic<int> i32Percent{0};
  std::atomic<int> i32ErrorCode{0};
  std::atomic<Uint8> u8FileType{0};
  std::atomic<Uint16> u16BlockSize{0};
  std::atomic<Uint32> u32MaxResendCycles{3};
  std::atomic<Uint32> u32ResendCycle{0};
  std::atomic<Uint32> u32BlockCount{0};
  std::atomic<Uint16> u16FileCrc{0};
  std::atomic<Uint16> u16MissingCount{0};

protected:
  void Execute() override;

private:
  void vLoadFile();
  void vInitFileBlocks();
  void vSendInitData();
  void vSendFileBlocks();
  void vResendMissingBlocks();
  void vFinalize();
  void vCloseFile();
  /// Reads up to `count` bytes at `offset`; fewer at the end of the file.
  String strReadBlock(std::uint64_t offset, Uint32 count);
  TValueString vstrBlockValue(Uint32 number, const String& data) const;
  void vSetState(int state);
  void vSetPercent(int percent);
  void vFail(int code);

  TVelorNmsCommunicator* pCommunicator = nullptr;
  TNmsProgressSignal* pProgress = nullptr;
  mutable std::mutex _names_mutex;
  String strLocalFileName;
  String strRemoteFileName;
  int _fd = -1;  // the open local file, from state 16 to 21 (worker thread only)
  std::uint64_t _file_size = 0;
};
