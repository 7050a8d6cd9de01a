#include "comm/TTcpConnection.h"
#include "base/VelorBase.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = TTcpConnection::Clock;

int iMillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

/// The errno that stands for a failed name lookup.
int iLookupErrno(int code) {
  switch (code) {
    case EAI_SYSTEM:
      return errno != 0 ? errno : EIO;
    case EAI_MEMORY:
      return ENOMEM;
    case EAI_AGAIN:
      return EHOSTUNREACH;
    default:
      return ENXIO;
  }
}

struct TAddressList {
  addrinfo* list = nullptr;
  ~TAddressList() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

/// Connects one socket to `address` before the deadline. Returns the socket, or an
/// invalid one with `error` set.
TFileDescriptor fdConnectOne(const addrinfo& address, Clock::time_point deadline, int& error) {
  TFileDescriptor socket(
      ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
  if (!socket.bValid()) {
    error = errno;
    return {};
  }
  // A non-blocking connect goes on in the background after EINTR as after EINPROGRESS.
  if (::connect(socket.iGet(), address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS && errno != EINTR) {
    error = errno;
    return {};
  }
  for (;;) {
    struct pollfd pfd {
      socket.iGet(), POLLOUT, 0
    };
    const int left = iMillisecondsLeft(deadline);
    if (left == 0) {
      error = ETIMEDOUT;
      return {};
    }
    const int rc = ::poll(&pfd, 1, left);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      error = errno;
      return {};
    }
    if (rc > 0) break;
  }
  int result = 0;
  socklen_t length = sizeof result;
  if (::getsockopt(socket.iGet(), SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
  if (result != 0) {
    error = result;
    return {};
  }
  const int one = 1;
  (void)::setsockopt(socket.iGet(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

}  // namespace

String TTcpConnection::strEndpoint(const String& host, const String& port) {
  if (host.find(':') != String::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

String TTcpConnection::strDuration(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

std::unique_ptr<TTcpConnection> TTcpConnection::pConnect(const String& host, const String& port,
                                                         std::chrono::milliseconds limit, int& error, String& reason) {
  error = 0;
  reason.clear();
  const auto deadline = Clock::now() + limit;
  const String endpoint = strEndpoint(host, port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  TAddressList addresses;
  errno = 0;
  const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses.list);
  if (lookup != 0) {
    error = iLookupErrno(lookup);
    reason = "cannot resolve " + endpoint + ": " + ::gai_strerror(lookup);
    return nullptr;
  }
  // Every address in turn ("localhost" may give ::1 and 127.0.0.1, a server may listen on
  // one only); the error told is that of the last one tried.
  for (const addrinfo* address = addresses.list; address != nullptr; address = address->ai_next) {
    TFileDescriptor socket = fdConnectOne(*address, deadline, error);
    if (socket.bValid()) return std::unique_ptr<TTcpConnection>(new TTcpConnection(std::move(socket)));
    if (error == ETIMEDOUT) break;
  }
  if (error == 0) error = ENXIO;
  if (error == ETIMEDOUT)
    reason = "no connection to " + endpoint + " within " + strDuration(limit);
  else
    reason = "cannot connect to " + endpoint + ": " + strErrnoText(error);
  return nullptr;
}

String TTcpConnection::strEndOfFileReason() const {
  if (!bAborted()) return "the server closed the connection";
  // A server that went away while a frame was on its way shows here first.
  const int error = _send_error.load();
  return error != 0 ? "sending failed: " + strErrnoText(error) : String("the connection was given up");
}

long TTcpConnection::iReceive(char* buffer, std::size_t size, int& error) {
  if (_aborted.load()) return 0;
  for (;;) {
    const ssize_t n = ::recv(_socket.iGet(), buffer, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

int TTcpConnection::iSend(std::string_view bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  int error = _aborted.load() ? EPIPE : 0;
  while (done < bytes.size() && error == 0) {
    // MSG_NOSIGNAL: a server that has gone must give EPIPE here, not end the process.
    const ssize_t n = ::send(_socket.iGet(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      break;
    }
    const int left = iMillisecondsLeft(deadline);
    if (left == 0) {
      error = ETIMEDOUT;
      break;
    }
    struct pollfd pfd {
      _socket.iGet(), POLLOUT, 0
    };
    const int rc = ::poll(&pfd, 1, left);
    if (rc < 0 && errno != EINTR)
      error = errno;
    else if (rc > 0 && (pfd.revents & POLLOUT) == 0)
      error = EPIPE;  // POLLERR or POLLHUP without room: the connection is gone.
  }
  if (error != 0) {
    _send_error.store(error);
    vAbort();
  }
  return error;
}

bool TTcpConnection::bWaitReadable(Clock::time_point deadline, int extra) const {
  for (;;) {
    struct pollfd fds[2] = {{_socket.iGet(), POLLIN, 0}, {extra, POLLIN, 0}};
    const int left = iMillisecondsLeft(deadline);
    if (left == 0) return false;
    const int rc = ::poll(fds, extra >= 0 ? 2 : 1, left);
    if (rc < 0 && errno == EINTR) continue;
    // A failing poll is left to the receive that follows, which tells what is wrong.
    return true;
  }
}

Uint32 TTcpConnection::u32GetWaiting(int& error) const {
  int count = 0;
  if (::ioctl(_socket.iGet(), FIONREAD, &count) != 0 || count < 0) {
    error = errno;
    return 0;
  }
  return static_cast<Uint32>(count);
}

void TTcpConnection::vAbort() {
  if (_aborted.exchange(true)) return;
  // Connecting to AF_UNSPEC dissolves the connection at once: queued bytes are dropped and
  // the server gets a reset. The descriptor stays open (the receive thread may be polling
  // it) and polls as hung up, so the line is lost the way a closed connection is.
  struct sockaddr unspecified {};
  unspecified.sa_family = AF_UNSPEC;
  (void)::connect(_socket.iGet(), &unspecified, sizeof unspecified);
}
