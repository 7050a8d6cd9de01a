/*
 * Runs the values page's tasks through the session's value backup and value list handler, and
 * turns their reports into TdValueTaskResult. Each task first sets the session's target. Reads
 * copy the value list under its lock. Writes put the changed bytes into that list, write them and
 * read them back. A backup is a read plus a file save. A restore takes two calls: tdPlanRestore
 * keeps its result in _plan and sets _plan_ready, and tdRestore uses that plan once, writes it and
 * then reads everything again. _cancel_asked is atomic so that vCancel may set it from another
 * thread while a task checks it.
 */
#include "studio/core/TStudioValueTasks.h"

#include <algorithm>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/facade/TVelorNms.h"
#include "nms/session/PortReasons.h"
#include "nms/session/TNmsSession.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TVelorNmsValueListHandler.h"

namespace {

TdDeviceValue tdSnapshotOf(const TNmsValue& value) {
  TdDeviceValue device;
  device.strNmsId = value.strGetNmsId();
  device.strDescription = value.strGetDescription();
  device.bReadable = value.bGetReadable();
  device.bWritable = value.bGetWritable();
  device.bRead = value.bGetValid();
  device.vstrBytes = value.vstrGetValue();
  device.bItemsKnown = value.bArrayItemsKnown();
  // Elements are copied only when known; otherwise Items stays empty.
  if (device.bItemsKnown) device.Items = value.GetArrayItems();
  return device;
}

/// The device's words for why `value` was not written, from the write's refusal lines
/// ("<description> (<id>): '<error>'"); empty when none names it.
String strGetRefusal(const std::vector<String>& refusals, const TdValueName& value) {
  // With description "Channel" and id "2.1" the prefix is "Channel (2.1): '", so the line "Channel
  // (2.1): 'Invalid value'" gives "Invalid value". The first line that starts with the prefix
  // wins.
  const String prefix = value.strDescription + " (" + value.strNmsId + "): '";
  for (const String& line : refusals)
    if (line.rfind(prefix, 0) == 0) {
      String reason = line.substr(prefix.size());
      if (!reason.empty() && reason.back() == '\'') reason.pop_back();
      return reason;
    }
  return String();
}

/// What became of each value the write planned: written, or failed with the device's
/// refusal, or why it was not reached.
std::vector<TdValueWriteOutcome> WriteOutcomes(const TdValueRestoreReport& report, bool cancelled) {
  std::vector<TdValueWriteOutcome> outcomes;
  for (const TdRestoredValue& value : report.Values) {
    // A value with any other outcome adds no entry.
    if (value.tdOutcome == TdRestoreOutcome::roWRITTEN) {
      outcomes.push_back({value.tdValue.strNmsId, true, String()});
    } else if (value.tdOutcome == TdRestoreOutcome::roFAILED) {
      String reason = strGetRefusal(report.SetErrors, value.tdValue);
      // With no refusal naming the value, the reason depends only on whether the task was
      // cancelled.
      if (reason.empty()) reason = cancelled ? "the write was cancelled" : "the device did not answer";
      outcomes.push_back({value.tdValue.strNmsId, false, reason});
    }
  }
  return outcomes;
}

}  // namespace

TStudioValueTasks::TStudioValueTasks(TNmsSession& session)
    : _session(session), _nms(session.Nms()), _backup(session.Values()) {}

void TStudioValueTasks::vSetOnProgress(TProgress progress) { _backup.vSetOnProgress(std::move(progress)); }

bool TStudioValueTasks::bUseDefinitions(const String& file, String& error) {
  if (file.empty()) {
    error = "No NMS ID definition file is open";
    return false;
  }
  // The file already loaded is not loaded again.
  if (file == _definitions) return true;
  // The name is cleared first, so after a failed load the next call tries the file again instead
  // of taking it as loaded.
  _definitions.clear();
  if (!_backup.bLoadDefinitions(file, error)) return false;
  _definitions = file;
  return true;
}

void TStudioValueTasks::vClearCancel() {
  _cancel_asked = false;
  _backup.vClearCancelCount();
}

void TStudioValueTasks::vBegin(const TdNmsTarget& target) { _session.vSetTarget(target); }

void TStudioValueTasks::vNoAnswer(const TdNmsTarget& target, TdValueTaskResult& result) const {
  result.bNoAnswer = true;
  // The hint needs the session's port; without one, the result is marked unanswered with no hint.
  if (const TCommPort* port = _session.pGetPort())
    result.bHint = bGetNoAnswer(*port, target.u16DestinationAddress, _nms.pGetCommunicator()->tdGetLastExchange(),
                                result.tdNoAnswer);
}

