#include "nms/session/TNmsSession.h"

#include <chrono>
#include <string>

#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TNmsValueBackup.h"
#include "nms/facade/TVelorNms.h"
#include "nms/packets/NmsFileTransferIds.h"
#include "nms/packets/NmsTarget.h"
#include "nms/session/PortReasons.h"
#include "nms/values/NmsValueText.h"
#include "nms/values/TNmsValue.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsValue.h"

namespace {

// The progress is looked at least this often even when nothing signals a change (the
// figures' rate and time left move with the clock).
constexpr std::chrono::milliseconds kProgressTurn{100};

}  // namespace

TNmsSession::TNmsSession()
    : _clock(TClock::Steady()), _port(std::make_unique<TCommPort>(nullptr)), _nms(std::make_unique<TVelorNms>(_clock)) {
  // The communicator switches the port to NMS packet mode (and COM1) first; the address
  // and the line settings come after.
  _nms->vSetCommPort(_port.get());
}

TNmsSession::TNmsSession(TPacketLink& link, TClock& clock) : _clock(clock), _nms(std::make_unique<TVelorNms>(clock)) {
  _nms->vSetLink(&link);
}

TNmsSession::~TNmsSession() {
  _values.reset();
  // The facade goes first (its workers use the port), then the port closes.
  _nms.reset();
  _port.reset();
}

bool TNmsSession::bOpen(const TdLineSettings& settings, TdLineOpenFailure& failure) {
  failure = TdLineOpenFailure();
  if (!_port) return true;
  // A port text that names no port, or a rate the port cannot set, must not open whatever
  // the port was set to before (COM1): the caller learns why instead.
  String reason;
  if (!settings.bCheckPort(reason) || !bCheckBaudRate(settings.u32BaudRate, reason)) {
    failure.strReason = "ERROR: Cannot open comport!";
    failure.strDetail = reason;
    failure.bBadSettings = true;
    return false;
  }
  if (bOpenPortFromSettings(*_port, settings)) return true;
  vDescribeOpenFailure(failure);
  return false;
}

void TNmsSession::vDescribeOpenFailure(TdLineOpenFailure& failure) const {
  failure.strReason = "ERROR: Cannot open comport!";
  failure.tdPort = tdGetPortOpenFailure(*_port);
  failure.strDetail = strGetPortOpenFailure(failure.tdPort);
  failure.i32Error = failure.tdPort.i32Error;
}

void TNmsSession::vSetOnLineLost(TLineLostHandler handler) {
  if (_port) _port->vSetLineLostHandler(std::move(handler));
}

bool TNmsSession::bFinalised() const { return _nms->bIsTransferFinalised() && _nms->i32GetErrorCode() == 0; }

void TNmsSession::vCancel() {
  _cancel.store(true);
  // The facade's interrupt also cancels the line's waits, an open under way included. Only
  // a transfer under way that the device holds already is left to end by itself.
  if (!(_in_transfer.load() && bFinalised())) _nms->vInterrupt();
}

TdTransferResult TNmsSession::tdRunTransfer(const TdTransferSettings& settings, const TProgressCallback& progress,
                                            const std::function<bool()>& endFollowing) {
  TdTransferResult result;
  if (const String reason = settings.tdTarget.strCheck(); !reason.empty()) {
    result.tdOutcome.i32ExitCode = EXIT_BAD_ARGUMENTS;
    result.tdOutcome.i32ErrorCode = -1;
    result.tdOutcome.strReason = reason;
    return result;
  }
  TVelorNms& nms = *_nms;
  vEnsureStarted();
  nms.vSetBlockSize(settings.u16BlockSize);
  nms.vSetFileType(settings.u8FileType);
  // The worker's first request follows the start at once, so it must find the time-out
  // and the retry count in place.
  vSetTarget(settings.tdTarget);
  const TClock::TimePoint start = _clock.tpNow();
  _in_transfer.store(true);
  nms.vStartFileTransfer(settings.strLocalFileName, settings.strRemoteFileName);
  // A Cancel that came before the worker started ends it here.
  if (_cancel.load()) nms.vInterrupt();

  TdSessionProgress shown;
  bool anyShown = false;
  for (;;) {
    // One snapshot serves the loop's test and the callback, so that a step change between
    // readings cannot pair one step's percentage with another step's text.
    const TdNmsProgress now = nms.tdGetProgress();
    if (now.i32State == 1) break;
    result.i32LastStep = now.i32State;
    // Asked to stop after the finalising answer: the file is the device's, and the
    // worker's closing pause is not waited out.
    if ((_cancel.load() || (endFollowing && endFollowing())) && bFinalised()) break;
    const TdTransferFigures figures = nms.GetTransferProgress().tdGetFigures();
    if (!anyShown || now.i32State != shown.tdProgress.i32State || now.i32Percent != shown.tdProgress.i32Percent ||
        figures != shown.tdFigures) {
      shown.tdProgress = now;
      shown.strStep = TVelorNms::strGetStateText(static_cast<unsigned char>(now.i32State & 0xFF));
      shown.tdFigures = figures;
      anyShown = true;
      if (progress) progress(shown);
    }
    nms.bWaitForProgress(kProgressTurn);
  }
  _in_transfer.store(false);
  result.dSeconds = std::chrono::duration<double>(_clock.tpNow() - start).count();
  result.tdFigures = nms.GetTransferProgress().tdGetFigures();
  result.u64FileSize = result.tdFigures.u64FileSize;
  result.u64BytesSent = result.tdFigures.u64BytesSent;
  result.u32BlocksResent = result.tdFigures.u32BlocksResent;
  result.tdOutcome = tdDecideTransferOutcome(nms, _port.get(), settings.tdTarget.u16DestinationAddress);
  // A Cancel ends one run: the next starts afresh.
  result.bCancelled = _cancel.exchange(false);
  result.ExchangeLog = GetExchangeLog();
  result.TrafficLog = GetTrafficLog();
  return result;
}

