/*
 * Reads, checks and applies a line's settings. The port text loses a "COM" prefix before it is
 * parsed, strCheck tests each field against its range, and the settings are copied to and from a
 * TCommPort through its setters and getters. Opening falls back to the port's own address when the
 * port text reads as none.
 */
#include "comm/TLineSettings.h"

#include <algorithm>
#include <string>

#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "comm/TPortAddress.h"

namespace {

// By TdParityBits ordinal.
constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};

// False for empty text, so a bare prefix or an empty suffix never reads as a number.
bool bAllDigits(const String& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// "COM3" as the lists show a port is the number 3 of comport=.
String strWithoutComPrefix(const String& text) {
  // Only "COM" in any case followed by digits alone is cut: "com12" gives "12", while "COM3x" and
  // "COM" stay as typed.
  if (text.size() > 3 && UpperCase(text.substr(0, 3)) == "COM" && bAllDigits(text.substr(3))) return text.substr(3);
  return text;
}

}  // namespace

String TdLineSettingFault::strDescribe() const {
  switch (tdKind) {
    case TdKind::lfOUT_OF_RANGE:
      return strName + " \"" + strText + "\" is not a number from " + std::to_string(i64Low) + " to " +
             std::to_string(i64High) + ", " + strUsed + " is used";
    case TdKind::lfNOT_A_RATE:
      return strName + " " + strText + " is no rate the port offers, " + strUsed + " is used";
    case TdKind::lfNOT_A_PORT:
      return strName + " \"" + strText + "\" is no port (" + strReason + "), " + strUsed + " is used";
  }
  // Reached only for a kind outside the three listed; the name alone is returned then.
  return strName;
}

bool TdLineSettings::bGetAddress(TPortAddress& address, String& reason) const {
  if (strPort.empty()) {
    reason = "no port is given";
    return false;
  }
  return TPortAddress::bParse(strWithoutComPrefix(strPort), address, reason);
}

bool TdLineSettings::bCheckPort(String& reason) const {
  TPortAddress address;
  return bGetAddress(address, reason);
}

unsigned TdLineSettings::uGetComNumber() const {
  const String port = strWithoutComPrefix(strPort);
  int number = 0;
  // A plain number from 1 to 256 is the COM number itself: "COM3" gives 3, while "0" or "300" fall
  // through and end at 1.
  if (bAllDigits(port) && TryDecimalToInt(port, number) && number >= 1 && number <= static_cast<int>(kMaxComNumber))
    return static_cast<unsigned>(number);
  const String uart = "/dev/ttyS";
  // /dev/ttyS0 to /dev/ttyS255 give 1 to 256; "/dev/ttyS" with no digits fails bAllDigits.
  if (port.compare(0, uart.size(), uart) == 0 && bAllDigits(port.substr(uart.size())) &&
      TryDecimalToInt(port.substr(uart.size()), number) && number >= 0 && number < static_cast<int>(kMaxComNumber))
    return static_cast<unsigned>(number) + 1;
  return 1;
}

String TdLineSettings::strCheck() const {
  TPortAddress address;
  String reason;
  // The checks run in field order and stop at the first fault, so only one line comes back even
  // when several fields are wrong.
  if (!bGetAddress(address, reason)) return "comport=" + strPort + ": " + reason;
  if (!bCheckBaudRate(u32BaudRate, reason)) return reason;
  if (u8DataBits < kMinDataBits || u8DataBits > kMaxDataBits)
    return "data bits " + std::to_string(u8DataBits) + " are not from " + std::to_string(kMinDataBits) + " to " +
           std::to_string(kMaxDataBits);
  // Each enumeration is bounded by its last valid value; a value cast in past it is reported by
  // its number.
  if (tdParity > pbSpace) return "parity " + std::to_string(static_cast<int>(tdParity)) + " is none of N, O, E, M, S";
  if (tdStopBits > sbTwo) return "stop bits " + std::to_string(static_cast<int>(tdStopBits)) + " are not 1, 1.5 or 2";
  if (tdFlowControl > fcSoftware)
    return "flow control " + std::to_string(static_cast<int>(tdFlowControl)) +
           " is none of none (0), hardware (1), software (2)";
  if (tdRtsControl > rtsToggle)
    return "RTS control " + std::to_string(static_cast<int>(tdRtsControl)) + " is not from 0 to 3";
  if (tdDtrControl > dtrHandshake)
    return "DTR control " + std::to_string(static_cast<int>(tdDtrControl)) + " is not from 0 to 2";
  return "";
}

