/*
 * Runs one station of a fleet job through a fixed chain on a single session: open the line, back
 * up its values, send the firmware (or skip it when skip_if matches), wait until the device
 * answers again, then write the profile's values and read them back. TFleetStationRunner::tdRun
 * builds a TStationRun for each call. Its tdRun chains the steps with &&, so the first step that
 * returns false ends the chain. Each step appends a TdFleetAction to the outcome, and bFail turns
 * the failing step into the station's reason. The session's logs are saved into the station's
 * folder however the chain ends, and in check mode the steps record what they would change instead
 * of writing.
 */
#include "fleet/TFleetStationRunner.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/TStringList.h"
#include "nms/facade/TNmsValueBackup.h"
#include "nms/session/TNmsSession.h"
#include "nms/values/TVelorNmsValueListHandler.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since `start`, measured on the monotonic clock so that wall-clock changes do not skew
// step durations.
double dSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// The station's line as the session opens it.
TdLineSettings tdLineOf(const TdFleetStation& station) {
  TdLineSettings line;
  line.strPort = station.strPort;
  line.u32BaudRate = station.u32BaudRate;
  return line;
}

// Only std::exception is caught here; the station's state is decided before this runs and is not
// changed by it.
void vSaveLogs(const TNmsSession& session, const String& logDir) {
  try {
    session.GetExchangeLog().SaveToFile((fs::path(logDir) / "ComLog.txt").string());
    session.GetTrafficLog().SaveToFile((fs::path(logDir) / "TransferLog.txt").string());
  } catch (const std::exception&) {
    // A log that cannot be written does not change what the station did; the folder's
    // absence shows in the report.
  }
}

/// Why a value task found no usable answer, as one line.
String strValueFailure(const TdValueReadReport& read) {
  // Interruption is reported first, then no answer, then an empty value list; if none of these
  // holds, the read's own incomplete reason is returned, which may be empty.
  if (read.bInterrupted) return "interrupted";
  if (read.bNoAnswer) return "no answer from the device";
  if (read.bNoIds) return "the device lists no values";
  return read.strIncompleteReason;
}

class TStationRun {
public:
  TStationRun(const TdFleetJob& job, const TdFleetStation& station, bool check, const String& logDir,
              TFleetCancel& cancel, const IFleetStationRunner::TProgress& progress)
      : _job(job), _station(station), _check(check), _logDir(logDir), _cancel(cancel), _progress(progress) {}

  // The log folder is made with an error_code, so a folder that cannot be created does not throw;
  // the logs then simply go unsaved.
  TdStationOutcome tdRun() {
    _outcome.tpStart = std::chrono::system_clock::now();
    _outcome.strLogDir = _logDir;
    std::error_code ec;
    fs::create_directories(_logDir, ec);
    _cancel.vAttach(&_session);
    // Backup runs before firmware, so a refused backup stops the station before anything is sent
    // or written.
    const bool ok = bOpen() && bBackup() && bFirmware() && bValues();
    _cancel.vAttach(nullptr);
    vSaveLogs(_session, _logDir);
    if (ok) {
      bool wrote = false;
      String skipped;
      for (const TdFleetAction& a : _outcome.Actions) {
        // Only a firmware action that was not skipped, or a values action with at least one value
        // written, counts as a change. For example, firmware skipped by skip_if plus 0 values
        // written gives ssSKIPPED, with the firmware's skip reason.
        wrote |= !a.bSkipped && (a.strKind == "firmware" || (a.strKind == "values" && a.u32Written > 0));
        if (a.strKind == "firmware" && a.bSkipped) skipped = a.strReason;
      }
      // In check mode a station whose steps all succeed is ssDONE, even though nothing was
      // written.
      _outcome.tdState = _check || wrote ? TdStationState::ssDONE : TdStationState::ssSKIPPED;
      if (!_check && !wrote) _outcome.strReason = skipped.empty() ? String("nothing to change") : skipped;
    } else if (_cancel.bCancelled()) {
      _outcome.tdState = TdStationState::ssINTERRUPTED;
      if (_outcome.strReason.empty()) _outcome.strReason = "interrupted";
    } else {
      _outcome.tdState = TdStationState::ssFAILED;
    }
    _outcome.tpEnd = std::chrono::system_clock::now();
    return _outcome;
  }

private:
  // The progress callback is optional; without one, steps run silently.
  void vStep(const String& step, int percent = 0, double rate = 0, const String& detail = "") {
    if (_progress) _progress({step, detail, percent, rate});
  }
  // A reason the action already carries (as firmware sets it) is kept, but the outcome's reason is
  // always "kind: reason". The function returns false so that steps can return its result
  // directly.
  bool bFail(TdFleetAction action, const String& reason) {
    action.bOk = false;
    if (action.strReason.empty()) action.strReason = reason;
    _outcome.strReason = action.strKind + ": " + reason;
    _outcome.Actions.push_back(std::move(action));
    return false;
  }
  // The step is recorded as a failed action with the reason "interrupted" only when the line's
  // cancel has fired.
  bool bStopped(const char* kind) {
    if (!_cancel.bCancelled()) return false;
    TdFleetAction action;
    action.strKind = kind;
    return bFail(action, "interrupted");
  }

