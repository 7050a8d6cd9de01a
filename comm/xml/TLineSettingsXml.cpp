// A line's settings in an XML node: the port's nine attributes and the address as typed.
// Here rather than beside the settings so that the port links no XML model.
#include <string>

#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TLineSettings.h"
#include "comm/TPortAddress.h"
#include "storage/TXMLNode.h"

namespace {

/// No attribute can hold it: the file format has no control bytes.
const String kMissing = "\x01";

/// The text of attribute `name`; false when the node has none.
bool bAttribute(const TXMLNode* node, const char* name, String& text) {
  text = node->strGetAttributeValue(name, kMissing);
  return text != kMissing;
}

/// Reads the integer attribute `name` when it is present: a number within [low, high] is
/// given back in `number`; anything else adds a fault saying `used` stays.
bool bReadNumber(const TXMLNode* node, const char* name, int low, int high, const String& used, int& number,
                 std::vector<TdLineSettingFault>& faults) {
  String text;
  if (!bAttribute(node, name, text)) return false;
  if (TryDecimalToInt(text, number) && number >= low && number <= high) return true;
  TdLineSettingFault fault;
  fault.strName = name;
  fault.strText = text;
  fault.i64Low = low;
  fault.i64High = high;
  fault.strUsed = used;
  faults.push_back(fault);
  return false;
}

template <typename E>
void vReadOrdinal(const TXMLNode* node, const char* name, E last, E& value, std::vector<TdLineSettingFault>& faults) {
  int number = 0;
  if (bReadNumber(node, name, 0, static_cast<int>(last), std::to_string(static_cast<int>(value)), number, faults))
    value = static_cast<E>(number);
}

}  // namespace

void TdLineSettings::vWritePortAttributes(TXMLNode* node) const {
  if (!node) return;
  node->AddAttribute("COM_PORT", IntToStr(static_cast<int>(uGetComNumber())));
  node->AddAttribute("BAUDRATE", IntToStr(static_cast<int>(u32BaudRate)));
  node->AddAttribute("RTS_CONTROL", IntToStr(tdRtsControl));
  node->AddAttribute("DTR_CONTROL", IntToStr(tdDtrControl));
  node->AddAttribute("BYTE_SIZE", IntToStr(u8DataBits));
  node->AddAttribute("STOP_BITS", IntToStr(tdStopBits));
  node->AddAttribute("FLOW_CONTROL", IntToStr(tdFlowControl));
  node->AddAttribute("PARITY", tdParity != pbNoParity ? "1" : "0");
  node->AddAttribute("PARITY_BITS", IntToStr(tdParity));
}

void TdLineSettings::vWriteXml(TXMLNode* node) const {
  if (!node) return;
  vWritePortAttributes(node);
  node->AddAttribute("PORT", strPort);
}

bool TdLineSettings::bReadXml(const TXMLNode* node, std::vector<TdLineSettingFault>& faults) {
  if (!node) return true;
  const std::size_t before = faults.size();
  int number = 0;

  String port;
  if (bReadNumber(node, "COM_PORT", 1, static_cast<int>(kMaxComNumber), strPort, number, faults))
    strPort = std::to_string(number);
  if (bAttribute(node, "PORT", port) && !port.empty()) {
    TdLineSettings typed;
    typed.strPort = port;
    TPortAddress address;
    String reason;
    if (typed.bGetAddress(address, reason)) {
      strPort = port;
    } else {
      TdLineSettingFault fault;
      fault.tdKind = TdLineSettingFault::TdKind::lfNOT_A_PORT;
      fault.strName = "PORT";
      fault.strText = port;
      fault.strReason = reason;
      fault.strUsed = strPort;
      faults.push_back(fault);
    }
  }

  // Rates as the tools read baudrate=: a rate the port knows or the index of one; another
  // number takes the port's fallback, as it would on the line.
  if (bReadNumber(node, "BAUDRATE", 0, 4'000'000, std::to_string(u32BaudRate), number, faults)) {
    const Uint32 known = u32GetBaudRateValue(tdGetBaudRateFromValue(number));
    if (known != static_cast<Uint32>(number) && number >= brLAST) {
      TdLineSettingFault fault;
      fault.tdKind = TdLineSettingFault::TdKind::lfNOT_A_RATE;
      fault.strName = "BAUDRATE";
      fault.strText = std::to_string(number);
      fault.strUsed = std::to_string(known);
      faults.push_back(fault);
    }
    u32BaudRate = known;
  }

  vReadOrdinal(node, "RTS_CONTROL", rtsToggle, tdRtsControl, faults);
  vReadOrdinal(node, "DTR_CONTROL", dtrHandshake, tdDtrControl, faults);
  if (bReadNumber(node, "BYTE_SIZE", kMinDataBits, kMaxDataBits, std::to_string(u8DataBits), number, faults))
    u8DataBits = static_cast<Uint8>(number);
  vReadOrdinal(node, "STOP_BITS", sbTwo, tdStopBits, faults);
  vReadOrdinal(node, "FLOW_CONTROL", fcSoftware, tdFlowControl, faults);
  vReadOrdinal(node, "PARITY_BITS", pbSpace, tdParity, faults);
  return faults.size() == before;
}