std::vector<Uint32> TdLineSettings::GetRates() {
  std::vector<Uint32> rates;
  // One rate per ordinal, from br1200 up to but not including brLAST.
  for (int rate = br1200; rate < brLAST; ++rate) rates.push_back(u32GetBaudRateValue(static_cast<TdBaudRate>(rate)));
  return rates;
}

Uint32 TdLineSettings::u32GetEffectiveRate() const {
  // Mapping to the enumeration and back gives the rate the port will really use: an index or an
  // unknown rate comes back as the rate it maps to.
  return u32GetBaudRateValue(tdGetBaudRateFromValue(static_cast<int>(u32BaudRate)));
}

char TdLineSettings::cGetParityLetter(TdParityBits parity) {
  const auto ordinal = static_cast<std::size_t>(parity);
  // An ordinal of 5 or more gives '?' instead of reading past the table.
  return ordinal < std::size(kParityLetters) ? kParityLetters[ordinal] : '?';
}

bool TdLineSettings::bGetParityFromLetter(char letter, TdParityBits& parity) {
  // Upper-cases ASCII letters only: 'e' matches 'E', any other character passes unchanged and
  // fails the search.
  const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  for (std::size_t i = 0; i < std::size(kParityLetters); ++i)
    if (kParityLetters[i] == upper) {
      parity = static_cast<TdParityBits>(i);
      return true;
    }
  return false;
}

bool bApplyLineSettings(TCommPort& port, const TdLineSettings& settings, String& reason) {
  TPortAddress address;
  // Returning here comes before any setter runs, so a port text that reads as no address changes
  // nothing on the port.
  if (!settings.bGetAddress(address, reason)) return false;
  // The COM number first (readers of the port's COM_PORT see the same port), then the
  // address itself where it is no COM number.
  port.vSetComPort(tdGetComPortFromNumber(static_cast<int>(settings.uGetComNumber())));
  if (address.tdGetKind() != TdPortAddressKind::pakCOM_NUMBER) port.vSetPortAddress(address);
  port.vSetBaudRate(tdGetBaudRateFromValue(static_cast<int>(settings.u32BaudRate)));
  // The order of the port's own reader: the flow control rewrites RTSControl, the parity
  // scheme decides Parity.
  port.vSetRTSControl(settings.tdRtsControl);
  port.vSetDTRControl(settings.tdDtrControl);
  port.vSetByteSize(tdGetByteSizeFromValue(settings.u8DataBits));
  port.vSetStopBits(settings.tdStopBits);
  port.vSetFlowControl(settings.tdFlowControl);
  port.vSetParityBits(settings.tdParity);
  return true;
}

TdLineSettings tdGetLineSettings(const TCommPort& port) {
  TdLineSettings settings;
  const TPortAddress address = port.GetPortAddress();
  // A COM-number address goes back as its bare number, such as "3", which bGetAddress reads again;
  // other kinds keep their name.
  settings.strPort = address.tdGetKind() == TdPortAddressKind::pakCOM_NUMBER ? std::to_string(address.uGetNumber())
                                                                             : address.strGetName();
  // Read through the conversion helpers, so the rate is in bit/s and the data bits a count, not
  // ordinals.
  settings.u32BaudRate = u32GetBaudRateValue(port.tdGetBaudRate());
  settings.u8DataBits = u8GetByteSizeValue(port.tdGetByteSize());
  settings.tdParity = port.tdGetParityBits();
  settings.tdStopBits = port.tdGetStopBits();
  settings.tdFlowControl = port.tdGetFlowControl();
  settings.tdRtsControl = port.tdGetRTSControl();
  settings.tdDtrControl = port.tdGetDTRControl();
  return settings;
}

bool bOpenPortFromSettings(TCommPort& port, const TdLineSettings& settings) {
  String reason;
  if (!bApplyLineSettings(port, settings, reason)) {
    // The address stays the port's; the rest of the line is still the settings'.
    TdLineSettings line = settings;
    // Only the port text is replaced, by the port's current address, so the rate and framing of
    // the settings still reach the port.
    line.strPort = tdGetLineSettings(port).strPort;
    bApplyLineSettings(port, line, reason);
  }
  port.DisableEvents();
  port.Open();
  // Success is judged by the connected state after Open.
  return port.bGetConnected();
}
