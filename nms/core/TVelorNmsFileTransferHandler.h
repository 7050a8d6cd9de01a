#pragma once
// The worker that copies one local file into the device: it announces the file (name, block
// size, size, CRC) as NMS values, writes it block by block, asks the device which blocks it
// is missing and writes those again (up to three cycles), and finalises the operation.
//
// States: 1 idle, 16 load, 17 init blocks, 18 announce, 19 blocks, 20 re-send, 21 finalise,
// 22 finished (then idle). A failure records the first error code and ends in 22.
//
// Exit code 0 of the tool rests on this worker, so it never sends the finalising write for
// a file the device does not hold whole: blocks still missing after the last re-send pass
// fail the transfer (5020), and every block read must give exactly the bytes the announced
// size says (3020), so a file that changes under the transfer is never passed off as sent.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/TFileDescriptor.h"
#include "base/TThread.h"
#include "base/TValueString.h"
#include "nms/core/NmsExchangeReport.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TNmsTransferProgress.h"
#include "nms/packets/NmsFileTransferIds.h"

class TVelorNmsCommunicator;

/// The error code of a transfer that was interrupted (a signal to the tool).
inline constexpr int kTransferInterrupted = 7010;

/// The reason of a transfer error code ("local file not found" for 1010, ...); empty for 0.
String strGetTransferErrorText(int code);

/// CRC-16/MCRF4XX a nibble at a time, as the device computes it; `crc` starts at 0xFFFF.
Uint16 u16FileCrcUpdate(Uint16 crc, const char* data, std::size_t length);

/// The exchange that failed a transfer: which step's request it was, how the device answered
/// it, and for a block the block's number.
struct TdFailedExchange {
  TdExchangeReport tdExchange;
  /// The block of a block write that failed (FT_FILE_BLOCK); kNoBlock otherwise.
  static constexpr Uint32 kNoBlock = 0xFFFFFFFF;
  Uint32 u32Block = kNoBlock;

  /// False when the transfer did not fail on an exchange (a local file, a limit, a cancel).
  bool bValid() const { return tdExchange.tdOutcome != TdExchangeOutcome::eoNONE; }
  /// "The device refused FT_FILE_NAME (1.3100) with error code 5" ("... FT_FILE_BLOCK
  /// (1.3103) for block 17 with ..."), and ": <errorText>" when that is given; empty
  /// unless the device refused the request.
  String strGetRefusalLine(const String& errorText = "") const;
};

class TVelorNmsFileTransferHandler : public TThread {
public:
  TVelorNmsFileTransferHandler() = default;
  ~TVelorNmsFileTransferHandler() override;

  /// The communicator of every exchange; its clock is the one the worker's pauses are
  /// spent on.
  void vSetCommunicator(TVelorNmsCommunicator* communicator) { pCommunicator = communicator; }
  void vSetProgressSignal(TNmsProgressSignal* signal) { pProgress = signal; }

  /// Stores the names and enters state 16; returns at once. An empty remote name means the
  /// name part of the local path. The announced name is upper-cased, as devices expect.
  void vStartFileTransfer(const String& local, const String& remote);
  /// Records kTransferInterrupted (unless an error came first): the running step ends with
  /// its next exchange, which the caller cuts short by cancelling the communicator. Safe
  /// from any thread.
  /// Once the device has answered the finalising write it holds the file: an interruption
  /// that comes later changes nothing.
  void vInterrupt() {
    if (!bFinalised.load()) vFail(kTransferInterrupted);
  }
  /// 0 makes the transfer ask the device for its largest block size.
  void vSetBlockSize(unsigned short size);

  String strGetLocalFileName() const;
  String strGetRemoteFileName() const;
  /// State and percentage as one snapshot.
  TdNmsProgress tdGetProgress() const;
  /// The warning of the last transfer that did not fail it; empty when there is none.
  String strGetWarning() const;
  /// The bytes (as hex text) of an FT_FINALIZE answer other than the value written, which
  /// the warning names; empty when there is no warning.
  String strGetFinaliseAnswer() const;
  /// The exchange that failed the last transfer; not valid when it did not fail on one.
  TdFailedExchange tdGetFailedExchange() const;
  /// Every block's fate in every pass, bytes, rate and time left of the transfer under way
  /// (or the last one); lives as long as the worker.
  TNmsTransferProgress& GetTransferProgress() { return _blocks; }

  /// The longest remote name: its length travels in one byte together with the two bytes
  /// of the NMS id.
  static constexpr std::size_t kMaxRemoteNameLength = 253;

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
  /// Set when the device answered the finalising write of the transfer under way (or the
  /// last one): the device holds the file. Cleared when a transfer starts.
  std::atomic<bool> bFinalised{false};

protected:
  void Execute() override;

private:
  void vLoadFile();
  void vInitFileBlocks();
  void vSendInitData();
  void vSendFileBlocks();
  void vResendMissingBlocks();
  TValueString vstrAskMissingBlocks();
  void vFinalize();
  void vCloseFile();
  /// Reads block `number` into `data`: exactly the bytes the announced size gives it. False
  /// (with a line in the exchange log) when the file gives fewer, or, at the last block,
  /// more: the file is no longer the one announced.
  bool bReadBlock(Uint32 number, String& data);
  TValueString vstrBlockValue(Uint32 number, const String& data) const;
  void vSetState(int state);
  void vSetPercent(int percent);
  void vFail(int code);
  /// vFail for a request that got no usable answer: keeps how the device answered it (only
  /// for the first error, as vFail keeps only the first code).
  void vFailExchange(int code, Uint32 block = TdFailedExchange::kNoBlock);
  /// Wakes the idle loop to look at the state again.
  void vWake();

  TVelorNmsCommunicator* pCommunicator = nullptr;
  TNmsProgressSignal* pProgress = nullptr;
  mutable std::mutex _names_mutex;
  String strLocalFileName;
  String strRemoteFileName;
  String _warning;
  String _finalise_answer;
  TdFailedExchange _failed_exchange;
  /// Serialises the writers of state and percentage; _progress packs both for the reader.
  std::mutex _progress_mutex;
  std::atomic<std::uint64_t> _progress{static_cast<std::uint64_t>(1) << 32};
  /// The idle loop waits here until a transfer starts or the thread is told to end.
  std::mutex _wake_mutex;
  std::condition_variable _wake_cv;
  TNmsTransferProgress _blocks;
  TFileDescriptor _fd;  // the open local file, from state 16 to 21 (worker thread only)
  std::uint64_t _file_size = 0;
};