  bool bOpen() {
    vStep("open");
    TdFleetAction action;
    action.strKind = "open";
    // A cancel that arrives before the open leaves the port unopened.
    if (bStopped("open")) return false;
    TdLineOpenFailure failure;
    if (_session.bOpen(tdLineOf(_station), failure)) return true;
    action.i32ExitCode = failure.i32ExitCode;
    return bFail(action, failure.strReason + " " + failure.strDetail);
  }

  // Definitions are cached by file path, so skip_if and values that name the same file load it
  // only once; on a cache hit the target is not set here.
  bool bDefinitions(TdFleetAction& action, const String& file) {
    if (_definitions == file) return true;
    _session.vSetTarget(_station.tdTarget);
    String error;
    if (!_session.Values().bLoadDefinitions(file, error)) return bFail(action, error);
    _definitions = file;
    return true;
  }

  bool bBackup() {
    // There is a backup only when the job has values with a backup folder.
    if (!_job.Values || _job.Values->strBackupDir.empty()) return true;
    TdFleetAction action;
    action.strKind = "backup";
    const Clock::time_point start = Clock::now();
    const String file =
        (fs::path(_job.Values->strBackupDir) / (strFleetStationFileName(_station.strName) + ".xml")).string();
    action.strBackupFile = file;
    std::error_code ec;
    // The first backup is the station as it was before any run of this job: a re-run after
    // a half-done restore must not replace it with half-restored values.
    if (fs::exists(file, ec)) {
      action.bOk = true;
      action.bSkipped = true;
      action.strReason = "kept the first backup";
      _outcome.Actions.push_back(action);
      return true;
    }
    // The existing-file check comes first, so in check mode a kept backup is reported as kept, not
    // as one that would be made.
    if (_check) {
      action.bOk = true;
      action.bSkipped = true;
      action.Changes.push_back("values would be backed up to " + file);
      _outcome.Actions.push_back(action);
      return true;
    }
    vStep("backup");
    if (!bDefinitions(action, _job.Values->strDefinitions)) return false;
    fs::create_directories(_job.Values->strBackupDir, ec);
    const TdValueReadReport read = _session.Values().tdRead();
    if (bStopped("backup")) return false;
    String error;
    // A partial read is never saved. Failing here ends the chain before any firmware or value is
    // written.
    if (!read.bWhole()) return bFail(action, "refused: the read is not whole: " + strValueFailure(read));
    if (!_session.Values().bSave(file, error)) return bFail(action, "refused: " + error);
    action.bOk = true;
    action.dSeconds = dSince(start);
    _outcome.Actions.push_back(action);
    return true;
  }

