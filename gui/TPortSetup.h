#pragma once
// One set of connection settings as the studio edits, stores and uses them: the line (where
// the port is, its rate and framing) and the NMS target of the exchanges. The defaults are
// the transfer tool's, except the port: a laptop reaches a device through a USB adapter.
#include "comm/TLineSettings.h"
#include "nms/packets/NmsTarget.h"

/// The studio's line before anything is set: /dev/ttyUSB0 at 115200 bit/s, 8N1.
inline TdLineSettings tdGetStudioLineDefaults() {
  TdLineSettings line;
  line.strPort = "/dev/ttyUSB0";
  return line;
}

struct TdPortSetup {
  TdLineSettings tdLine = tdGetStudioLineDefaults();
  /// Within TdNmsTarget's ranges; the destination holds the address bits only, the
  /// sub-unit being a field of its own.
  TdNmsTarget tdTarget;

  bool operator==(const TdPortSetup&) const = default;
};
