#pragma once
// The simulated device itself, without a line: one request packet in, the answer packets
// out. It reads the GETVAL or SETVAL request, applies the device's faults (silence, error
// answers, lost blocks, dropped acknowledgements), asks the file store and the value
// handlers for the reply, and builds the answer sequence: ACK then VALUE or ERROR, with the
// sent-on ACK of a remote destination, and the values a device sends unprompted.
//
// What happens on the line (framing, the line rate, garbage, stray start bytes, corrupted
// CRCs, holding and hanging up) belongs to whoever carries the answers: the simulator on a
// pseudo-terminal, or an in-process link in tests. Both share this object's fault
// generator, so one seed gives one sequence of faults. Used by one thread at a time.
#include <chrono>
#include <memory>
#include <vector>

#include "base/TValueString.h"
#include "sim/TSimFaults.h"
#include "sim/TSimFileStore.h"
#include "sim/TSimOptions.h"
#include "sim/TSimValueHandler.h"

/// AckType of the plain acknowledgement: the request was received.
inline constexpr Uint8 kSimAckReceived = 0x01;

/// What became of one request packet.
enum TdSimFate {
  /// No GETVAL or SETVAL request of a valid size: ignored.
  sfMALFORMED,
  /// --silent for its NMS id: no answer.
  sfSILENCED,
  /// --drop-ack for its block, or --silent-request: handled, but no answer.
  sfACK_DROPPED,
  /// Answered with Answers.
  sfANSWERED,
};

/// The device's answer to one request packet.
struct TSimAnswer {
  TdSimFate tdFate = sfMALFORMED;
  /// The request as read (only when not sfMALFORMED), and the ReqID its answers echo.
  TSimRequest Request;
  Uint16 u16ReqId = 0;
  /// A SETVAL of FT_FILE_BLOCK (whether or not its value could be split).
  bool bBlock = false;
  /// The block value split into CRC, number and data: u16Block is its number.
  bool bBlockNumbered = false;
  Uint16 u16Block = 0;
  /// The block was acknowledged but not stored (--lose-block and its kin).
  bool bBlockLost = false;
  /// The answer packets (header and payload, unframed), in the order they go out.
  std::vector<TValueString> Answers;
  /// Every answer frame of this request goes out with a wrong CRC (--corrupt-id).
  bool bCorrupt = false;
  /// How much later than usual the answers start (--delay-id for this NMS id, --late-every).
  std::chrono::milliseconds ExtraDelay{0};
  /// The request's number among the requests for its NMS id, from 1 (set by vAnswer).
  Uint32 u32RequestOfId = 0;
};

class TSimDevice {
public:
  /// The store folder, the answer to MAX_BLOCK_SIZE and the faults come from `options`.
  explicit TSimDevice(const TSimOptions& options);
  TSimDevice(const TSimDevice&) = delete;
  TSimDevice& operator=(const TSimDevice&) = delete;

  /// From now on and for `duration` the device does not answer (a modem restarting): the
  /// local modem still acknowledges sending a request on.
  void vBeginRestart(std::chrono::milliseconds duration) {
    _restart_until = std::chrono::steady_clock::now() + duration;
  }

  /// Adds a handler for NMS ids the file store does not own; handlers are asked in the
  /// order added.
  void vAddValueHandler(std::unique_ptr<TSimValueHandler> handler);
  /// The fault generator, shared with the line's faults.
  TSimFaults& Faults() { return _faults; }
  const TSimFaults& Faults() const { return _faults; }
  TSimFileStore& FileStore() { return _file_store; }

  /// Answers one request: Read, then vAnswer when Read left it to be answered. `packet` is
  /// a frame's packet followed by its CRC, as the frame assembler gives it for a frame whose
  /// CRC matched.
  TSimAnswer Answer(const String& packet);
  /// The first half of Answer: reads the request and its block number. The fate is
  /// sfMALFORMED or sfSILENCED when nothing more is to happen, sfANSWERED otherwise. Changes
  /// nothing, so a caller can note the request before the device acts on it.
  TSimAnswer Read(const String& packet) const;
  /// The second half: applies the device's faults to a request Read left to be answered,
  /// lets the file store or a value handler reply, and builds the answer packets.
  void vAnswer(TSimAnswer& answer);

private:
  TSimReply Dispatch(const TSimRequest& request);

  TSimFaults _faults;
  TSimFileStore _file_store;
  std::vector<std::unique_ptr<TSimValueHandler>> _handlers;
  std::chrono::steady_clock::time_point _restart_until{};
};