  bool bFirmware() {
    if (!_job.Firmware) return true;
    const TdFleetFirmware& firmware = *_job.Firmware;
    if (firmware.SkipIf) {
      TdFleetAction action;
      action.strKind = "skip_if";
      vStep("skip_if");
      if (!bDefinitions(action, firmware.SkipIf->strDefinitions)) return false;
      // The target is set again because bDefinitions returns early without setting it when the
      // definitions are already loaded.
      _session.vSetTarget(_station.tdTarget);
      const TdValueTextResult value = _session.tdReadValueText(firmware.SkipIf->strNmsId);
      if (bStopped("skip_if")) return false;
      if (!value.bRead) return bFail(action, value.strWhy);
      action.bOk = true;
      // The match is an exact text comparison with strEquals.
      if (value.strText == firmware.SkipIf->strEquals) {
        action.bSkipped = true;
        action.strReason = firmware.SkipIf->strNmsId + " reads " + value.strText + ": the firmware is there already";
        _outcome.Actions.push_back(action);
        // A skipped firmware action is added so that tdRun's scan finds the reason the station was
        // skipped.
        TdFleetAction skipped;
        skipped.strKind = "firmware";
        skipped.bOk = true;
        skipped.bSkipped = true;
        skipped.strReason = action.strReason;
        if (_check) skipped.Changes.push_back("firmware skipped: " + action.strReason);
        _outcome.Actions.push_back(skipped);
        return true;
      }
      // On a mismatch the value read is kept in the skip_if action, and the firmware is sent.
      action.strReason = firmware.SkipIf->strNmsId + " reads " + value.strText;
      _outcome.Actions.push_back(action);
    }
    TdFleetAction action;
    action.strKind = "firmware";
    if (_check) {
      // In check mode nothing is sent, and the file size is read with an error_code so a missing
      // file does not throw.
      std::error_code ec;
      action.bOk = true;
      action.bSkipped = true;
      action.Changes.push_back("firmware " + fs::path(firmware.strFile).filename().string() + " (" +
                               std::to_string(fs::file_size(firmware.strFile, ec)) + " bytes) would be sent");
      _outcome.Actions.push_back(action);
      return true;
    }
    vStep("firmware");
    TdTransferSettings settings;
    settings.tdTarget = _station.tdTarget;
    settings.u16BlockSize = firmware.u16BlockSize;
    settings.strLocalFileName = firmware.strFile;
    settings.strRemoteFileName = firmware.strRemoteName;
    // Transfer progress is forwarded as percent, bytes per second, and the session's step text as
    // the detail.
    const TdTransferResult result = _session.tdRunTransfer(settings, [this](const TdSessionProgress& p) {
      vStep("firmware", p.tdProgress.i32Percent, p.tdFigures.dBytesPerSecond, p.strStep);
    });
    action.i32ExitCode = result.tdOutcome.i32ExitCode;
    action.i32Code = result.tdOutcome.i32ErrorCode;
    action.u64Bytes = result.u64BytesSent;
    action.u32BlocksResent = result.u32BlocksResent;
    action.dSeconds = result.dSeconds;
    if (!result.tdOutcome.bTransferred()) {
      String reason = result.tdOutcome.strReason;
      if (!result.tdOutcome.strRefusal.empty()) reason += " / " + result.tdOutcome.strRefusal;
      action.strReason = reason;
      return bFail(action, reason);
    }
    action.bOk = true;
    _outcome.Actions.push_back(action);
    // A transfer counts only once the device answers again.
    return bAnswersAgain();
  }

  /// A modem may restart after its firmware: it is asked until it answers, for a bounded time.
  bool bAnswersAgain() {
    TdFleetAction action;
    action.strKind = "restart";
    vStep("restart");
    const Clock::time_point start = Clock::now();
    const auto limit = std::chrono::seconds(TFleetStationRunner::kRestartWaitSeconds);
    for (;;) {
      if (bStopped("restart")) return false;
      // Each probe waits the target's time-out for its answer: the loop waits, it does not spin.
      TdNmsTarget target = _station.tdTarget;
      // A time-out of 0 is raised to 1, so each probe waits for an answer rather than returning at
      // once.
      if (target.u8TimeOut == 0) target.u8TimeOut = 1;
      const TdProbeResult probe = _session.tdProbe(target);
      // A refused exchange also ends the wait, because the device is answering again even though
      // it refuses.
      if (probe.bAnswered || probe.tdOutcome == TdExchangeOutcome::eoREFUSED) break;
      // The limit is checked after each probe, so at least one probe is made even when the restart
      // wait is short.
      if (Clock::now() - start >= limit)
        return bFail(action, "no answer within " + std::to_string(TFleetStationRunner::kRestartWaitSeconds) +
                                 " s after its firmware");
    }
    action.bOk = true;
    action.dSeconds = dSince(start);
    _outcome.Actions.push_back(action);
    return true;
  }