TStringList TNmsSession::GetExchangeLog() const { return _nms->GetComLog(); }

TStringList TNmsSession::GetTrafficLog() const { return _port ? _port->GetCommunicationBuffer() : TStringList(); }

void TNmsSession::vEnsureStarted() {
  if (_started) return;
  _nms->vStart();
  _started = true;
}

void TNmsSession::vSetTarget(const TdNmsTarget& target) {
  _nms->vSetSourceAddress(target.u16SourceAddress);
  _nms->vSetDestinationAddress(target.u16DestinationAddress);
  _nms->vSetSubUnit(target.u8SubUnit);
  _nms->vSetTimeOut(target.u8TimeOut);
  _nms->vSetRetryCount(target.u32Retries);
}

TNmsValueBackup& TNmsSession::Values() {
  vEnsureStarted();
  if (!_values) _values = std::make_unique<TNmsValueBackup>(*_nms);
  return *_values;
}

TdProbeResult TNmsSession::tdProbe(const TdNmsTarget& target) {
  TdProbeResult result;
  result.strBadTarget = target.strCheck();
  if (!result.strBadTarget.empty()) return result;
  vEnsureStarted();
  vSetTarget(target);
  TVelorNmsCommunicator& communicator = *_nms->pGetCommunicator();
  const Uint32 frames_before = _port ? _port->u32GetGoodFrameCount() : 0;
  if (_port) result.strPort = strGetPortLabel(*_port);
  const TClock::TimePoint start = _clock.tpNow();
  const TValueString answer = communicator.GetNmsValueRetry(MAX_BLOCK_SIZE);
  result.dSeconds = std::chrono::duration<double>(_clock.tpNow() - start).count();
  result.tdOutcome = communicator.tdGetLastOutcome();
  if (!answer.bIsEmpty()) {
    result.bAnswered = true;
    result.u32LargestBlock = answer.u32GetValue();
  } else if (result.tdOutcome == TdExchangeOutcome::eoREFUSED) {
    result.u16ErrorCode = communicator.u16LastErrorCode.load();
    result.strErrorText = communicator.strGetErrorText(result.u16ErrorCode);
  } else if (result.tdOutcome == TdExchangeOutcome::eoNO_ANSWER && _port) {
    // A remote station that does not answer: the local modem still acknowledges that it
    // sent the question on, which tells the radio link from the cable.
    if (target.u16DestinationAddress != 0 && _port->u32GetGoodFrameCount() != frames_before)
      result.bForwarded = true;
    else
      result.bNoAnswer =
          bGetNoAnswer(*_port, target.u16DestinationAddress, communicator.tdGetLastExchange(), result.tdNoAnswer);
  }
  return result;
}

TdValueTextResult TNmsSession::tdReadValueText(const String& nmsId) {
  TdValueTextResult result;
  std::unique_ptr<TNmsValue> value;
  if (TVelorNmsBase* base = _nms->pGetNmsBase()) {
    auto lock = base->LockLists();
    if (const TVelorNmsValue* definition = base->pGetValueList()->pFind(nmsId))
      value = std::make_unique<TNmsValue>(*definition);
  }
  if (!value) {
    result.strWhy = "the definitions name no value " + nmsId;
    return result;
  }
  vEnsureStarted();
  TVelorNmsCommunicator& communicator = *_nms->pGetCommunicator();
  const TValueString answer = communicator.GetNmsValueRetry(value->u16GetNmsId());
  result.tdOutcome = communicator.tdGetLastOutcome();
  if (!answer.bIsEmpty()) {
    result.bRead = true;
    result.strText = strGetValueText(*value, answer);
  } else if (result.tdOutcome == TdExchangeOutcome::eoREFUSED) {
    result.u16ErrorCode = communicator.u16LastErrorCode.load();
    result.strWhy = "the device refused " + nmsId + " with error code " + std::to_string(result.u16ErrorCode);
  } else {
    result.strWhy = "no answer to " + nmsId;
  }
  return result;
}
