#pragma once
// What the port needs of the thing at the other end of its descriptor: a serial device on
// this machine, or a serial line reached across a network. The port and its receive thread
// know only this interface; each kind of device says in its own header how it maps the
// verbs (a network device, for one, has no modem lines of its own).
//
// Threading: the port serialises its writers and the receive thread its readers; reading and
// writing at the same time must be safe.
#include <chrono>
#include <cstddef>

#include "base/TLineLost.h"
#include "base/VelorTypes.h"
#include "comm/CommPortTypes.h"

/// The line settings a device applies; everything else is raw 8-bit mode.
struct TSerialSettings {
  Uint32 u32BaudRate = 9600;
  /// 5 to 8; any other value is refused by bApplySettings (EINVAL).
  Uint8 u8DataBits = 8;
  TdParityBits tdParityBits = pbNoParity;
  /// Input parity checking; only meaningful with a parity scheme.
  bool bParityCheck = false;
  /// sbOnePointFive is sent as two stop bits (the line has no half bit).
  TdStopBits tdStopBits = sbOne;
  /// RTS/CTS handshake in both directions.
  bool bHardwareFlow = false;
  /// XON/XOFF: honour them on output, send them on input.
  bool bXonXoffOut = false;
  bool bXonXoffIn = false;
  char cXonChar = 17;
  char cXoffChar = 19;
};

class TPortDevice {
public:
  TPortDevice() = default;
  TPortDevice(const TPortDevice&) = delete;
  TPortDevice& operator=(const TPortDevice&) = delete;
  /// Closes whatever the device holds (descriptor, lock, connection).
  virtual ~TPortDevice() = default;

  /// The descriptor to wait on for input (poll POLLIN); readable with nothing to read means
  /// the device is gone or holds only its own protocol bytes (iRead tells which).
  virtual int iGetFd() const = 0;
  /// errno of the last failed verb other than iRead.
  virtual int iGetLastError() const = 0;

  /// Applies `settings`. False (last error set) when they cannot be applied as asked.
  virtual bool bApplySettings(const TSerialSettings& settings) = 0;
  /// The settings the device holds. False when they cannot be read.
  virtual bool bReadSettings(TSerialSettings& settings) = 0;
  /// Raise or lower DTR or RTS. A device without modem lines counts this as success.
  virtual bool bSetDTR(bool raised) = 0;
  virtual bool bSetRTS(bool raised) = 0;
  /// Discard what is held of received, or of not yet sent, bytes.
  virtual bool bFlushInput() = 0;
  virtual bool bFlushOutput() = 0;
  /// Bytes waiting to be read; 0 when that cannot be asked.
  virtual Uint32 u32GetInputCount() = 0;

  /// What a read of end of file means on this device, for the report of the lost line.
  virtual String strGetEndOfFileReason() const { return "the device hung up"; }
  /// The same as a value, with the errno that goes with it (0 when none does).
  virtual TdLineLostReason tdGetEndOfFileKind(int& error) const {
    error = 0;
    return TdLineLostReason::llHUNG_UP;
  }
  /// Empty when every setting applied is known to hold; otherwise a sentence that names
  /// the settings the other end did not confirm, for one warning (a device server that
  /// does not answer its commands).
  virtual String strGetSettingsWarning() const { return ""; }

  /// One non-blocking read of at most `size` bytes. Returns the count read; 0 means end of
  /// file (the device is gone); -1 an error, its errno in `error` (EAGAIN: nothing waiting).
  /// The error is the caller's own, so a reader never sees a writer's failure.
  virtual long iRead(char* buffer, std::size_t size, int& error) = 0;
  /// Writes all of `data`, waiting for room for at most `limit` in all. What is still
  /// unwritten when the limit passes or a write fails is discarded, so nothing outlives the
  /// call. Returns whether everything was written.
  virtual bool bWrite(const String& data, std::chrono::milliseconds limit) = 0;
};
