#pragma once
// One TCP connection to a serial device server: connecting within a time bound, and the
// byte-level verbs the network devices share (non-blocking receive, sending everything
// within a limit, what is waiting). It knows nothing of what the bytes mean.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "base/TFileDescriptor.h"
#include "base/TLineLost.h"
#include "base/VelorTypes.h"
#include "comm/TCancelEvent.h"

struct addrinfo;

class TTcpConnection {
public:
  using Clock = std::chrono::steady_clock;
  /// How a host name is looked up, with the form and the result of getaddrinfo (the list
  /// is freed with freeaddrinfo). A test stands in a resolver that does not answer.
  using TdResolver = std::function<int(const char* host, const char* port, const addrinfo* hints, addrinfo** result)>;

  /// Resolves `host` (a name, an IPv4 or an IPv6 address without brackets) and connects to
  /// `port` on its addresses in turn, all within `limit`: an address needs no lookup, and
  /// a name is looked up on a thread of its own, so a resolver that does not answer costs
  /// no more than the limit (the lookup is left to end by itself). Setting `cancel` ends
  /// the lookup or the connect at once. The socket is non-blocking, closed on exec, with
  /// TCP_NODELAY (frames are small and must leave at once), and keeps `cancel` for the
  /// waits of bWaitReadable. Returns null on failure with `error` (errno: ECONNREFUSED,
  /// ETIMEDOUT when the deadline passed, ENXIO when the host is unknown, ECANCELED, ...)
  /// and `reason`, a sentence naming host and port ("no connection to 10.0.0.5:4001
  /// within 5 s"); nothing is left open then.
  static std::unique_ptr<TTcpConnection> pConnect(const String& host, const String& port,
                                                  std::chrono::milliseconds limit, int& error, String& reason,
                                                  const std::shared_ptr<const TCancelEvent>& cancel = nullptr,
                                                  const TdResolver& resolve = nullptr);

  /// "HOST:PORT", an IPv6 host in brackets, for messages.
  static String strEndpoint(const String& host, const String& port);
  /// A time bound in messages: "5 s", or "250 ms" when it is no whole number of seconds.
  static String strDuration(std::chrono::milliseconds limit);

  TTcpConnection(const TTcpConnection&) = delete;
  TTcpConnection& operator=(const TTcpConnection&) = delete;

  int iGetFd() const { return _socket.iGet(); }

  /// One non-blocking receive of at most `size` bytes (EINTR retried). Returns the count;
  /// 0 when the server closed the connection or it was given up (vAbort); -1 an error in
  /// `error` (EAGAIN: nothing waiting).
  long iReceive(char* buffer, std::size_t size, int& error);
  /// Sends all of `bytes`, waiting for room with poll(POLLOUT) until `deadline` (EINTR and
  /// partial sends looped, no SIGPIPE). Returns 0, or the errno of the failure (ETIMEDOUT
  /// when the deadline passed); the connection is then given up, see vAbort.
  int iSend(std::string_view bytes, Clock::time_point deadline);
  /// Waits until something can be received, `extra` (if not -1) is readable, the deadline
  /// passes or the connection's cancel event is set. Returns false at the deadline and
  /// once cancelled (bCancelled tells which).
  bool bWaitReadable(Clock::time_point deadline, int extra = -1) const;
  /// Whether the cancel event given to pConnect is set.
  bool bCancelled() const { return _cancel && _cancel->bIsSet(); }
  /// Bytes waiting to be received (FIONREAD); 0 with `error` set when that cannot be asked.
  Uint32 u32GetWaiting(int& error) const;
  /// Gives the connection up: what is still queued for sending is dropped with a reset, and
  /// from now on a receive reads end of file (the descriptor polls as hung up). A send that
  /// failed half-way leaves the stream cut inside a frame or a Telnet command, which the
  /// server must not get the rest of later, so a failed send always ends here.
  void vAbort();
  bool bAborted() const { return _aborted.load(); }
  /// What end of file means now, for the report of the lost line: the server closed the
  /// connection, or a send failed (with its reason) and gave it up.
  String strEndOfFileReason() const;
  /// The same as a value, with the errno of a failed send.
  TdLineLostReason tdEndOfFileKind(int& error) const;

private:
  TTcpConnection(TFileDescriptor socket, std::shared_ptr<const TCancelEvent> cancel)
      : _socket(std::move(socket)), _cancel(std::move(cancel)) {}

  TFileDescriptor _socket;
  const std::shared_ptr<const TCancelEvent> _cancel;
  std::atomic<bool> _aborted{false};
  /// The errno of the send that gave the connection up; 0 when none did.
  std::atomic<int> _send_error{0};
};
