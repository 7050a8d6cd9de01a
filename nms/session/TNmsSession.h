#pragma once
// One device session as every front end runs it: the facade and the port it talks through,
// the line opened from its settings, and one file transfer run to its end with its progress,
// its cancel and its typed outcome and logs. The front ends only turn settings into these
// values and the results into their own words.
#include <atomic>
#include <functional>
#include <memory>

#include "base/TClock.h"
#include "base/TLineLost.h"
#include "base/TStringList.h"
#include "base/VelorTypes.h"
#include "comm/TLineSettings.h"
#include "nms/core/NmsExchangeReport.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TNmsTransferProgress.h"
#include "nms/packets/NmsTarget.h"
#include "nms/session/TransferOutcome.h"

class TCommPort;
class TPacketLink;
class TVelorNms;
class TNmsValueBackup;

/// Why a line did not open, as the tools report it.
struct TdLineOpenFailure {
  int i32ExitCode = EXIT_PORT_NOT_OPENED;
  /// "ERROR: Cannot open comport!"
  String strReason;
  /// One line: the port, the system's reason and what to do about it.
  String strDetail;
  /// The errno of the failed open; 0 when it gave none.
  int i32Error = 0;
  /// The same as values.
  TdPortOpenFailure tdPort;
  /// The settings named no port, or a rate the port cannot set (strDetail says which): the
  /// port was not tried, and tdPort is empty.
  bool bBadSettings = false;
};

/// One transfer: where it goes, how it is waited for, and what is sent.
struct TdTransferSettings {
  TdNmsTarget tdTarget;
  /// 0: ask the device for its largest.
  Uint16 u16BlockSize = 0;
  Uint8 u8FileType = 0;
  String strLocalFileName;
  /// Empty: the name part of the local path.
  String strRemoteFileName;
};

/// The answer to a probe: the device's largest block size (1.3108), asked once with the
/// target's time-out and retries.
struct TdProbeResult {
  bool bAnswered = false;
  /// The largest block size in bytes, when it answered.
  Uint32 u32LargestBlock = 0;
  /// How the exchange ended; a refusal carries the device's code and (where the definitions
  /// know it) its text.
  TdExchangeOutcome tdOutcome = TdExchangeOutcome::eoNO_ANSWER;
  Uint16 u16ErrorCode = 0;
  String strErrorText;
  /// From the question to the answer (or to giving up), on the session's clock.
  double dSeconds = 0;
  /// Settings out of range: the reason, and nothing was sent.
  String strBadTarget;
  /// No answer from a remote station, but frames came meanwhile: the local modem passed
  /// the question on, so the radio link is to blame rather than the cable.
  bool bForwarded = false;
  /// No answer (and not forwarded): what the tools hint at, when there is a port to name.
  bool bNoAnswer = false;
  TdNoAnswer tdNoAnswer;
  /// The port as messages name it; empty for a session over a link.
  String strPort;
};

/// One value read by its definition.
struct TdValueTextResult {
  bool bRead = false;
  /// The value as the values tool shows it.
  String strText;
  /// Why it was not read: no definition of that id, no answer, the device's refusal.
  String strWhy;
  TdExchangeOutcome tdOutcome = TdExchangeOutcome::eoNO_ANSWER;
  Uint16 u16ErrorCode = 0;
};

/// The transfer's progress as the progress callback gets it.
struct TdSessionProgress {
  TdNmsProgress tdProgress;
  /// The step's text ("[Sending file blocks...]"); empty while idle.
  String strStep;
  TdTransferFigures tdFigures;
};

/// The end of a transfer.
struct TdTransferResult {
  TdTransferOutcome tdOutcome;
  /// The last step the run was seen in (16 to 22); 1 when none was seen.
  int i32LastStep = 1;
  std::uint64_t u64FileSize = 0;
  /// Every block written, re-sends included.
  std::uint64_t u64BytesSent = 0;
  std::uint32_t u32BlocksResent = 0;
  /// From the start of the transfer to its end, on the session's clock.
  double dSeconds = 0;
  /// Cancel ended it (a transfer the device held already still counts as transferred).
  bool bCancelled = false;
  /// The figures at the end, for a closing summary.
  TdTransferFigures tdFigures;
  /// The exchange log (ComLog.txt) and the port's traffic log (TransferLog.txt).
  TStringList ExchangeLog;
  TStringList TrafficLog;
};

