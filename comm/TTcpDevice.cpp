/*
 * Carries a serial port's verbs over one TCP connection. Opening connects through TTcpConnection,
 * and reads, writes and the waiting count pass straight to it. Line settings are only stored under
 * a mutex, to be read back. Failures store their errno through bFail, which iGetLastError reports.
 */
#include "comm/TTcpDevice.h"

#include <cerrno>

namespace {

/// Flushing stops after this much, so a server that sends without pause cannot keep the
/// caller here.
constexpr std::size_t kFlushBound = 256 * 1024;

}  // namespace

std::shared_ptr<TTcpDevice> TTcpDevice::pOpen(const String& host, const String& port, int& error, String& reason,
                                              std::chrono::milliseconds limit,
                                              const std::shared_ptr<const TCancelEvent>& cancel) {
  auto connection = TTcpConnection::pConnect(host, port, limit, error, reason, cancel);
  // pConnect has already filled error and reason on failure, so they pass through unchanged.
  if (!connection) return nullptr;
  return std::shared_ptr<TTcpDevice>(new TTcpDevice(std::move(connection)));
}

bool TTcpDevice::bFail(int error) {
  _last_error.store(error);
  return false;
}

bool TTcpDevice::bApplySettings(const TSerialSettings& settings) {
  // A rejected setting leaves the stored settings as they were.
  if (settings.u8DataBits < 5 || settings.u8DataBits > 8) return bFail(EINVAL);
  std::lock_guard lock(_settings_mutex);
  _settings = settings;
  return true;
}

bool TTcpDevice::bReadSettings(TSerialSettings& settings) {
  std::lock_guard lock(_settings_mutex);
  settings = _settings;
  return true;
}

bool TTcpDevice::bFlushInput() {
  char buffer[4096];
  // Each pass drops up to 4096 bytes; at the bound the loop ends and reports success even if more
  // is waiting.
  for (std::size_t dropped = 0; dropped < kFlushBound;) {
    int error = 0;
    const long n = _connection->iReceive(buffer, sizeof buffer, error);
    if (n > 0) {
      dropped += static_cast<std::size_t>(n);
      continue;
    }
    // End of file is left for the receive thread to find, as a lost line.
    if (n == 0 || error == EAGAIN || error == EWOULDBLOCK) return true;
    // Any other receive error becomes the last error, and the flush fails.
    return bFail(error);
  }
  return true;
}

Uint32 TTcpDevice::u32GetInputCount() {
  int error = 0;
  const Uint32 count = _connection->u32GetWaiting(error);
  // A count of 0 also means nothing is waiting, so only the stored error tells the two apart.
  if (error != 0) _last_error.store(error);
  return count;
}

long TTcpDevice::iRead(char* buffer, std::size_t size, int& error) {
  return _connection->iReceive(buffer, size, error);
}

bool TTcpDevice::bWrite(const String& data, std::chrono::milliseconds limit) {
  const int error = _connection->iSend(data, TTcpConnection::Clock::now() + limit);
  // bFail always returns false, so only error 0 gives true.
  return error == 0 || bFail(error);
}