std::vector<TdDeviceValue> TStudioValueTasks::Snapshot(const std::vector<TdValueName>& not_readable) {
  std::vector<TdDeviceValue> values;
  TVelorNmsValueListHandler& handler = *_nms.pGetValueListHandler();
  {
    // The lock is held only while the list is copied; its scope ends before the loop below, which
    // may exchange frames with the device.
    auto lock = handler.LockValues();
    const TNmsValueList* list = handler.pGetValueList();
    values.reserve(list->u32GetCount() + not_readable.size());
    for (Uint32 i = 0; i < list->u32GetCount(); ++i) values.push_back(tdSnapshotOf(*list->pGetData(i)));
  }
  // A read takes the values nobody may read out of the list; the window still lists them.
  // An id the definitions do not know is one the list worker cannot tell the type of, so
  // it never reads it; the window shows its bytes as they come.
  for (const TdValueName& name : not_readable) {
    TdDeviceValue device;
    device.strNmsId = name.strNmsId;
    device.strDescription = name.strDescription;
    device.bReadable = false;
    const TVelorNmsValue* definition = _nms.pGetValueDefinitions()->pFind(name.strNmsId);
    // A known id gets its writability from the definition and is not read, so bRead stays false.
    // An unknown id is read once directly unless a cancel was asked, and counts as read only when
    // bytes came back.
    if (definition) {
      device.bWritable = definition->bGetWritable();
    } else if (!_cancel_asked.load()) {
      device.bWritable = false;
      device.vstrBytes = _nms.pGetCommunicator()->GetNmsValueRetry(u16GetNmsIdOrZero(name.strNmsId));
      device.bRead = !device.vstrBytes.bIsEmpty();
      device.bReadable = device.bRead;
    }
    values.push_back(std::move(device));
  }
  return values;
}

std::vector<String> TStudioValueTasks::Refusals() const {
  return _nms.pGetValueListHandler()->GetRefusalList().Lines();
}

TdValueTaskResult TStudioValueTasks::tdReadAll(const TdNmsTarget& target) {
  vBegin(target);
  TdValueTaskResult result;
  result.tdKind = TdValueTaskResult::TdKind::tkREAD;
  result.Read = _backup.tdRead();
  result.bCancelled = result.Read.bInterrupted;
  if (result.bCancelled) return result;
  if (result.Read.bNoAnswer) vNoAnswer(target, result);
  // Only a read that was not interrupted gets a snapshot.
  result.Values = Snapshot(result.Read.NotReadable);
  return result;
}

TdValueTaskResult TStudioValueTasks::tdWriteChanges(const TdNmsTarget& target,
                                                    const std::vector<TdValueChange>& changes) {
  vBegin(target);
  TdValueTaskResult result;
  result.tdKind = TdValueTaskResult::TdKind::tkWRITE;
  TVelorNmsValueListHandler& handler = *_nms.pGetValueListHandler();
  TdValueRestoreReport report;
  {
    // Changes go into the shared list under its lock; a change whose id has no definition gets a
    // failed outcome at once and is not planned.
    auto lock = handler.LockValues();
    TNmsValueList* list = handler.pGetValueList();
    for (const TdValueChange& change : changes) {
      TNmsValue* value = list->pFind(change.strNmsId);
      // A value the read left out (one nobody may read) is written from its definition.
      if (!value) {
        const TVelorNmsValue* definition = _nms.pGetValueDefinitions()->pFind(change.strNmsId);
        if (!definition) {
          result.Written.push_back({change.strNmsId, false, "it has no definition"});
          continue;
        }
        value = new TNmsValue(*definition);
        list->strAdd(value, value->strGetNmsId());
      }
      value->vSetValue(change.vstrBytes);
      if (change.bArray) value->vSetArrayItems(change.Items);
      TdRestoredValue planned;
      planned.tdValue = {value->strGetNmsId(), value->strGetDescription()};
      report.Values.push_back(std::move(planned));
    }
  }
  // The write runs after the lock is released.
  _backup.vWrite(report);
  // An interruption without a cancel is not reported as cancelled, so failed values then read "the
  // device did not answer".
  result.bCancelled = report.bInterrupted && _cancel_asked.load();
  result.IncompleteArrays = report.IncompleteArrays;
  result.Written = WriteOutcomes(report, result.bCancelled);
  if (result.bCancelled) return result;
  // What the device holds now, for the table: every written value read back, arrays whole.
  TdValueTaskOptions read;
  read.bUseIdList = true;
  for (const TdRestoredValue& value : report.Values) read.IdSelection.Add(value.tdValue.strNmsId);
  // Nothing is read back when no change was planned.
  if (read.IdSelection.Count() > 0) {
    {
      // Written values are marked invalid first, so a value the readback misses shows as not read
      // instead of with the bytes just sent.
      auto lock = handler.LockValues();
      for (const TdRestoredValue& value : report.Values)
        if (TNmsValue* v = handler.pGetValueList()->pFind(value.tdValue.strNmsId)) v->vSetValid(false);
    }
    _backup.vRunTask(vlsGET_VALUES, read);
  }
  // This catches a cancel that came during the readback.
  if (_cancel_asked.load()) {
    result.bCancelled = true;
    return result;
  }
  if (handler.bNoAnswer) vNoAnswer(target, result);
  auto lock = handler.LockValues();
  for (const TdRestoredValue& value : report.Values)
    if (const TNmsValue* v = handler.pGetValueList()->pFind(value.tdValue.strNmsId))
      result.Values.push_back(tdSnapshotOf(*v));
  return result;
}

