#pragma once
// How an NMS exchange ended, as the communicator reports it and the workers pass it on: a
// tool must tell a device that refused a request from one that never answered it, since
// only the second calls for a look at the cable, the port and the baud rate.
#include "base/VelorTypes.h"

/// How the last exchange ended, so a tool can tell a silent device from a refusal.
enum class TdExchangeOutcome : Uint8 {
  /// No exchange yet.
  eoNONE,
  /// A usable answer came.
  eoANSWERED,
  /// No answer came: a wait ran out (the device, or the remote one, did not answer in time)
  /// or the line was lost; tdGetLastWaitEnd tells which.
  eoNO_ANSWER,
  /// The device answered, but not with what was asked for (an ERROR, another kind).
  eoREFUSED,
  /// The exchange was cut short by vCancel.
  eoCANCELLED,
};

/// What the last exchange asked for and how it ended: enough for a tool to say whether the
/// device refused a request, never answered it, or answered only with damaged frames.
struct TdExchangeReport {
  /// The NMS id of the request (0 before the first exchange).
  Uint16 u16Id = 0;
  TdExchangeOutcome tdOutcome = TdExchangeOutcome::eoNONE;
  /// The device answered with an ERROR packet; u16DeviceError is its code.
  bool bErrorAnswer = false;
  Uint16 u16DeviceError = 0;
  /// Frames that failed their CRC while the exchange ran (they were no answer).
  Uint32 u32CrcErrors = 0;

  /// The device said no: an ERROR answer, or an answer of another kind than was asked for.
  bool bRefused() const { return tdOutcome == TdExchangeOutcome::eoREFUSED; }
  /// Nothing usable came back, but damaged frames did: the line, not the device, failed.
  bool bDamagedOnly() const { return tdOutcome == TdExchangeOutcome::eoNO_ANSWER && u32CrcErrors > 0; }
};

/// The text of one failed exchange for the user (no line break): "The device refused
/// FT_FILE_NAME (1.3100) with error code 5", followed by ": <text>" when `errorText` (the
/// error's text from a definition file) is given. `what` names the request: the
/// file-transfer value's name, or a value's description; `about` (when given) follows the
/// id ("for block 17"). Empty unless the device refused.
String strGetRefusalLine(const TdExchangeReport& exchange, const String& what, const String& errorText = "",
                         const String& about = "");
