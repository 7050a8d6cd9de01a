#pragma once
// The one object through which a host drives the NMS library: it owns the communicator and
// the worker threads, starts them, hands settings through, merges their states and
// percentages, and stops everything in a fixed order.
#include <chrono>
#include <cstdint>
#include <memory>

#include "base/TStringList.h"
#include "nms/core/TNmsProgressSignal.h"

class TCommPort;
class TVelorNmsCommunicator;
class TVelorNmsFileTransferHandler;

class TVelorNms {
public:
  /// Creates the workers suspended and the communicator, and wires them together.
  TVelorNms();
  /// Stops the workers, each after a 250 ms pause, then frees the communicator.
  ~TVelorNms();
  TVelorNms(const TVelorNms&) = delete;
  TVelorNms& operator=(const TVelorNms&) = delete;

  /// Resumes the workers in their fixed order.
  void vStart();
  /// The state of the first worker that is not idle; 1 when all are idle.
  int i32GetState() const;
  /// The percentage of the worker that i32GetState chooses; 100 when all are idle.
  int i32GetPercent() const;
  /// The error code of the last file transfer (0: transferred and finalised).
  int i32GetErrorCode() const;
  /// Entry of the state-text table (0 to 23); empty outside it.
  static String strGetStateText(unsigned char state);

  /// Waits until a worker's state or percentage changes, at most `timeout`.
  bool bWaitForProgress(std::chrono::milliseconds timeout);

  /// Attaches the port to the communicator (which switches it to NMS packet mode).
  void vSetCommPort(TCommPort* port);
  /// A snapshot of the communicator's exchange log.
  TStringList GetComLog() const;
  TVelorNmsCommunicator* pGetCommunicator() const { return pCommunicator.get(); }
  TVelorNmsFileTransferHandler* pGetFileTransferHandler() const { return pFileTransferHandler.get(); }

  void vSetBlockSize(unsigned short size);
  void vSetFileType(unsigned char type);
  void vStartFileTransfer(const String& local, const String& remote);
  void vSetTimeOut(unsigned char seconds);
  void vSetSourceAddress(unsigned short address);
  void vSetDestinationAddress(unsigned short address);
  void vSetSubUnit(unsigned char subUnit);

private:
  TNmsProgressSignal _progress;
  std::uint64_t _progress_seen = 0;
  std::unique_ptr<TVelorNmsFileTransferHandler> pFileTransferHandler;
  std::unique_ptr<TVelorNmsCommunicator> pCommunicator;
};
