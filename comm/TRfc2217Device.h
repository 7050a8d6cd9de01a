#pragma once
// A serial line behind a server that speaks the Telnet COM port control option (RFC 2217):
// the port's bytes travel in a Telnet stream (a data byte 0xFF doubled), and the line
// settings, the modem lines and the purges are sent to the server as option commands, so
// the remote line runs as a local port would.
//
// The server's answers arrive in the same stream as the data, and both the port's own
// thread (waiting for the answers to its settings) and the receive thread read it. Whoever
// reads decodes under one mutex: data read while waiting for an answer is kept for iRead,
// and the descriptor handed out for polling is an epoll set of the socket and an event
// that stands for the kept data, so the receive thread wakes for that as well.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/TFileDescriptor.h"
#include "comm/TPortDevice.h"
#include "comm/TTcpConnection.h"
#include "comm/TTelnetCodec.h"

class TRfc2217Device final : public TPortDevice {
public:
  /// Bound of connecting and negotiating together, and of waiting for the answers to the
  /// settings, when the caller gives none.
  static constexpr std::chrono::milliseconds kOpenLimit{5000};
  /// Data read ahead while waiting for an answer is kept up to this much; more is dropped.
  static constexpr std::size_t kMaxKept = 64 * 1024;

  /// Connects to `host`:`port` and negotiates binary transmission both ways and the COM
  /// port control option, all within `limit`; `limit` also bounds the wait for the
  /// server's answers to the settings. Setting `cancel` ends the connect, the negotiation
  /// and any wait for answers at once. Returns null on failure with `error` and `reason`:
  /// the errors of TTcpConnection::pConnect; ETIMEDOUT when the server does not finish
  /// negotiating in time ("no Telnet answer from HOST:PORT within 5 s (is it a raw TCP
  /// port?)"); EPROTONOSUPPORT when it refuses the option or binary transmission
  /// ("HOST:PORT refuses the COM port control option (RFC 2217)"); ECONNRESET when it
  /// closes the connection; ECANCELED when cancelled.
  static std::shared_ptr<TRfc2217Device> pOpen(const String& host, const String& port, int& error, String& reason,
                                               std::chrono::milliseconds limit = kOpenLimit,
                                               const std::shared_ptr<const TCancelEvent>& cancel = nullptr);

  /// An epoll descriptor: readable when the socket is, or when data read ahead is kept.
  int iGetFd() const override { return _poll_set.iGet(); }
  int iGetLastError() const override { return _last_error.load(); }

  /// Sends SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE and SET-CONTROL (outbound
  /// and inbound flow control) for what differs from the settings last applied (all of
  /// them the first time), then waits for the server's answers within the limit. False
  /// with EINVAL for data bits outside 5 to 8, or when the server answers with another
  /// rate, size, parity or stop size than asked; ECANCELED when the wait was cancelled;
  /// the send's errno when sending fails. Stop bits 1.5 are sent as 2, as a local port
  /// does. Parity checking and the XON/XOFF characters have no command.
  ///
  /// A server that leaves answers missing at the limit costs that one wait: the settings
  /// count as applied (true), what it did not confirm is told by strGetSettingsWarning,
  /// and from then on settings are sent without waiting for answers, so an open never
  /// waits more than once for a server that does not answer.
  bool bApplySettings(const TSerialSettings& settings) override;
  /// The settings last applied with success (the defaults before that).
  bool bReadSettings(TSerialSettings& settings) override;
  /// Empty while the server has confirmed every setting; else a sentence that names what
  /// it did not confirm within the limit ("the server did not confirm the line settings
  /// within 5 s (baud rate 19200, flow control none); ...").
  String strGetSettingsWarning() const override;
  /// SET-CONTROL DTR or RTS on or off; the answer is not waited for (servers on lines
  /// without modem lines do not give one).
  bool bSetDTR(bool raised) override;
  bool bSetRTS(bool raised) override;
  /// PURGE-DATA for the server's receive buffer, then drops what has arrived here.
  bool bFlushInput() override;
  /// PURGE-DATA for the server's transmit buffer; nothing is held back here.
  bool bFlushOutput() override;
  /// Bytes arrived and not yet read, Telnet commands included: at most this much data.
  Uint32 u32GetInputCount() override;

  /// "the server closed the connection", or that it was given up after a failed send.
  String strGetEndOfFileReason() const override { return _connection->strEndOfFileReason(); }
  TdLineLostReason tdGetEndOfFileKind(int& error) const override { return _connection->tdEndOfFileKind(error); }
  /// One non-blocking read: data kept from an earlier wait first, else one receive,
  /// decoded. 0 when the server closed the connection (the line is lost); -1 with EAGAIN
  /// when nothing is waiting or what arrived were only Telnet commands.
  long iRead(char* buffer, std::size_t size, int& error) override;
  /// Sends all of `data` (0xFF doubled) within `limit`. A send that fails or runs out of
  /// time gives the connection up (TTcpConnection::vAbort), so the server never gets the
  /// rest of a command cut in the middle, and the receive side reads end of file.
  bool bWrite(const String& data, std::chrono::milliseconds limit) override;

private:
  using Clock = TTcpConnection::Clock;

  TRfc2217Device(std::unique_ptr<TTcpConnection> connection, std::chrono::milliseconds limit);
  bool bPrepare(int& error);
  /// Negotiates until `deadline`; `limit` is the bound as messages name it.
  bool bNegotiate(Clock::time_point deadline, std::chrono::milliseconds limit, const String& endpoint, int& error,
                  String& reason);
  bool bFail(int error);
  /// Sends the queued negotiation replies, then `bytes`. Needs _write_mutex.
  int iSendWithReplies(std::string_view bytes, Clock::time_point deadline);
  /// One receive, decoded; its data is kept (up to kMaxKept). Returns the bytes received,
  /// 0 at end of file (the connection is marked closed), -1 when nothing was waiting or
  /// the receive failed (`error`). Needs _read_mutex.
  long iPumpLocked(int& error);
  void vKeepLocked(const char* data, std::size_t count);
  void vSetEvent(const TFileDescriptor& event, bool set);

  std::unique_ptr<TTcpConnection> _connection;
  const std::chrono::milliseconds _limit;
  TFileDescriptor _poll_set;
  /// Set while data is kept; in _poll_set.
  TFileDescriptor _kept_event;
  /// Set when an answer to a COM port command has been decoded; waited on by the writer.
  TFileDescriptor _answer_event;
  std::atomic<int> _last_error{0};

  /// Held by whoever sends; taken before _read_mutex, never after it.
  mutable std::mutex _write_mutex;
  TSerialSettings _settings;
  bool _settings_sent = false;
  /// The server let a wait for answers run out: settings are no longer waited for.
  bool _answers_missing = false;
  /// What it did not confirm then; empty while nothing is in doubt.
  String _unconfirmed;

  std::mutex _read_mutex;
  TTelnetCodec _codec;
  String _kept;
  bool _closed = false;
};
