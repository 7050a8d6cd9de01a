#pragma once
// The device's values as the simulator's answer logic sees them. The simulator decides the
// answer sequence (acknowledgements, remote sent-on acknowledgements, silence, faults); a
// value handler decides only what a read or write of one NMS id yields. Handlers are asked
// in turn until one owns the id, so a table of device values, its id lists and its array
// commands can join the file-transfer values without touching the answer logic.
#include <utility>
#include <vector>

#include "base/TValueString.h"
#include "base/VelorTypes.h"

/// One request as the device received it.
struct TSimRequest {
  /// kNmsGetval or kNmsSetval.
  Uint8 u8Command = 0;
  Uint16 u16NmsId = 0;
  /// The written value (SETVAL); empty for a read.
  TValueString vstrValue;
  /// DestAddr, sub-unit bits included, is not 0: the request is for a remote modem.
  bool bRemote = false;
  /// FType bit 0x20 is clear: the writer waits for the VALUE.
  bool bFinalAnswerWanted = true;
  Uint16 u16DestAddr = 0;
  Uint16 u16SrcAddr = 0;
};

enum TdSimReplyKind { srkVALUE, srkERROR };

/// What the device answers after its acknowledgements.
struct TSimReply {
  TdSimReplyKind tdKind = srkVALUE;
  /// The value of the VALUE answer.
  TValueString vstrValue;
  /// The code of the ERROR answer.
  Uint16 u16ErrorCode = 0;
  /// VALUE packets (NMS id, value) the device sends on its own right after the answer, as
  /// a device does after being told to broadcast all its values.
  std::vector<std::pair<Uint16, TValueString>> vUnsolicited;

  static TSimReply Value(TValueString vstr_value) {
    TSimReply r;
    r.vstrValue = std::move(vstr_value);
    return r;
  }
  static TSimReply Error(Uint16 u16_code) {
    TSimReply r;
    r.tdKind = srkERROR;
    r.u16ErrorCode = u16_code;
    return r;
  }
};

/// Error codes the simulator's own values answer with.
inline constexpr Uint16 kSimErrorUnknownId = 1;
inline constexpr Uint16 kSimErrorNotReadable = 2;
inline constexpr Uint16 kSimErrorNotWritable = 3;
inline constexpr Uint16 kSimErrorBadValue = 4;

class TSimValueHandler {
public:
  virtual ~TSimValueHandler() = default;
  /// Fills `reply` and returns true when this handler owns the request's NMS id; false
  /// leaves the request to the next handler (the last resort answers kSimErrorUnknownId).
  /// Called on the simulator's serve thread only.
  virtual bool bHandle(const TSimRequest& request, TSimReply& reply) = 0;
};
