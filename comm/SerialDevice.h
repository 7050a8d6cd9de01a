#pragma once
// The Linux serial device behind the port: one open terminal descriptor and the few verbs
// the port needs (settings, modem lines, queues, bounded reads and writes). It keeps no
// state of its own beyond the descriptor and the last error, so a pseudo-terminal serves
// as well as a real port. Not safe for concurrent use of the same verb: the port
// serialises its writers, the receive thread its readers (reading and writing at once is
// fine).
#include <atomic>
#include <chrono>
#include <memory>

#include "base/TFileDescriptor.h"
#include "base/VelorTypes.h"
#include "comm/CommPortTypes.h"
#include "comm/TPortDevice.h"

/// errno as the system's text followed by CR LF, the form the port quotes in its messages.
String strSystemErrorText(int error);

class TSerialDevice final : public TPortDevice {
public:
  /// Opens `path` exclusively when it is a terminal (ENOTTY otherwise): non-blocking, no controlling terminal, closed
  /// on exec, an exclusive flock (which also holds against root) and TIOCEXCL where the driver has it. Asks the driver
  /// for low latency where it offers that. Returns null with `error` set (errno; EBUSY when another opener holds the
  /// device) and nothing left open on failure.
  static std::shared_ptr<TSerialDevice> pOpen(const String& path, int& error);

  /// Closes the descriptor, which releases the lock.
  ~TSerialDevice() override = default;

  int iGetFd() const override { return _fd.iGet(); }
  /// errno of the last failed verb.
  int iGetLastError() const override { return _last_error.load(); }

  /// Raw mode (no echo, no line editing, no translation), receiver on, modem control lines
  /// ignored, lines dropped on the last close, then `settings`; the rate is set through
  /// termios2 and read back. False (last error set) when the driver refuses the settings or
  /// reports another rate than asked for.
  bool bApplySettings(const TSerialSettings& settings) override;
  /// Reads the settings the driver holds. False when `fd` is no terminal or the read fails.
  bool bReadSettings(TSerialSettings& settings) override;
  /// Raise or lower DTR or RTS. A device without modem lines (a pseudo-terminal) counts
  /// as success.
  bool bSetDTR(bool raised) override;
  bool bSetRTS(bool raised) override;
  /// Discard what the driver holds of received, or of not yet sent, bytes.
  bool bFlushInput() override;
  bool bFlushOutput() override;
  /// Bytes waiting to be read; 0 when that cannot be asked.
  Uint32 u32GetInputCount() override;

  /// One non-blocking read of at most `size` bytes (EINTR retried). Returns the count read;
  /// 0 means end of file (the device is gone); -1 an error, its errno in `error` (EAGAIN:
  /// nothing is waiting). The receive thread reads while writers run, so the read reports
  /// its error itself and leaves the last error of the other verbs alone.
  long iRead(char* buffer, std::size_t size, int& error) override;
  /// Writes all of `data`, waiting for room with poll(POLLOUT) for at most `limit` in all
  /// (EINTR and partial writes looped). What is still unwritten when the limit passes or a
  /// write fails is discarded, the driver's output queue included (TCOFLUSH), so nothing
  /// outlives the call. Returns whether everything was written.
  bool bWrite(const String& data, std::chrono::milliseconds limit) override;

private:
  explicit TSerialDevice(TFileDescriptor fd) : _fd(std::move(fd)) {}
  bool bFail(int error);
  bool bSetModemLine(int line, bool raised);
  bool bFlush(int queue);

  TFileDescriptor _fd;
  /// Set by the writers' verbs and by the input count, which the receive thread's callers
  /// ask for on their own threads.
  std::atomic<int> _last_error{0};
};