  bool bValues() {
    if (!_job.Values) return true;
    TdFleetAction action;
    action.strKind = "values";
    const Clock::time_point start = Clock::now();
    vStep("values");
    if (!bDefinitions(action, _job.Values->strDefinitions)) return false;
    _session.vSetTarget(_station.tdTarget);
    TNmsValueBackup& values = _session.Values();
    const TdValueLoadReport load = values.tdLoad(_job.Values->strFile);
    if (bStopped("values")) return false;
    if (!load.strFileError.empty()) return bFail(action, load.strFileError);
    // With bChangedOnly set, the plan covers only values that differ.
    TdValueRestoreReport plan = values.tdCompare(_job.Values->bChangedOnly);
    if (bStopped("values")) return false;
    if (plan.bNoAnswer) return bFail(action, "no answer from the device");
    // Counting before the write gives check mode its figures from the plan.
    vCount(plan, action);
    if (_check) {
      for (const TdRestoredValue& v : plan.Values)
        if (v.tdOutcome == TdRestoreOutcome::roWRITE)
          action.Changes.push_back(v.tdValue.strNmsId + " " + v.tdValue.strDescription + ": " + v.strOldText + " -> " +
                                   v.strNewText);
      action.bOk = true;
      action.bSkipped = true;
      _outcome.Actions.push_back(action);
      return true;
    }
    // vWrite updates the plan's outcomes, so the second count reflects what was actually written.
    values.vWrite(plan);
    vCount(plan, action);
    if (bStopped("values")) return false;
    if (action.u32Failed > 0) {
      String reason = std::to_string(action.u32Failed) + " value(s) not written";
      if (!plan.SetErrors.empty()) reason += ": " + plan.SetErrors.front();
      return bFail(action, reason);
    }
    // Read back: the device must now hold every value the profile gives.
    if (action.u32Written > 0) {
      values.tdLoad(_job.Values->strFile);
      const TdValueRestoreReport back = values.tdCompare(true);
      if (bStopped("values")) return false;
      const Uint32 differ = back.u32Count(TdRestoreOutcome::roWRITE);
      if (back.bNoAnswer) return bFail(action, "no answer to the read-back");
      if (differ > 0) return bFail(action, std::to_string(differ) + " value(s) read back differ from the profile");
    }
    action.bOk = true;
    action.dSeconds = dSince(start);
    _outcome.Actions.push_back(action);
    return true;
  }

  // Each counter counts the report's values with one outcome: written, unchanged, skipped or
  // failed.
  static void vCount(const TdValueRestoreReport& report, TdFleetAction& action) {
    action.u32Written = report.u32Count(TdRestoreOutcome::roWRITTEN);
    action.u32Unchanged = report.u32Count(TdRestoreOutcome::roUNCHANGED);
    action.u32Skipped = report.u32Count(TdRestoreOutcome::roSKIPPED);
    action.u32Failed = report.u32Count(TdRestoreOutcome::roFAILED);
  }

  const TdFleetJob& _job;
  const TdFleetStation& _station;
  const bool _check;
  const String _logDir;
  TFleetCancel& _cancel;
  // The progress reference is held only for the run's lifetime, because TStationRun lives within a
  // single tdRun call.
  const IFleetStationRunner::TProgress& _progress;
  TNmsSession _session;
  TdStationOutcome _outcome;
  /// The definitions loaded into the session's database; empty before any.
  String _definitions;
};

}  // namespace

// '/', NUL and every control character below 0x20 become '_'; for example "a/b" becomes "a_b". An
// empty name, "." and ".." get a leading '_', so "" becomes "_" and ".." becomes "_..".
String strFleetStationFileName(const String& station) {
  String name;
  for (const char c : station) name += (c == '/' || c == '\0' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

TdStationOutcome TFleetStationRunner::tdRun(const TdFleetJob& job, const TdFleetStation& station, bool check,
                                            const String& logDir, TFleetCancel& cancel, const TProgress& progress) {
  TStationRun run(job, station, check, logDir, cancel, progress);
  return run.tdRun();
}
