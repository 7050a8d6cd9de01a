#pragma once
// A loopback TCP server played by the test: a listening socket on 127.0.0.1 and the few
// blocking verbs a test needs on the accepted connection, each bounded by kDeadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "base/TFileDescriptor.h"
#include "base/VelorTypes.h"
#include "support/Pty.h"

namespace velor_test {

/// A socket bound to 127.0.0.1 on a port of the system's choosing.
inline TFileDescriptor BoundLoopbackSocket(int& port) {
  TFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!socket.bValid() || ::bind(socket.iGet(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.iGet(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot bind a loopback socket";
    return {};
  }
  port = ntohs(address.sin_port);
  return socket;
}

class TLoopbackListener {
public:
  explicit TLoopbackListener(int backlog = 8) {
    _socket = BoundLoopbackSocket(_port);
    if (_socket.bValid() && ::listen(_socket.iGet(), backlog) != 0) ADD_FAILURE() << "listen failed";
  }
  String strPort() const { return std::to_string(_port); }
  int iFd() const { return _socket.iGet(); }

  /// The next connection, or an invalid descriptor when none comes before the deadline.
  TFileDescriptor Accept() const {
    struct pollfd pfd {
      _socket.iGet(), POLLIN, 0
    };
    if (::poll(&pfd, 1, static_cast<int>(kDeadline.count())) <= 0) return {};
    return TFileDescriptor(::accept4(_socket.iGet(), nullptr, nullptr, SOCK_CLOEXEC));
  }

private:
  int _port = 0;
  TFileDescriptor _socket;
};

/// Sends all of `bytes` on a blocking socket.
inline void SendAll(int fd, const String& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "send failed: " << std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
}

/// Receives until `count` bytes came, the peer closed or the deadline passed.
inline String ReceiveCount(int fd, std::size_t count) {
  String bytes;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (bytes.size() < count) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd pfd {
      fd, POLLIN, 0
    };
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), MSG_DONTWAIT);
    if (n == 0) break;
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

/// Reads from `device` as the receive thread does (poll its descriptor, then read) until
/// `count` data bytes came, it reported end of file or the deadline passed. `eof` tells
/// whether it did.
template <typename Device>
String ReadFromDevice(Device& device, std::size_t count, bool* eof = nullptr) {
  String bytes;
  if (eof) *eof = false;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (bytes.size() < count) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd pfd {
      device.iGetFd(), POLLIN, 0
    };
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    int error = 0;
    const long n = device.iRead(buffer, sizeof buffer, error);
    if (n == 0) {
      if (eof) *eof = true;
      break;
    }
    if (n > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    else if (error != EAGAIN) {
      ADD_FAILURE() << "read failed: " << std::strerror(error);
      break;
    }
  }
  return bytes;
}

}  // namespace velor_test
