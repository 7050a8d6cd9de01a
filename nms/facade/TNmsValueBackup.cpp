/*
 * Runs each backup and restore step on the calling thread: a step starts a task on the facade's
 * value list worker, then vFollow polls the facade's state and percentage, hands every change to
 * the progress callback and lets the workers' queued calls run, until the step's own end test
 * holds. tdRead then bSave or bSavePartial make a backup; tdLoad, tdCompare and vWrite make a
 * restore. tdCompare keeps the file's bytes and elements in _items while the device is read, then
 * puts them back into the values, which vWrite writes by id before it clears _items. The value
 * list is touched only while handler.LockValues() is held. The cancel calls share _b_cancel_asked,
 * so the first cancel lets an array under way finish and a later one interrupts the facade at
 * once.
 */
#include "nms/facade/TNmsValueBackup.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/TThread.h"
#include "base/VelorBase.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/values/NmsValueEntry.h"
#include "nms/values/NmsValueText.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsHandler.h"

namespace {

// The progress is looked at again at least this often even when nothing signals a change.
constexpr std::chrono::milliseconds kProgressTurn{100};

TdValueName tdNameOf(const TNmsValue& value) { return {value.strGetNmsId(), value.strGetDescription()}; }

}  // namespace

// Scans every value of the report for the outcome.
Uint32 TdValueRestoreReport::u32Count(TdRestoreOutcome outcome) const {
  return static_cast<Uint32>(std::count_if(Values.begin(), Values.end(),
                                           [outcome](const TdRestoredValue& v) { return v.tdOutcome == outcome; }));
}

// Refusals come from SetErrors; the rest of the failed values were never reached. For example, 5
// failed with 2 refusals gives 3, and 1 failed with 2 refusals gives 0 instead of an unsigned
// wrap.
Uint32 TdValueRestoreReport::u32NotReached() const {
  const Uint32 u32_failed = u32Count(TdRestoreOutcome::roFAILED);
  return u32_failed > SetErrors.size() ? u32_failed - static_cast<Uint32>(SetErrors.size()) : 0;
}

TNmsValueBackup::TNmsValueBackup(TVelorNms& nms) : _nms(nms) {}

TNmsValueBackup::~TNmsValueBackup() = default;

TVelorNmsValueListHandler& TNmsValueBackup::Handler() const { return *_nms.pGetValueListHandler(); }

bool TNmsValueBackup::bCancelled() const { return _nms.pGetCommunicator()->bGetCancelled(); }

bool TNmsValueBackup::bReadInterrupted() const { return Handler().bGetReadInterrupted() || bCancelled(); }

void TNmsValueBackup::vFollow(const std::function<bool(int state)>& done) {
  // Starting at -1 makes the first pass always report, so the callback sees the task's starting
  // state.
  int last_state = -1;
  int last_percent = -1;
  for (;;) {
    const int i32_state = _nms.i32GetState();
    const int i32_percent = _nms.i32GetPercent();
    if ((i32_state != last_state || i32_percent != last_percent) && _progress) {
      TdValueBackupProgress progress;
      progress.i32State = i32_state;
      progress.i32Percent = i32_percent;
      const TVelorNmsValueListHandler::TdValueUnderWay value = Handler().tdGetValueUnderWay();
      progress.u32Index = value.u32Index;
      progress.u32Count = value.u32Count;
      progress.strNmsId = value.strNmsId;
      _progress(progress);
    }
    last_state = i32_state;
    last_percent = i32_percent;
    // The end test comes after the report, so the final state is handed over before returning.
    if (done(i32_state)) return;
    // The workers' notifications (and so the end of their tasks) wait for this thread.
    _nms.bWaitForProgress(kProgressTurn);
    // bWaitForProgress returns at the latest after kProgressTurn, so the state is looked at again
    // at least every 100 ms even without a signal.
    CheckSynchronize();
  }
}

void TNmsValueBackup::vRunTask(int state, const TdValueTaskOptions& options) {
  _nms.vStartValueTask(state, options);
  // Idle alone is not enough: a stopped task goes idle at once while its last step may still run,
  // so the step also waits for the worker thread to leave the task.
  vFollow([this](int i32_state) { return i32_state == vlsIDLE && !Handler().bInTask(); });
}