class TNmsSession {
public:
  using TProgressCallback = std::function<void(const TdSessionProgress&)>;

  /// A session over a serial or network port, opened by bOpen; the steady clock.
  TNmsSession();
  /// A session over `link` (ready to use, no port to open), with `clock` for the engine's
  /// deadlines and pauses: both must outlive the session.
  TNmsSession(TPacketLink& link, TClock& clock);
  /// Stops the workers before the port closes.
  ~TNmsSession();
  TNmsSession(const TNmsSession&) = delete;
  TNmsSession& operator=(const TNmsSession&) = delete;

  /// Applies the line settings (address, rate and framing) and opens the line; false with
  /// `failure` when it did not open. A Cancel meanwhile ends an open that waits (for a device server) at once.
  bool bOpen(const TdLineSettings& settings, TdLineOpenFailure& failure);
  /// `handler` hears of a line lost under the open port (on the receive thread), in place
  /// of the message the tools print; empty: the message again. No effect over a link.
  void vSetOnLineLost(TLineLostHandler handler);

  /// Runs one transfer to its end on the calling thread: `progress` (may be empty) is
  /// called there whenever the step, the percentage or the figures changed. `endFollowing`
  /// (may be empty) is asked each turn: once the device holds the file and it says true,
  /// the run ends without waiting out the worker's closing pause. Settings out of range
  /// end it before anything is sent, with EXIT_BAD_ARGUMENTS, error code -1 and the reason.
  TdTransferResult tdRunTransfer(const TdTransferSettings& settings, const TProgressCallback& progress = {},
                                 const std::function<bool()>& endFollowing = {});

  /// Asks the device at `target` for its largest block size, on the calling thread.
  TdProbeResult tdProbe(const TdNmsTarget& target);

  /// Reads the value `nmsId` ("1.10") of the device at the target last set, worded by its
  /// definition (the definitions loaded with Values().bLoadDefinitions).
  TdValueTextResult tdReadValueText(const String& nmsId);

  /// Points the facade's requests (values, probes, transfers) at `target`. Call it before
  /// a value task; a transfer and a probe apply their own.
  void vSetTarget(const TdNmsTarget& target);

  /// The value tasks (id list, read and backup, restore plan and write) over this session's
  /// line, created at the first call; it lives as long as the session.
  TNmsValueBackup& Values();

  /// From any thread: ends the transfer under way (or the next one) as an interruption does,
  /// with 7010, unless the device holds the file already; ends an open that waits. The
  /// line's waits stay cancelled: a port is opened afresh (a new session) for more work.
  void vCancel();
  /// Whether the device has answered the finalising write of the last transfer: from then
  /// on it holds the file and nothing may turn the result into a failure.
  bool bFinalised() const;

  /// The logs of the session so far (also when no transfer ran).
  TStringList GetExchangeLog() const;
  TStringList GetTrafficLog() const;

  TVelorNms& Nms() { return *_nms; }
  /// The port; null for a session over a link.
  TCommPort* pGetPort() { return _port.get(); }

private:
  TClock& _clock;
  // The port outlives the facade: the facade's workers use it until they stop.
  std::unique_ptr<TCommPort> _port;
  std::unique_ptr<TVelorNms> _nms;
  std::unique_ptr<TNmsValueBackup> _values;
  bool _started = false;
  void vEnsureStarted();
  void vDescribeOpenFailure(TdLineOpenFailure& failure) const;
  std::atomic<bool> _cancel{false};
  /// A transfer runs: a cancel then respects the finalised-is-finished rule.
  std::atomic<bool> _in_transfer{false};
};
