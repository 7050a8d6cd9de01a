#pragma once
// Command codes of the NMS payload: the first payload byte (DType). As ASCII they read
// '"', '+', '5', ':', 'E' and 'M'. The system sends GETVAL and SETVAL and receives the rest.
#include "base/VelorTypes.h"

inline constexpr Uint8 kNmsAck = 0x22;
inline constexpr Uint8 kNmsError = 0x2B;
inline constexpr Uint8 kNmsMulti = 0x35;
inline constexpr Uint8 kNmsGetval = 0x3A;
inline constexpr Uint8 kNmsSetval = 0x45;
inline constexpr Uint8 kNmsValue = 0x4D;

/// FType bit that marks a request whose final answer (the VALUE) is not awaited.
inline constexpr Uint8 kNmsFtypeNoAnswer = 0x20;
/// AckType of the acknowledgement that a request for a remote destination was sent on.
inline constexpr Uint8 kNmsAckSent = 0x02;