bool TNmsValueBackup::bLoadDefinitions(const String& file, String& error) {
  // The holder takes a file that is not there for an empty one: that is no definition file.
  if (!InputExists(file)) {
    error = "Definition file '" + file + "' not found";
    return false;
  }
  _nms.vLoadNmsDatabase(file);
  vFollow([](int i32_state) { return i32_state == nhsFINISHED; });
  // The result is taken before the holder is set idle again.
  const bool b_loaded = _nms.bGetNmsDatabaseResult();
  _nms.vSetNmsHandlerIdle();
  if (!b_loaded)
    error =
        "Definition file '" + file + "' is no valid NMS ID definition file: " + _nms.pGetNmsBase()->strGetLastError();
  return b_loaded;
}

TdValueReadReport TNmsValueBackup::tdRead() {
  TVelorNmsValueListHandler& handler = Handler();
  TdValueReadReport report;
  // The first pass reads everything at once; values still invalid and arrays whose elements are
  // unknown are gathered below for a second pass by id.
  vRunTask(vlsGET_ALL_VALUES);
  // A read that was stopped goes no further and leaves the list as it is.
  if (bReadInterrupted()) {
    report.bInterrupted = true;
    return report;
  }
  TdValueTaskOptions retry;
  retry.bUseIdList = true;
  {
    auto lock = handler.LockValues();
    const TNmsValueList* list = handler.pGetValueList();
    // An empty list means the device listed no ids, so there is no second pass to run.
    if (list->u32GetCount() == 0) {
      report.bNoIds = true;
      report.bNoAnswer = handler.bNoAnswer;
      return report;
    }
    for (Uint32 i = 0; i < list->u32GetCount(); ++i) {
      const TNmsValue* value = list->pGetData(i);
      if (!value->bGetReadable()) continue;
      const bool b_array_unknown = bIsArrayType(value->u32GetValueType()) && !value->bArrayItemsKnown();
      if (!value->bGetValid() || b_array_unknown) retry.IdSelection.Add(value->strGetNmsId());
    }
  }
  if (retry.IdSelection.Count() > 0) vRunTask(vlsGET_VALUES, retry);
  if (bReadInterrupted()) {
    report.bInterrupted = true;
    return report;
  }
  report.bNoAnswer = handler.bNoAnswer;
  {
    auto lock = handler.LockValues();
    TNmsValueList* list = handler.pGetValueList();
    // The index moves on only when a value stays: bDelete shifts the next value into place i. With
    // [A unreadable, B], A is deleted and B is then looked at as index 0.
    for (Uint32 i = 0; i < list->u32GetCount();) {
      const TNmsValue* value = list->pGetData(i);
      if (!value->bGetReadable()) {
        report.NotReadable.push_back(tdNameOf(*value));
        list->bDelete(i);
        continue;
      }
      if (!value->bGetValid())
        report.Missing.push_back({tdNameOf(*value), false});
      else if (bIsArrayType(value->u32GetValueType()) && !value->bArrayItemsKnown())
        report.Missing.push_back({tdNameOf(*value), true});
      else
        ++report.u32Read;
      ++i;
    }
    // Counted after the deletions, so only readable values are listed.
    report.u32Listed = list->u32GetCount();
  }
  // Stopped while the list was looked at: still nothing half-read may be saved.
  if (bReadInterrupted()) {
    report.bInterrupted = true;
    return report;
  }
  report.strIncompleteReason = handler.strGetIncompleteReason();
  return report;
}

bool TNmsValueBackup::bSave(const String& file, String& error) {
  // The worker's own account of the list (a stopped read included) decides.
  if (String reason = Handler().strGetIncompleteReason(); !reason.empty()) {
    error = std::move(reason);
    return false;
  }
  TdValueTaskOptions save;
  save.strValueFileName = file;
  vRunTask(vlsSAVE_VALUES, save);
  error = Handler().strGetLastFileError();
  return error.empty();
}

bool TNmsValueBackup::bSavePartial(const String& file, String& error) {
  TdValueTaskOptions save;
  save.strValueFileName = file;
  // Set before the task so that the save writes the list even though the read was not whole.
  Handler().bSaveIncomplete = true;
  vRunTask(vlsSAVE_VALUES, save);
  error = Handler().strGetLastFileError();
  return error.empty();
}

