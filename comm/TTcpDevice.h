#pragma once
// A serial line behind a serial device server reached over raw TCP: the port's bytes go
// over one connection unchanged. The line settings belong to the server (its own
// configuration sets rate, parity and stop bits), so nothing of them is sent; they are
// kept only to be read back. The connection has no modem lines and no queue of its own
// that could be purged beyond what has arrived.
#include <chrono>
#include <memory>
#include <mutex>

#include "comm/TPortDevice.h"
#include "comm/TTcpConnection.h"

class TTcpDevice final : public TPortDevice {
public:
  /// Bound of connecting when the caller gives none.
  static constexpr std::chrono::milliseconds kOpenLimit{5000};

  /// Connects to `host`:`port` (see TTcpConnection::pConnect) within `limit`; setting
  /// `cancel` ends the connect at once (ECANCELED). Returns null with `error` (errno) and
  /// `reason` (a sentence naming the server) on failure.
  static std::shared_ptr<TTcpDevice> pOpen(const String& host, const String& port, int& error, String& reason,
                                           std::chrono::milliseconds limit = kOpenLimit,
                                           const std::shared_ptr<const TCancelEvent>& cancel = nullptr);

  int iGetFd() const override { return _connection->iGetFd(); }
  int iGetLastError() const override { return _last_error.load(); }

  /// Kept for bReadSettings, nothing is sent. False (EINVAL) for data bits outside 5 to 8,
  /// as a local port answers.
  bool bApplySettings(const TSerialSettings& settings) override;
  /// The settings last applied (the defaults before that).
  bool bReadSettings(TSerialSettings& settings) override;
  /// No modem lines: success without effect.
  bool bSetDTR(bool) override { return true; }
  bool bSetRTS(bool) override { return true; }
  /// Receives and drops what has arrived so far.
  bool bFlushInput() override;
  /// Nothing is held back: every write has left, or been dropped, when bWrite returns.
  bool bFlushOutput() override { return true; }
  /// Bytes arrived and not yet read (FIONREAD).
  Uint32 u32GetInputCount() override;

  /// "the server closed the connection", or that it was given up after a failed send.
  String strGetEndOfFileReason() const override { return _connection->strEndOfFileReason(); }
  TdLineLostReason tdGetEndOfFileKind(int& error) const override { return _connection->tdEndOfFileKind(error); }
  /// One non-blocking receive. 0 when the server closed the connection (the line is lost),
  /// -1 with EAGAIN when nothing is waiting.
  long iRead(char* buffer, std::size_t size, int& error) override;
  /// Sends all of `data` within `limit`. A send that fails or runs out of time gives the
  /// connection up (TTcpConnection::vAbort): nothing of it is sent later, and the
  /// receive side reads end of file.
  bool bWrite(const String& data, std::chrono::milliseconds limit) override;

private:
  explicit TTcpDevice(std::unique_ptr<TTcpConnection> connection) : _connection(std::move(connection)) {}
  bool bFail(int error);

  std::unique_ptr<TTcpConnection> _connection;
  std::atomic<int> _last_error{0};
  std::mutex _settings_mutex;
  TSerialSettings _settings;
};
