#include "comm/TTcpConnection.h"
#include "base/VelorBase.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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
  TAddressList() = default;
  TAddressList(const TAddressList&) = delete;
  TAddressList& operator=(const TAddressList&) = delete;
  ~TAddressList() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

/// Waits for `fd` to show `events`, for the cancel event or for the deadline. Returns 1
/// when `fd` is ready, 0 at the deadline, -1 when cancelled or with `error` set.
int iWaitFor(int fd, short events, Clock::time_point deadline, const TCancelEvent* cancel, int& error) {
  for (;;) {
    if (cancel != nullptr && cancel->bIsSet()) {
      error = ECANCELED;
      return -1;
    }
    struct pollfd fds[2] = {{fd, events, 0}, {cancel != nullptr ? cancel->iGetFd() : -1, POLLIN, 0}};
    const int left = iMillisecondsLeft(deadline);
    if (left == 0) return 0;
    const int rc = ::poll(fds, 2, left);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      error = errno;
      return -1;
    }
    if (fds[0].revents != 0) return 1;
  }
}

/// One name lookup on a thread of its own, so that the caller's wait for it is bounded:
/// getaddrinfo itself has no time limit (a resolver that does not answer holds it for as
/// long as the resolver's own retries take) and cannot be interrupted. The caller may give
/// up on it; the thread then ends by itself, and whichever of the two lets go last frees
/// the state and the list.
struct TLookup {
  std::mutex mutex;
  int code = 0;
  int error = 0;
  addrinfo* list = nullptr;
  /// Readable once the lookup has ended.
  TFileDescriptor event{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  ~TLookup() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

/// Looks `host` up within the deadline. True when the lookup ended, with its `code` (0, or
/// an EAI_ code with `error` set to its errno for EAI_SYSTEM); false when the deadline
/// passed or `cancel` was set first (`error` ETIMEDOUT or ECANCELED), or the lookup could
/// not be started.
bool bLookUp(const String& host, const String& port, const addrinfo& hints, Clock::time_point deadline,
             const TCancelEvent* cancel, const TTcpConnection::TdResolver& resolve, TAddressList& result, int& code,
             int& error) {
  auto lookup = std::make_shared<TLookup>();
  if (!lookup->event.bValid()) {
    error = errno;
    return false;
  }
  try {
    std::thread([lookup, host, port, hints, resolve] {
      addrinfo* list = nullptr;
      errno = 0;
      const int code = resolve ? resolve(host.c_str(), port.c_str(), &hints, &list)
                               : ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
      const int saved = errno;
      {
        std::lock_guard lock(lookup->mutex);
        lookup->code = code;
        lookup->error = saved;
        lookup->list = list;
      }
      const std::uint64_t one = 1;
      (void)!::write(lookup->event.iGet(), &one, sizeof one);
    }).detach();
  } catch (const std::system_error& e) {
    error = e.code().value() != 0 ? e.code().value() : EAGAIN;
    return false;
  }
  const int waited = iWaitFor(lookup->event.iGet(), POLLIN, deadline, cancel, error);
  if (waited <= 0) {
    if (waited == 0) error = ETIMEDOUT;
    return false;
  }
  std::lock_guard lock(lookup->mutex);
  result.list = std::exchange(lookup->list, nullptr);
  error = lookup->error;
  code = lookup->code;
  return true;
}

/// Connects one socket to `address` before the deadline. Returns the socket, or an
/// invalid one with `error` set.
TFileDescriptor fdConnectOne(const addrinfo& address, Clock::time_point deadline, const TCancelEvent* cancel,
                             int& error) {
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
  const int waited = iWaitFor(socket.iGet(), POLLOUT, deadline, cancel, error);
  if (waited <= 0) {
    if (waited == 0) error = ETIMEDOUT;
    return {};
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
                                                         std::chrono::milliseconds limit, int& error, String& reason,
                                                         const std::shared_ptr<const TCancelEvent>& cancel,
                                                         const TdResolver& resolve) {
  error = 0;
  reason.clear();
  const auto deadline = Clock::now() + limit;
  const String endpoint = strEndpoint(host, port);
  auto fail = [&](int code, const String& text) -> std::unique_ptr<TTcpConnection> {
    error = code;
    reason = code == ECANCELED ? "connecting to " + endpoint + " was interrupted" : text;
    return nullptr;
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  TAddressList addresses;
  // An address is taken as it is, at once; only a name goes to the resolver.
  hints.ai_flags = AI_NUMERICHOST;
  errno = 0;
  int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses.list);
  int lookup_errno = errno;
  if (lookup == EAI_NONAME) {
    hints.ai_flags = 0;
    if (!bLookUp(host, port, hints, deadline, cancel.get(), resolve, addresses, lookup, lookup_errno)) {
      if (lookup_errno == ETIMEDOUT)
        return fail(ETIMEDOUT, "cannot resolve " + endpoint + " within " + strDuration(limit));
      return fail(lookup_errno, "cannot resolve " + endpoint + ": " + strErrnoText(lookup_errno));
    }
  }
  if (lookup != 0) {
    errno = lookup_errno;
    return fail(iLookupErrno(lookup), "cannot resolve " + endpoint + ": " + ::gai_strerror(lookup));
  }
  // Every address in turn ("localhost" may give ::1 and 127.0.0.1, a server may listen on
  // one only); the error told is that of the last one tried.
  for (const addrinfo* address = addresses.list; address != nullptr; address = address->ai_next) {
    TFileDescriptor socket = fdConnectOne(*address, deadline, cancel.get(), error);
    if (socket.bValid()) return std::unique_ptr<TTcpConnection>(new TTcpConnection(std::move(socket), cancel));
    if (error == ETIMEDOUT || error == ECANCELED) break;
  }
  if (error == 0) error = ENXIO;
  if (error == ETIMEDOUT) return fail(error, "no connection to " + endpoint + " within " + strDuration(limit));
  return fail(error, "cannot connect to " + endpoint + ": " + strErrnoText(error));
}

String TTcpConnection::strEndOfFileReason() const {
  if (!bAborted()) return "the server closed the connection";
  // A server that went away while a frame was on its way shows here first.
  const int error = _send_error.load();
  return error != 0 ? "sending failed: " + strErrnoText(error) : String("the connection was given up");
}

TdLineLostReason TTcpConnection::tdEndOfFileKind(int& error) const {
  error = 0;
  if (!bAborted()) return TdLineLostReason::llSERVER_CLOSED;
  error = _send_error.load();
  return error != 0 ? TdLineLostReason::llSEND_FAILED : TdLineLostReason::llGIVEN_UP;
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
    if (bCancelled()) return false;
    struct pollfd fds[3] = {
        {_socket.iGet(), POLLIN, 0}, {extra, POLLIN, 0}, {_cancel ? _cancel->iGetFd() : -1, POLLIN, 0}};
    const int left = iMillisecondsLeft(deadline);
    if (left == 0) return false;
    const int rc = ::poll(fds, 3, left);
    if (rc < 0 && errno == EINTR) continue;
    if (bCancelled()) return false;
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
