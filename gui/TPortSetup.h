#pragma once
// One set of connection settings as the studio edits, stores and uses them: where the port
// is, its line settings and the NMS addressing of the exchanges. The defaults are the
// transfer tool's, except the port: a laptop reaches a device through a USB adapter.
#include <string>

#include "nms/packets/NmsTarget.h"

struct TdPortSetup {
  /// What comport= takes: a device path, tcp://HOST:PORT, rfc2217://HOST:PORT or a COM number.
  std::string strPort = "/dev/ttyUSB0";
  unsigned u32BaudRate = 115200;
  unsigned u8DataBits = 8;
  /// 'N' none, 'E' even, 'O' odd, 'M' mark, 'S' space.
  char cParity = 'N';
  /// 1 or 2.
  unsigned u8StopBits = 1;
  // The NMS target, each within TdNmsTarget's range.
  unsigned u16SourceAddress = 0;
  /// 0 to TdNmsTarget::kMaxDestinationAddress: the sub-unit is a field of its own.
  unsigned u16DestinationAddress = 0;
  unsigned u8SubUnit = 0;
  unsigned u8TimeoutSeconds = 5;
  unsigned u32Retries = 0;

  bool operator==(const TdPortSetup&) const = default;
};
