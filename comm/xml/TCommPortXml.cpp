// Port settings stored in and restored from an XML node. A library of its own above the port
// and the XML model, so the port itself needs no storage (and no zlib) to be linked.
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "storage/TXMLNode.h"

void TCommPort::GetSaveData(TXMLNode* node) const {
  if (!node) return;
  node->AddAttribute("COM_PORT", IntToStr(u8GetComPortNumber(tdGetComPort())));
  node->AddAttribute("BAUDRATE", IntToStr(u32GetBaudRateValue(tdGetBaudRate())));
  node->AddAttribute("RTS_CONTROL", IntToStr(tdGetRTSControl()));
  node->AddAttribute("DTR_CONTROL", IntToStr(tdGetDTRControl()));
  node->AddAttribute("BYTE_SIZE", IntToStr(u8GetByteSizeValue(tdGetByteSize())));
  node->AddAttribute("STOP_BITS", IntToStr(tdGetStopBits()));
  node->AddAttribute("FLOW_CONTROL", IntToStr(tdGetFlowControl()));
  node->AddAttribute("PARITY", bGetParity() ? "1" : "0");
  node->AddAttribute("PARITY_BITS", IntToStr(tdGetParityBits()));
}

void TCommPort::SetSaveData(TXMLNode* node) {
  if (!node) return;
  // The order matters: the flow control rewrites RTSControl and the parity scheme rewrites
  // Parity, so the stored RTS_CONTROL and PARITY do not survive them.
  vSetComPort(tdGetComPortFromNumber(node->i32GetAttributeValue("COM_PORT", "1")));
  vSetBaudRate(tdGetBaudRateFromValue(node->i32GetAttributeValue("BAUDRATE", "9600")));
  vSetRTSControl(tdGetRTSControlFromNumber(node->i32GetAttributeValue("RTS_CONTROL", "0")));
  vSetDTRControl(tdGetDTRControlFromNumber(node->i32GetAttributeValue("DTR_CONTROL", "0")));
  vSetByteSize(tdGetByteSizeFromValue(node->i32GetAttributeValue("BYTE_SIZE", "8")));
  vSetStopBits(tdGetStopBitsFromNumber(node->i32GetAttributeValue("STOP_BITS", "1")));
  vSetFlowControl(tdGetFlowControlFromNumber(node->i32GetAttributeValue("FLOW_CONTROL", "0")));
  vSetParity(node->i32GetAttributeValue("PARITY", "0") != 0);
  vSetParityBits(tdGetParityBitsFromNumber(node->i32GetAttributeValue("PARITY_BITS", "0")));
}
