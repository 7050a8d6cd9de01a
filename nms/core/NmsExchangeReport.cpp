/*
 * Builds the one-line text a user sees when a device refused an NMS exchange, telling an ERROR
 * answer and its code apart from an answer of the wrong kind.
 */
#include "nms/core/NmsExchangeReport.h"

#include "base/TValueString.h"
#include "base/VelorBase.h"

String strGetRefusalLine(const TdExchangeReport& exchange, const String& what, const String& errorText,
                         const String& about) {
  // A silent or cancelled exchange gets no line, since the reason there is not a refusal.
  if (!exchange.bRefused()) return "";
  const String request = what + " (" + NmsIdToString(exchange.u16Id) + ")" + (about.empty() ? "" : " " + about);
  if (!exchange.bErrorAnswer)
    return "The device answered " + request + " with another kind of packet than was asked for";
  String line = "The device refused " + request + " with error code " + IntToStr(exchange.u16DeviceError);
  if (!errorText.empty()) line += ": " + errorText;
  return line;
}