TdValueLoadReport TNmsValueBackup::tdLoad(const String& file) {
  TVelorNmsValueListHandler& handler = Handler();
  TdValueLoadReport report;
  TdValueTaskOptions load;
  load.strValueFileName = file;
  // After a load the notification counts the value elements of the file, defined or not.
  _u32_updated = 0;
  _nms.vSetOnValuesUpdated([this](Uint32 count) { _u32_updated = count; });
  vRunTask(vlsLOAD_VALUES, load);
  // Removed once the task has ended, so later notifications no longer write into this backup.
  _nms.vSetOnValuesUpdated(nullptr);
  if (bCancelled()) {
    report.bInterrupted = true;
    return report;
  }
  report.strFileError = handler.strGetLastFileError();
  if (!report.strFileError.empty()) return report;
  {
    auto lock = handler.LockValues();
    report.u32Loaded = handler.pGetValueList()->u32GetCount();
  }
  const Uint32 u32_elements = _u32_updated;
  // Elements without a definition are the file's elements minus the loaded values; for example, 12
  // elements and 10 loaded give 2. This stays 0 when nothing loaded or when there are no more
  // elements than loaded values.
  if (report.u32Loaded > 0 && u32_elements > report.u32Loaded) report.u32NoDefinition = u32_elements - report.u32Loaded;
  return report;
}

TdValueRestoreReport TNmsValueBackup::tdCompare(bool changed_only) {
  TVelorNmsValueListHandler& handler = Handler();
  TdValueRestoreReport report;
  report.bChangedOnly = changed_only;
  // What the device holds now, for the report and for the comparison of changed_only. The
  // reads replace the values' bytes and elements, so the file's are kept aside and put back.
  _items.clear();
  TdValueTaskOptions read;
  read.bUseIdList = true;
  {
    auto lock = handler.LockValues();
    TNmsValueList* list = handler.pGetValueList();
    for (Uint32 i = 0; i < list->u32GetCount(); ++i) {
      TNmsValue* value = list->pGetData(i);
      TdRestoreItem item;
      item.pValue = value;
      item.vstrFileBytes = value->vstrGetValue();
      item.bFileItemsKnown = value->bArrayItemsKnown();
      if (item.bFileItemsKnown) item.FileItems = value->GetArrayItems();
      // Invalidated first, so that after the read bGetValid tells only whether this read got the
      // value.
      value->vSetValid(false);
      if (value->bGetWritable() && value->bGetReadable()) read.IdSelection.Add(value->strGetNmsId());
      _items.push_back(std::move(item));
    }
  }
  // Without changed_only the element reads are skipped. The flag is cleared after the task so that
  // later reads fetch elements again.
  handler.bSkipArrayItems = !changed_only;
  if (read.IdSelection.Count() > 0) vRunTask(vlsGET_VALUES, read);
  handler.bSkipArrayItems = false;
  // Cancel and no answer both clear _items and return a report with no Values, so vWrite has
  // nothing to write.
  if (bCancelled()) {
    report.bStoppedBeforeWriting = true;
    _items.clear();
    return report;
  }
  if (handler.bNoAnswer) {
    report.bNoAnswer = true;
    _items.clear();
    return report;
  }

  // The lock is held to the end of the function while the file's values are put back.
  auto lock = handler.LockValues();
  for (const TdRestoreItem& item : _items) {
    TNmsValue& value = *item.pValue;
    TdRestoredValue restored;
    restored.tdValue = tdNameOf(value);
    const bool b_array = bIsArrayType(value.u32GetValueType());
    const bool b_read = value.bGetValid();
    const bool b_device_items = b_read && value.bArrayItemsKnown();
    // The device's bytes and elements are taken before vSetValue puts the file's bytes back.
    const TValueString device_bytes = value.vstrGetDeviceValue();
    const std::vector<TValueString> device_items = b_device_items ? value.GetArrayItems() : std::vector<TValueString>();
    restored.strOldText =
        b_read ? strGetValueText(value, device_bytes) : (value.bGetReadable() ? "(not read)" : "(not readable)");
    // The file's value goes back in place of what was read.
    value.vSetValue(item.vstrFileBytes);
    if (item.bFileItemsKnown)
      value.vSetArrayItems(item.FileItems);
    else
      value.vForgetArrayItems();
    restored.strNewText = strGetValueText(value, item.vstrFileBytes);
    // Element differences are listed only when both sides are known. For example, 3 device
    // elements and 5 file elements list every unequal index, and indexes 3 and 4 show "(none)" as
    // the old value.
    if (b_array && b_device_items && item.bFileItemsKnown) {
      const std::size_t count = std::max(device_items.size(), item.FileItems.size());
      for (std::size_t k = 0; k < count; ++k) {
        const bool b_old = k < device_items.size();
        const bool b_new = k < item.FileItems.size();
        if (b_old && b_new && device_items[k] == item.FileItems[k]) continue;
        restored.ElementChanges.push_back({static_cast<Uint32>(k), b_old ? strGetHexEntry(device_items[k]) : "(none)",
                                           b_new ? strGetHexEntry(item.FileItems[k]) : "(none)"});
      }
    }
    // A value that is neither skipped nor unchanged keeps the default roWRITE.
    if (!value.bGetWritable()) {
      restored.tdOutcome = TdRestoreOutcome::roSKIPPED;
    } else if (changed_only) {
      // Only what can be compared may be left out as unchanged; anything else is written.
      const bool b_comparable = b_read && (!b_array || (b_device_items && item.bFileItemsKnown));
      if (b_comparable && device_bytes == item.vstrFileBytes && (!b_array || device_items == item.FileItems)) {
        restored.tdOutcome = TdRestoreOutcome::roUNCHANGED;
      } else {
        // Equal bytes with unequal elements mean the array's elements differ.
        if (b_array && b_comparable && device_bytes == item.vstrFileBytes) restored.strOldText += " (other elements)";
        if (!b_comparable) restored.strOldText += ", not compared";
      }
    }
    report.Values.push_back(std::move(restored));
  }
  return report;
}

