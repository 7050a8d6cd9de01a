// Port settings stored in and restored from an XML node, and the discovery of the COM ports
// that exist and are free.
#include <sys/ioctl.h>

#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/SerialDevice.h"
#include "comm/TCommPort.h"
#include "comm/TPortAddress.h"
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

void TCommPort::vMakePortAvailabilityCheck() {
  // Only the ports the set can report are probed: opening COM33 and above would change
  // nothing but could still disturb the devices behind them.
  Uint32 available = 0;
  for (unsigned number = 1; number <= kAvailabilityPorts; ++number) {
    try {
      int error = 0;
      std::shared_ptr<TSerialDevice> probe = TSerialDevice::pOpen(TPortAddress::FromNumber(number).strGetDevicePath(), error);
      if (!probe) continue;
      // The probe leaves the device as it found it: exclusive use ends with the probe.
      ::ioctl(probe->iGetFd(), TIOCNXCL);
      available |= Uint32{1} << (number - 1);
    } catch (...) {
      // A port whose probe fails in any way counts as unavailable.
    }
  }
  _available_ports.store(available);
}

void TCommPort::GetAvailablePorts(TStringList* list) {
  if (!list) return;
  try {
    vMakePortAvailabilityCheck();
    list->Clear();
    const Uint32 available = _available_ports.load();
    for (unsigned number = 1; number <= kAvailabilityPorts; ++number)
      if (available & (Uint32{1} << (number - 1))) list->Add((number < 10 ? "COM0" : "COM") + IntToStr(number));
  } catch (...) {
    // The list keeps what was added before the failure.
  }
}
