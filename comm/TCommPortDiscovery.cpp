// The discovery of the COM ports that exist and are free.
#include <sys/ioctl.h>

#include "base/VelorBase.h"
#include "comm/SerialDevice.h"
#include "comm/TCommPort.h"
#include "comm/TPortAddress.h"

void TCommPort::vMakePortAvailabilityCheck() {
  // Only the ports the set can report are probed: opening COM33 and above would change
  // nothing but could still disturb the devices behind them.
  Uint32 available = 0;
  for (unsigned number = 1; number <= kAvailabilityPorts; ++number) {
    try {
      int error = 0;
      std::shared_ptr<TSerialDevice> probe =
          TSerialDevice::pOpen(TPortAddress::FromNumber(number).strGetDevicePath(), error);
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
