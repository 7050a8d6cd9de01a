#pragma once
// A line that went away under an open port (an adapter unplugged, a modem hung up, a device
// server that closed the connection), as a value: why, and which port. The receive thread
// tells the port's listener of it once; without a listener the port prints its one line
// ("Connection lost on ComPort <port>: <reason>"), as the tools always have.
#include <functional>
#include <mutex>

#include "base/VelorTypes.h"

enum class TdLineLostReason {
  /// A serial device read end of file: it hung up (or was unplugged).
  llHUNG_UP,
  /// A device server closed the connection.
  llSERVER_CLOSED,
  /// Sending to the device server failed (i32Error), and the connection was dropped.
  llSEND_FAILED,
  /// The connection to the device server was given up.
  llGIVEN_UP,
  /// A read failed (i32Error).
  llREAD_ERROR,
};

struct TdLineLost {
  TdLineLostReason tdReason = TdLineLostReason::llHUNG_UP;
  /// The port as it names itself ("COM3", "/dev/ttyUSB0", "tcp://host:4001").
  String strPort;
  /// The errno of a failed read or send; 0 otherwise.
  int i32Error = 0;
  /// The one line the tools print for it.
  String strText;
};

using TLineLostHandler = std::function<void(const TdLineLost&)>;

/// The port's listener for a lost line; set and told from different threads.
class TLineLostNotice {
public:
  /// Returns once no call of the previous handler is under way.
  void vSet(TLineLostHandler handler) {
    std::lock_guard lock(_mutex);
    _handler = std::move(handler);
  }
  /// Tells the listener; false when there is none.
  bool bReport(const TdLineLost& lost) {
    std::lock_guard lock(_mutex);
    if (!_handler) return false;
    _handler(lost);
    return true;
  }

private:
  std::mutex _mutex;
  TLineLostHandler _handler;
};