TdValueTaskResult TStudioValueTasks::tdBackup(const TdNmsTarget& target, const String& file) {
  // A backup is a full read relabelled, and only then saved.
  TdValueTaskResult result = tdReadAll(target);
  result.tdKind = TdValueTaskResult::TdKind::tkBACKUP;
  result.strFile = file;
  if (result.bCancelled) return result;
  String error;
  if (!result.Read.bWhole()) {
    // The file named stays as it was; what was read goes beside it, as the values tool does.
    if (result.Read.u32Read > 0) {
      // For example, "vals.xml" leaves its partial read in "vals.xml.partial".
      if (_backup.bSavePartial(file + ".partial", error))
        result.strPartialFile = file + ".partial";
      else
        result.strError = error;
    }
    return result;
  }
  result.bSaved = _backup.bSave(file, error);
  if (!result.bSaved) result.strError = error;
  return result;
}

TdValueTaskResult TStudioValueTasks::tdPlanRestore(const TdNmsTarget& target, const String& file) {
  vBegin(target);
  // The old plan is dropped at the start, so a plan that fails never leaves an earlier one for
  // tdRestore.
  _plan_ready = false;
  TdValueTaskResult result;
  result.tdKind = TdValueTaskResult::TdKind::tkRESTORE_PLAN;
  result.strFile = file;
  result.Load = _backup.tdLoad(file);
  if (result.Load.bInterrupted) {
    result.bCancelled = true;
    return result;
  }
  if (!result.Load.strFileError.empty()) {
    result.strError = result.Load.strFileError;
    return result;
  }
  if (result.Load.u32Loaded == 0) {
    result.strError = "No value of '" + file + "' has a definition";
    return result;
  }
  result.Restore = _backup.tdCompare(true);
  if (result.Restore.bStoppedBeforeWriting) {
    result.bCancelled = true;
    return result;
  }
  if (result.Restore.bNoAnswer) {
    vNoAnswer(target, result);
    return result;
  }
  // A plan is kept only when the compare finished and the device answered.
  _plan = result;
  _plan_ready = true;
  return result;
}

TdValueTaskResult TStudioValueTasks::tdRestore(const TdNmsTarget& target) {
  vBegin(target);
  if (!_plan_ready) {
    TdValueTaskResult result;
    result.tdKind = TdValueTaskResult::TdKind::tkRESTORE;
    result.strError = "No restore is planned";
    return result;
  }
  _plan_ready = false;
  // The plan is moved out and _plan_ready is already false, so the same plan cannot be written
  // twice.
  TdValueTaskResult result = std::move(_plan);
  result.tdKind = TdValueTaskResult::TdKind::tkRESTORE;
  _backup.vWrite(result.Restore);
  // Unlike tdWriteChanges, any cancel asked counts here, even if the write was not interrupted.
  result.bCancelled = _cancel_asked.load();
  result.Written = WriteOutcomes(result.Restore, result.bCancelled);
  result.IncompleteArrays = result.Restore.IncompleteArrays;
  if (result.bCancelled) return result;
  // The write's refusals before the read that follows starts a list of its own.
  result.Refusals = Refusals();
  // The list holds the file's values now; the table shows the whole device again.
  const TdValueTaskResult read = tdReadAll(target);
  // The reread's cancel state replaces the write's, which was false by this point.
  result.bCancelled = read.bCancelled;
  result.Read = read.Read;
  result.Values = read.Values;
  if (read.bNoAnswer) {
    result.bNoAnswer = true;
    result.bHint = read.bHint;
    result.tdNoAnswer = read.tdNoAnswer;
  }
  return result;
}

void TStudioValueTasks::vCancel() {
  // The flag is set before the backup is told, so a task that checks it afterwards sees the
  // cancel; the array under way is not used here.
  _cancel_asked = true;
  TVelorNmsValueListHandler::TdArrayUnderWay array;
  _backup.bCancel(array);
}

// This is the backup's own state, which is separate from bCancelAsked: it says whether an exchange
// was ended, not only whether a cancel was asked.
bool TStudioValueTasks::bCancelled() const { return _backup.bCancelled(); }