void TNmsValueBackup::vWrite(TdValueRestoreReport& report) {
  TVelorNmsValueListHandler& handler = Handler();
  TdValueTaskOptions write;
  write.bUseIdList = true;
  for (const TdRestoredValue& value : report.Values)
    if (value.tdOutcome == TdRestoreOutcome::roWRITE) write.IdSelection.Add(value.tdValue.strNmsId);
  if (write.IdSelection.Count() > 0) {
    // A cancel that comes before the write starts leaves the task unrun, so each planned value
    // then fails in the loop below.
    if (bCancelled())
      report.bStoppedBeforeWriting = true;
    else
      vRunTask(vlsSET_VALUES, write);
  }

  const TStringList written = handler.GetWrittenList();
  for (TdRestoredValue& value : report.Values) {
    if (value.tdOutcome != TdRestoreOutcome::roWRITE) continue;
    const auto& lines = written.Lines();
    // A planned value counts as written only if its id appears in the worker's written list;
    // otherwise it becomes roFAILED.
    const bool b_written = std::find(lines.begin(), lines.end(), value.tdValue.strNmsId) != lines.end();
    value.tdOutcome = b_written ? TdRestoreOutcome::roWRITTEN : TdRestoreOutcome::roFAILED;
  }
  const TStringList failures = handler.GetSetErrorList();
  report.SetErrors.assign(failures.Lines().begin(), failures.Lines().end());
  // Values the task never came to: it was cancelled, or the device had stopped answering.
  report.bInterrupted = bCancelled() || handler.bGetWriteStopped();
  const TStringList incomplete = handler.GetIncompleteArrays();
  report.IncompleteArrays.assign(incomplete.Lines().begin(), incomplete.Lines().end());
  _items.clear();
}

bool TNmsValueBackup::bCancelAfterArray(TVelorNmsValueListHandler::TdArrayUnderWay& array) {
  // Recorded first, so that a later bCancel goes straight to vCancelNow.
  _b_cancel_asked = true;
  // When the worker agrees to stop after the array under way, the facade is not interrupted.
  if (Handler().bStopAfterArray(array)) return true;
  _nms.vInterrupt();
  return false;
}

void TNmsValueBackup::vCancelNow() {
  _b_cancel_asked = true;
  _nms.vInterrupt();
}

bool TNmsValueBackup::bCancel(TVelorNmsValueListHandler::TdArrayUnderWay& array) {
  // exchange returns the earlier flag: the first call finds false and lets the array finish, and
  // any later call interrupts at once.
  if (_b_cancel_asked.exchange(true)) {
    vCancelNow();
    return false;
  }
  return bCancelAfterArray(array);
}
