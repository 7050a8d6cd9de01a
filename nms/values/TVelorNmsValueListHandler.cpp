#include "nms/values/TVelorNmsValueListHandler.h"

#include <chrono>

#include "base/FileReplace.h"
#include "base/VelorBase.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/packets/TVelorNmsPacket.h"
#include "nms/values/NmsValueFile.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TXMLFile.h"

namespace {

constexpr const char* kNoValuesText = "No values in list...";
constexpr const char* kUnsupportedIdText = "Unsupported NMS ID";
/// The set-error text of a value the device did not answer for.
constexpr const char* kNoAnswerText = "no answer from the device";
/// The set-error text of a value whose write the host stopped.
constexpr const char* kInterruptedText = "interrupted";
/// A device task waits this long between checks of the port connection.
constexpr auto kConnectRetry = std::chrono::milliseconds(10);
/// GetAllValues gives up waiting for the device's unprompted answers after this many
/// consecutive 1 ms checks without a new packet, and then still waits for stragglers.
constexpr int kAnswerIdleChecks = 1000;
constexpr auto kAnswerSettle = std::chrono::milliseconds(100);

int i32PercentOf(unsigned long long part, unsigned long long whole) {
  if (whole == 0) return 100;
  const unsigned long long percent = part * 100 / whole;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

bool bIsDeviceTask(int i32_state) { return i32_state >= vlsGET_ID_LIST && i32_state <= vlsSET_VALUES; }

}  // namespace

TVelorNmsValueListHandler::TVelorNmsValueListHandler()
    : pXMLFile(std::make_unique<TXMLFile>()), pNmsValueList(std::make_unique<TNmsValueList>("TNmsValueList")) {
  // Values are named by their id text; an id list may name an id twice, and both stay.
  pNmsValueList->bUniqueNames = false;
}

TVelorNmsValueListHandler::~TVelorNmsValueListHandler() {
  Terminate();
  vWakeWorker();
  vStopThread();
}

void TVelorNmsValueListHandler::vSetNmsBase(TVelorNmsBase* p_base) { pNmsBase = p_base; }

void TVelorNmsValueListHandler::vSetOnValuesUpdated(TNotification notification) {
  std::lock_guard lock(_slot_mutex);
  OnValuesUpdated = std::move(notification);
}
void TVelorNmsValueListHandler::vSetOnValuesSet(TNotification notification) {
  std::lock_guard lock(_slot_mutex);
  OnValuesSet = std::move(notification);
}
void TVelorNmsValueListHandler::vSetOnValuesReset(TNotification notification) {
  std::lock_guard lock(_slot_mutex);
  OnValuesReset = std::move(notification);
}
void TVelorNmsValueListHandler::vSetOnIdListReady(TNotification notification) {
  std::lock_guard lock(_slot_mutex);
  OnIdListReady = std::move(notification);
}

// --- State ---------------------------------------------------------------------------

void TVelorNmsValueListHandler::vWakeWorker() {
  // Taking the lock between the change and the notification makes sure a worker that has
  // just found nothing to do is already waiting when the notification comes.
  { std::lock_guard lock(_wake_mutex); }
  _wake_cv.notify_all();
}

void TVelorNmsValueListHandler::vSignal() {
  if (pProgress) pProgress->vNotify();
}

void TVelorNmsValueListHandler::vSetState(int i32_state) {
  // A new task starts its progress from 0, not from where the last one ended.
  if (i32_state != vlsIDLE) i32Percent.store(0);
  i32State.store(i32_state);
  vWakeWorker();
  vSignal();
}

void TVelorNmsValueListHandler::vSetIdle() {
  i32NextState.store(0);
  vSetState(vlsIDLE);
}

bool TVelorNmsValueListHandler::bMoveState(int i32_from, int i32_to) {
  int i32_expected = i32_from;
  if (!i32State.compare_exchange_strong(i32_expected, i32_to)) return false;
  vSignal();
  return true;
}

void TVelorNmsValueListHandler::vSetPercent(int i32_percent) {
  if (i32Percent.exchange(i32_percent) != i32_percent) vSignal();
}

Uint32 TVelorNmsValueListHandler::u32GetProgress() const {
  const int i32_state = i32State.load();
  if (i32_state == vlsSAVE_WRITING || i32_state == vlsLOAD_READING) return pXMLFile->u32GetProgress();
  if (i32_state == vlsIDLE) return 0;
  const int i32_percent = i32Percent.load();
  return i32_percent < 0 ? 0 : static_cast<Uint32>(i32_percent);
}

// --- Texts ---------------------------------------------------------------------------

void TVelorNmsValueListHandler::vSetValueFileName(const String& str_file_name) {
  std::lock_guard lock(_text_mutex);
  strValueFileName = str_file_name;
}

String TVelorNmsValueListHandler::strGetValueFileName() const {
  std::lock_guard lock(_text_mutex);
  return strValueFileName;
}

void TVelorNmsValueListHandler::vSetIdSelectionList(const TStringList& list) {
  std::lock_guard lock(_text_mutex);
  pIdSelectionList = list;
}

TStringList TVelorNmsValueListHandler::GetIdSelectionList() const {
  std::lock_guard lock(_text_mutex);
  return pIdSelectionList;
}

TStringList TVelorNmsValueListHandler::GetTaskLog() const {
  std::lock_guard lock(_text_mutex);
  return pTaskLog.Snapshot();
}

void TVelorNmsValueListHandler::vClearTaskLog() {
  std::lock_guard lock(_text_mutex);
  pTaskLog.vClear();
}

TStringList TVelorNmsValueListHandler::GetSetErrorList() const {
  std::lock_guard lock(_text_mutex);
  return pSetErrorList;
}

TStringList TVelorNmsValueListHandler::GetRefusalList() const {
  std::lock_guard lock(_text_mutex);
  return _refusals;
}

void TVelorNmsValueListHandler::vNoteRefusal(const String& str_name, const String& str_about) {
  const TdExchangeReport exchange = pCommunicator->tdGetLastExchange();
  if (!exchange.bRefused()) return;
  String error_text;
  if (exchange.bErrorAnswer && pNmsBase) {
    error_text = pNmsBase->strGetErrorText(exchange.u16DeviceError);
    if (error_text == kNmsInvalidErrorCodeText) error_text.clear();
  }
  const String line = strGetRefusalLine(exchange, str_name, error_text, str_about);
  std::lock_guard lock(_text_mutex);
  _refusals.Add(line);
}

TVelorNmsValueListHandler::TdValueUnderWay TVelorNmsValueListHandler::tdGetValueUnderWay() const {
  std::lock_guard lock(_text_mutex);
  return _value_under_way;
}

void TVelorNmsValueListHandler::vSetValueUnderWay(Uint32 u32_index, Uint32 u32_count, const String& str_id) {
  std::lock_guard lock(_text_mutex);
  _value_under_way = {u32_index, u32_count, str_id};
}

String TVelorNmsValueListHandler::strGetActionText() const {
  std::lock_guard lock(_text_mutex);
  return strActionText;
}

TStringList TVelorNmsValueListHandler::GetWrittenList() const {
  std::lock_guard lock(_text_mutex);
  return _written;
}

String TVelorNmsValueListHandler::strGetLastFileError() const {
  std::lock_guard lock(_text_mutex);
  return strLastFileError;
}

void TVelorNmsValueListHandler::vSetFileError(const String& str_line) {
  {
    std::lock_guard lock(_text_mutex);
    strLastFileError = str_line;
  }
  if (!str_line.empty()) vAddLogLine(str_line);
}

void TVelorNmsValueListHandler::vAddLogLine(const String& str_line) {
  std::lock_guard lock(_text_mutex);
  pTaskLog.vAdd(str_line);
}

void TVelorNmsValueListHandler::vLogTaskStart(const String& str_task, char c_frame) {
  vAddLogLine(String(80, c_frame));
  vAddLogLine("TASK START: " + str_task);
  vAddLogLine(String(80, '-'));
}

void TVelorNmsValueListHandler::vLogTaskEnd(const String& str_task, char c_frame) {
  if (pCommunicator) {
    const TStringList exchange_log = pCommunicator->GetLog();
    for (const String& line : exchange_log.Lines()) vAddLogLine(line);
  }
  vAddLogLine(String(80, '-'));
  vAddLogLine("TASK END: " + str_task);
  vAddLogLine(String(80, c_frame));
}

void TVelorNmsValueListHandler::vAddSetErrorLine(const String& str_line) {
  std::lock_guard lock(_text_mutex);
  pSetErrorList.Add(str_line);
}

TVelorNmsValueListHandler::TNotification TVelorNmsValueListHandler::GetSlot(const TNotification& slot) const {
  std::lock_guard lock(_slot_mutex);
  return slot;
}

void TVelorNmsValueListHandler::vNotify(const TNotification& slot_copy, Uint32 u32_count) {
  if (!slot_copy) return;
  // Wake a host that waits for progress, so that it drains the call at once.
  vSignal();
  // The call is queued by value: it must not refer to this frame once Synchronize returns
  // early because the worker is told to end.
  Synchronize([slot = slot_copy, u32_count] { slot(u32_count); });
}

// --- Value list ----------------------------------------------------------------------

void TVelorNmsValueListHandler::vClearValues() {
  std::lock_guard lock(_values_mutex);
  pNmsValueList->vClear();
}

Uint32 TVelorNmsValueListHandler::u32GetValueCount() const {
  std::lock_guard lock(_values_mutex);
  return pNmsValueList->u32GetCount();
}

TNmsValue* TVelorNmsValueListHandler::pGetValue(Uint32 u32_index) const {
  std::lock_guard lock(_values_mutex);
  return pNmsValueList->pGetData(u32_index);
}

TNmsValue* TVelorNmsValueListHandler::pFindValue(const String& str_nms_id) const {
  std::lock_guard lock(_values_mutex);
  return pNmsValueList->pFind(str_nms_id);
}

bool TVelorNmsValueListHandler::bPortConnected() const { return pCommunicator && pCommunicator->bIsLinkConnected(); }

// --- Main loop -----------------------------------------------------------------------

bool TVelorNmsValueListHandler::bInTask() const {
  std::lock_guard lock(_task_mutex);
  return _b_in_task;
}

void TVelorNmsValueListHandler::Execute() {
  while (!Terminated()) {
    int i32_state = vlsIDLE;
    {
      // Taken up under the lock that bInTask reads: a host that saw the state go idle and
      // then finds the worker outside a task knows no step of the task is left to run.
      std::lock_guard lock(_task_mutex);
      i32_state = i32State.load();
      _b_in_task = i32_state != vlsIDLE;
    }
    // Signalled under the lock: a host that finds the worker out of its task has had the
    // signal already, and one that waits for it is woken.
    const auto leave = [&] {
      std::lock_guard lock(_task_mutex);
      if (!_b_in_task) return;
      _b_in_task = false;
      vSignal();
    };
    try {
      vRunState(i32_state);
    } catch (const std::exception& e) {
      // Nothing a task meets may end the worker: the task ends with a line in the log.
      vAddLogLine(String("ERROR: ") + e.what());
      const int i32_failed = i32State.load();
      if (i32_failed != vlsIDLE) bMoveState(i32_failed, vlsFINISHED);
    }
    const int i32_now = i32State.load();
    if (i32_now == vlsFINISHED) {
      const int i32_next = i32NextState.exchange(0);
      bMoveState(vlsFINISHED, i32_next != 0 ? i32_next : int(vlsIDLE));
      leave();
      continue;
    }
    leave();
    if (i32_now != i32_state) continue;  // a follow-up or a new task: run it now
    std::unique_lock lock(_wake_mutex);
    auto changed = [&] { return Terminated() || i32State.load() != i32_now; };
    if (bIsDeviceTask(i32_now))
      _wake_cv.wait_for(lock, kConnectRetry, changed);  // waiting for the port to connect
    else
      _wake_cv.wait(lock, changed);
  }
}

void TVelorNmsValueListHandler::vRunState(int i32_state) {
  // Each device task counts the exchanges in a row that got no answer afresh.
  if (bIsDeviceTask(i32_state) && bPortConnected()) {
    _u32_quiet_exchanges = 0;
    bNoAnswer = false;
  }
  switch (i32_state) {
    case vlsGET_ID_LIST: {
      if (!bPortConnected()) return;
      vClearValues();
      GetIDList();
      const int i32_next = i32NextState.exchange(0);
      if (i32_next != 0) bMoveState(vlsFINISHED, i32_next);
      return;
    }
    case vlsGET_VALUES:
      if (!bPortConnected()) return;
      if (u32GetValueCount() == 0) {
        if (!bMoveState(vlsGET_VALUES, vlsGET_ID_LIST)) return;
        GetIDList();
        if (!bMoveState(vlsFINISHED, vlsGET_VALUES)) return;
      }
      GetValues();
      bSelectedOnly = false;
      bMoveState(vlsGET_VALUES, vlsFINISHED);
      return;
    case vlsGET_ALL_VALUES:
      if (!bPortConnected()) return;
      if (u32GetValueCount() == 0) {
        i32NextState = vlsGET_ALL_VALUES;
        if (!bMoveState(vlsGET_ALL_VALUES, vlsGET_ID_LIST)) {
          i32NextState = 0;
          return;
        }
        GetIDList();
        // With ids the follow-up runs GetAllValues on the filled list; without, back to idle.
        if (u32GetValueCount() == 0 && i32State.load() == vlsFINISHED) i32NextState = vlsIDLE;
        return;
      }
      GetAllValues(vlsGET_ALL_VALUES);
      bSelectedOnly = false;
      bMoveState(vlsGET_ALL_VALUES, vlsFINISHED);
      return;
    case vlsSET_VALUES:
      if (!bPortConnected()) return;
      SetValues();
      bMoveState(vlsSET_VALUES, vlsFINISHED);
      return;
    case vlsSAVE_VALUES:
      vSaveValues();
      if (!bMoveState(vlsSAVE_WRITING, vlsFINISHED) && !bMoveState(vlsSAVE_BUILDING, vlsFINISHED))
        bMoveState(vlsSAVE_VALUES, vlsFINISHED);
      return;
    case vlsLOAD_VALUES:
      vLoadValues();
      if (!bMoveState(vlsLOAD_READING, vlsFINISHED)) bMoveState(vlsLOAD_VALUES, vlsFINISHED);
      return;
    case vlsRESET_VALUES:
      vResetValues();
      bMoveState(vlsRESET_VALUES, vlsFINISHED);
      return;
    case vlsRESET_SELECTIONS:
      vResetSelections();
      bMoveState(vlsRESET_SELECTIONS, vlsFINISHED);
      return;
    default:
      return;
  }
}

// --- Device tasks --------------------------------------------------------------------

void TVelorNmsValueListHandler::GetIDList() {
  vClearValues();
  // A new read begins: it is whole once the id list ends with its zero id and every listed
  // readable value has been read.
  _b_id_list_complete = false;
  _b_read_interrupted = false;
  u32IdCount = 0;
  {
    std::lock_guard lock(_text_mutex);
    _refusals.Clear();
  }
  vLogTaskStart("GetIDList", '=');
  vSetPercent(0);
  for (Uint16 u16_list_id = kNmsIdListFirst; u16_list_id <= kNmsIdListLast; ++u16_list_id) {
    if (bCancelled(vlsGET_ID_LIST)) break;
    const TValueString vstr_answer = pCommunicator->GetNmsValueRetry(u16_list_id);
    if (bCancelled(vlsGET_ID_LIST) || pCommunicator->bGetCancelled()) {
      // Stopped by the host: no answer was missed, the read was cut off.
      _b_read_interrupted = true;
      break;
    }
    if (pCommunicator->bNoResponse.load()) {
      if (bTimedOut()) bNoAnswer = true;
      vNoteRefusal("the id list");
      // ShowErrorMessage is safe on any thread here (one line on standard error, or the
      // installed sink), so the id read does not wait for the owner to drain it. A refusal
      // is an answer: its own line says so, not "no response".
      if (!pCommunicator->tdGetLastExchange().bRefused()) ShowErrorMessage(pCommunicator->strGetLastError());
      pCommunicator->vSetLastError("");
      pCommunicator->bNoResponse = false;
      break;
    }
    const Uint8* p_first = vstr_answer.pu8GetByte(1);
    const Uint8* p_second = vstr_answer.pu8GetByte(2);
    if ((!p_first || *p_first == 0) && (!p_second || *p_second == 0)) {
      _b_id_list_complete = true;
      break;
    }
    // The last list read gave ids: there is no further read that could end the list, so
    // the device has listed all it can.
    if (u16_list_id == kNmsIdListLast) _b_id_list_complete = true;

    // The chunk: 16-bit ids, high byte first; a zero id is a gap, a last odd byte is dropped.
    const String& str_bytes = vstr_answer.strGetString();
    for (std::size_t i = 0; i + 1 < str_bytes.size(); i += 2) {
      const Uint16 u16_id =
          static_cast<Uint16>(static_cast<Uint8>(str_bytes[i]) << 8 | static_cast<Uint8>(str_bytes[i + 1]));
      if (u16_id == 0) continue;
      ++u32IdCount;
      const String str_id = NmsIdToString(u16_id);
      std::unique_ptr<TNmsValue> p_value;
      if (pNmsBase) {
        auto db_lock = pNmsBase->LockLists();
        if (const TVelorNmsValue* p_definition = pNmsBase->pGetValueList()->pFind(str_id))
          p_value = std::make_unique<TNmsValue>(*p_definition);
      }
      if (!p_value) {
        p_value = std::make_unique<TNmsValue>();
        p_value->vSetNmsId(u16_id);
        p_value->vSetDescription(kUnsupportedIdText);
      }
      p_value->vSetFromRead(true);
      std::lock_guard lock(_values_mutex);
      pNmsValueList->strAdd(p_value.release(), str_id);
    }
    vSetPercent(u16_list_id * 2);
  }
  bMoveState(vlsGET_ID_LIST, vlsFINISHED);
  vLogTaskEnd("GetIDList", '=');
  vNotify(GetSlot(OnIdListReady), u32IdCount.load());
}

bool TVelorNmsValueListHandler::bTimedOut() const {
  // Every exchange starts with the error code 0xFFFF; an ERROR answer replaces it. So an
  // empty result that left it there had no answer at all.
  return pCommunicator->u16LastErrorCode.load() == 0xFFFF;
}

bool TVelorNmsValueListHandler::bDeviceGoneQuiet(bool b_answered) {
  if (b_answered) {
    _u32_quiet_exchanges = 0;
    return false;
  }
  if (!bTimedOut()) {
    _u32_quiet_exchanges = 0;
    return false;
  }
  if (++_u32_quiet_exchanges < kNmsNoAnswerLimit) return false;
  if (!bNoAnswer.exchange(true))
    vAddLogLine("No answer from the device to " + IntToStr(kNmsNoAnswerLimit) + " exchanges in a row: task stopped");
  return true;
}

bool TVelorNmsValueListHandler::bReadArrayItems(TNmsValue* p_value, Uint16 u16_id, Uint32 u32_count, int i32_task,
                                                const TItemProgress& progress) {
  // The elements are gathered first and become the value's only when every one was read:
  // a read that breaks off leaves them unknown, never as placeholders a write would send.
  std::vector<TValueString> items;
  items.reserve(u32_count);
  String str_description;
  {
    std::lock_guard lock(_values_mutex);
    str_description = p_value->strGetDescription();
  }
  for (Uint32 k = 0; k < u32_count; ++k) {
    if (bCancelled(i32_task)) {
      _b_read_interrupted = true;
      break;
    }
    const TValueString vstr_item = pCommunicator->GetNmsArrayItem(u16_id, static_cast<unsigned short>(k));
    // An element may be empty: the answer then holds only the index, which is an answer.
    const bool b_answered = !vstr_item.bIsEmpty() || !pCommunicator->bNoResponse.load();
    if (!b_answered) vNoteRefusal(str_description, "for element " + IntToStr(k));
    if (bDeviceGoneQuiet(b_answered) || !b_answered) break;
    items.push_back(vstr_item);
    if (progress) progress(k + 1, u32_count);
  }
  std::lock_guard lock(_values_mutex);
  if (items.size() != u32_count) {
    p_value->vForgetArrayItems();
    return false;
  }
  p_value->vSetArrayItems(items);
  return true;
}

bool TVelorNmsValueListHandler::bReadValue(TNmsValue* p_value, int i32_task, const TItemProgress& progress) {
  Uint16 u16_id = 0;
  bool b_array = false;
  String str_name;
  String str_description;
  {
    std::lock_guard lock(_values_mutex);
    u16_id = p_value->u16GetNmsId();
    b_array = bIsArrayType(p_value->u32GetValueType());
    str_description = p_value->strGetDescription();
    str_name = str_description + " (" + p_value->strGetNmsId() + ")";
  }
  const TValueString vstr_answer = pCommunicator->GetNmsValueRetry(u16_id);
  if (vstr_answer.bIsEmpty()) vNoteRefusal(str_description);
  if (bDeviceGoneQuiet(!vstr_answer.bIsEmpty()) || vstr_answer.bIsEmpty()) return false;
  if (b_array && vstr_answer.u32GetLength() != 2) {
    // The count of an array is exactly two bytes; anything else is no count to go by.
    vAddLogLine("ERROR: " + str_name + ": array count " + vstr_answer.strGetHexText() + " is not two bytes");
    return false;
  }
  {
    std::lock_guard lock(_values_mutex);
    p_value->vSetValid(true);
    p_value->vSetChanged(false);
    p_value->vSetValue(vstr_answer);
    p_value->vSetDeviceValue(vstr_answer);
    if (b_array) p_value->vForgetArrayItems();
  }
  if (!b_array || bSkipArrayItems) return true;
  return bReadArrayItems(p_value, u16_id, vstr_answer.u32GetValue(), i32_task, progress);
}

void TVelorNmsValueListHandler::GetValues() {
  const TStringList ids = GetIdSelectionList();
  if (bUseIdList && ids.Count() > 0) {
    vLogTaskStart("GetValues", '=');
    vSetPercent(0);
    const std::size_t u_count = ids.Count();
    for (std::size_t i = 0; i < u_count; ++i) {
      if (bCancelled(vlsGET_VALUES)) {
        _b_read_interrupted = true;
        break;
      }
      if (bNoAnswer) break;
      // The elements of a long array are a long read of their own: the progress moves with them.
      const auto progress = [&](Uint32 k, Uint32 n) {
        vSetPercent(static_cast<int>((static_cast<double>(i) + static_cast<double>(k) / n) * 100.0 /
                                     static_cast<double>(u_count)));
      };
      vSetValueUnderWay(static_cast<Uint32>(i + 1), static_cast<Uint32>(u_count), ids[i]);
      if (TNmsValue* p_value = pFindValue(ids[i]); p_value && !bReadValue(p_value, vlsGET_VALUES, progress))
        ++u16FailCount;
      vSetPercent(i32PercentOf(i + 1, u_count));
    }
    vSetValueUnderWay(0, 0, String());
    // A read the client stopped is not a whole read, whatever it got before.
    if (bCancelled(vlsGET_VALUES)) _b_read_interrupted = true;
    vLogTaskEnd("GetValues", '=');
    vNotify(GetSlot(OnValuesUpdated), u32GetValueCount());
    return;
  }
  if (!bSelectedOnly) {
    GetAllValues(vlsGET_VALUES);
    return;
  }
  vLogTaskStart("GetValues", '=');
  vSetPercent(0);
  const Uint32 u32_count = u32GetValueCount();
  if (u32_count == 0) vAddLogLine(kNoValuesText);
  for (Uint32 i = 0; i < u32_count; ++i) {
    if (bCancelled(vlsGET_VALUES)) {
      _b_read_interrupted = true;
      break;
    }
    TNmsValue* p_value = pGetValue(i);
    bool b_selected = false;
    {
      std::lock_guard lock(_values_mutex);
      b_selected = p_value && p_value->bGetSelected();
    }
    if (b_selected && !bReadValue(p_value, vlsGET_VALUES)) break;
    vSetPercent(i32PercentOf(i, u32_count));
  }
  vSetPercent(100);
  bSelectedOnly = false;
  if (bCancelled(vlsGET_VALUES)) _b_read_interrupted = true;
  vLogTaskEnd("GetValues", '=');
  vNotify(GetSlot(OnValuesUpdated), u32GetValueCount());
}

void TVelorNmsValueListHandler::GetAllValues(int i32_task) {
  vLogTaskStart("GetAllValues", '=');
  if (bCancelled(i32_task)) _b_read_interrupted = true;
  vSetPercent(0);
  const Uint32 u32_count = u32GetValueCount();
  if (u32_count == 0) vAddLogLine(kNoValuesText);

  // Ask for everything, then let the unprompted answers gather in the port's queue until
  // one per value is there or the device has gone quiet.
  pCommunicator->SetNmsValueRetry(kNmsIdSendAllValues, true, TValueString(static_cast<Uint8>(0x01)));
  Uint32 u32_seen = pCommunicator->u32GetPacketCount();
  int i32_idle_checks = 0;
  bDeviceGoneQuiet(pCommunicator->u32GetPacketCount() > 0 || !pCommunicator->bNoResponse.load());
  while (u32_seen < u32_count && !bCancelled(i32_task) && i32_idle_checks < kAnswerIdleChecks) {
    vPause(pCommunicator->rGetClock(), std::chrono::milliseconds(1));
    const Uint32 u32_now = pCommunicator->u32GetPacketCount();
    if (u32_now != u32_seen) {
      u32_seen = u32_now;
      vSetPercent(i32PercentOf(u32_seen, u32_count));
      i32_idle_checks = 0;
    } else {
      ++i32_idle_checks;
    }
  }
  if (bCancelled(i32_task)) _b_read_interrupted = true;
  vPause(pCommunicator->rGetClock(), kAnswerSettle);

  // Take what has arrived (bounded, so that a device that never stops sending cannot keep
  // the worker here). Only VALUE packets carry a value.
  const Uint32 u32_limit = pCommunicator->u32GetPacketCount() + u32_count;
  Uint32 u32_taken = 0;
  while (u32_taken < u32_limit && !Terminated() && pCommunicator->u32GetPacketCount() > 0) {
    const TValueString vstr_packet = pCommunicator->GetPacketValue(0);
    ++u32_taken;
    TVelorNmsPacket packet;
    if (packet.bSetPacketStr(vstr_packet) && packet.u32GetCommand() == kNmsValue) {
      std::lock_guard lock(_values_mutex);
      TNmsValue* p_value = pNmsValueList->pFind(packet.strGetNmsId());
      // An array's count is exactly two bytes; another answer leaves the value unread.
      if (p_value && bIsArrayType(p_value->u32GetValueType()) &&
          packet.Data.Value.vstrGetValueData().u32GetLength() != 2)
        p_value = nullptr;
      if (p_value) {
        p_value->vSetValid(true);
        p_value->vSetChanged(false);
        p_value->vSetValue(packet.Data.Value.vstrGetValueData());
        p_value->vSetDeviceValue(packet.Data.Value.vstrGetValueData());
      }
    }
    vSetPercent(i32PercentOf(u32_taken, u32_count));
  }
  vSetPercent(100);

  // Array elements: short arrays element by element. A longer array is not touched: its
  // elements stay unknown (no items) for a caller to read one by one. Reading never writes,
  // and the reset command would empty the array on the device.
  struct ArrayValue {
    TNmsValue* p_value;
    Uint16 u16_id;
    Uint32 u32_items;
  };
  std::vector<ArrayValue> arrays;
  unsigned long long u64_total = 0;
  {
    std::lock_guard lock(_values_mutex);
    for (Uint32 i = 0; i < pNmsValueList->u32GetCount(); ++i) {
      TNmsValue* p_value = pNmsValueList->pGetData(i);
      if (!bIsArrayType(p_value->u32GetValueType()) || !p_value->bGetValid()) continue;
      const Uint32 u32_items = p_value->vstrGetValue().u32GetValue() % 65536;
      p_value->vForgetArrayItems();
      if (u32_items > kNmsArrayReadLimit) continue;
      arrays.push_back({p_value, p_value->u16GetNmsId(), u32_items});
      u64_total += u32_items;
    }
  }
  unsigned long long u64_done = 0;
  for (const ArrayValue& array : arrays) {
    if (bCancelled(i32_task)) {
      _b_read_interrupted = true;
      break;
    }
    if (bNoAnswer) break;
    bReadArrayItems(array.p_value, array.u16_id, array.u32_items, i32_task,
                    [&](Uint32 k, Uint32) { vSetPercent(i32PercentOf(u64_done + k, u64_total)); });
    u64_done += array.u32_items;
    vSetPercent(i32PercentOf(u64_done, u64_total));
  }
  vSetPercent(100);
  if (bCancelled(i32_task)) _b_read_interrupted = true;
  vLogTaskEnd("GetValues", '=');
  vNotify(GetSlot(OnValuesUpdated), u32GetValueCount());
}

bool TVelorNmsValueListHandler::bWriteValue(TNmsValue* p_value, int i32_task, const TItemProgress& progress) {
  String str_description;
  String str_id;
  Uint16 u16_id = 0;
  bool b_array = false;
  bool b_items_known = true;
  TValueString vstr_current;
  std::vector<TValueString> items;
  {
    std::lock_guard lock(_values_mutex);
    str_description = p_value->strGetDescription();
    str_id = p_value->strGetNmsId();
    u16_id = p_value->u16GetNmsId();
    b_array = bIsArrayType(p_value->u32GetValueType());
    vstr_current = p_value->vstrGetValue();
    if (b_array) {
      b_items_known = p_value->bArrayItemsKnown();
      for (Uint32 i = 0; i < p_value->u32GetArrayItemCount(); ++i)
        items.push_back(p_value->pGetArrayItem(i)->vstrGetData());
    }
  }
  {
    std::lock_guard lock(_text_mutex);
    strActionText = "[Setting value '" + str_description + "']";
  }
  const String str_prefix = str_description + " (" + str_id + "): '";

  TValueString vstr_answer;
  if (b_array) {
    if (!b_items_known) {
      // Writing an array means resetting it on the device and sending every element; with
      // elements that were never read (a long array, a value file) that would empty it.
      vAddSetErrorLine(str_prefix + "Array elements are not known, array not written'");
      return false;
    }
    if (!bWriteArray(p_value, str_id, str_description, u16_id, items, i32_task, progress)) return false;
    // The count read back says whether the device holds as many elements as were sent.
    if (!bNoAnswer) vstr_answer = pCommunicator->GetNmsValueRetry(u16_id);
  } else {
    vstr_answer = pCommunicator->SetNmsValueRetry(u16_id, true, vstr_current);
  }
  if (!bNoAnswer) bDeviceGoneQuiet(!vstr_answer.bIsEmpty());

  if (!vstr_answer.bIsEmpty() && vstr_answer == vstr_current) {
    {
      std::lock_guard lock(_values_mutex);
      p_value->vSetValid(true);
      p_value->vSetChanged(false);
      p_value->vSetDeviceValue(vstr_current);
    }
    std::lock_guard lock(_text_mutex);
    _written.Add(str_id);
    return true;
  }
  if (!vstr_answer.bIsEmpty()) {
    vAddSetErrorLine(str_prefix + "Returned value [" + vstr_answer.strGetHexText() + "] is not equal to set value [" +
                     vstr_current.strGetHexText() + "]'");
    return false;
  }
  vNoteRefusal(str_description);
  // A time-out is no error code of the device: it gets no error-code text.
  const Uint16 u16_code = pCommunicator->u16LastErrorCode.load();
  if (bCancelled(i32_task) || pCommunicator->bGetCancelled())
    vAddSetErrorLine(str_prefix + kInterruptedText + "'");
  else if (bNoAnswer || bTimedOut())
    vAddSetErrorLine(str_prefix + kNoAnswerText + "'");
  else
    vAddSetErrorLine(str_prefix + (pNmsBase ? pNmsBase->strGetErrorText(u16_code) : String(kNmsInvalidErrorCodeText)) +
                     "'");
  return false;
}

bool TVelorNmsValueListHandler::bStopAfterArray(TdArrayUnderWay& array) {
  std::lock_guard lock(_array_mutex);
  _b_stop_after_array = true;
  if (!_b_array_under_way) return false;
  array = _array;
  return true;
}

TStringList TVelorNmsValueListHandler::GetIncompleteArrays() const {
  std::lock_guard lock(_text_mutex);
  return _incomplete_arrays;
}

bool TVelorNmsValueListHandler::bWriteArray(TNmsValue* p_value, const String& str_id, const String& str_description,
                                            Uint16 u16_id, const std::vector<TValueString>& items, int i32_task,
                                            const TItemProgress& progress) {
  const String str_prefix = str_description + " (" + str_id + "): '";
  const Uint32 u32_count = static_cast<Uint32>(items.size());
  {
    std::lock_guard lock(_array_mutex);
    // A host that asked to stop gets no further array begun: its old elements stay.
    if (_b_stop_after_array) {
      vAddSetErrorLine(str_prefix + kInterruptedText + "'");
      return false;
    }
    _array = TdArrayUnderWay{str_id, str_description, 0, u32_count};
    _b_array_under_way = true;
  }
  // The reset is harmless to repeat (an empty array stays empty), and elements sent after
  // a reset that did not happen would be appended to the old ones: one whose answer was
  // lost is sent again, once more than the retries already did.
  TValueString vstr_reset = pCommunicator->ResetNmsArray(u16_id);
  if (vstr_reset.bIsEmpty() && bTimedOut() && !bCancelled(i32_task) && !pCommunicator->bGetCancelled()) {
    vAddLogLine("No answer to the reset of " + str_description + " (" + str_id + "): reset sent again");
    bDeviceGoneQuiet(false);
    vstr_reset = pCommunicator->ResetNmsArray(u16_id);
  }
  const bool b_reset = !vstr_reset.bIsEmpty();
  if (!b_reset) vNoteRefusal(str_description, "for the reset of its elements");
  // A reset the device refused left the old elements; one without an answer may have
  // emptied the array.
  bool b_reset_refused = false;
  Uint32 u32_taken = 0;
  String str_failure;
  if (bDeviceGoneQuiet(b_reset) || !b_reset) {
    if (bCancelled(i32_task) || pCommunicator->bGetCancelled()) {
      str_failure = kInterruptedText;
    } else if (bTimedOut()) {
      str_failure = "the reset was not answered";
    } else {
      b_reset_refused = true;
      str_failure = "reset: " + (pNmsBase ? pNmsBase->strGetErrorText(pCommunicator->u16LastErrorCode.load())
                                          : String(kNmsInvalidErrorCodeText));
    }
  } else {
    for (Uint32 i = 0; i < u32_count; ++i) {
      if (bCancelled(i32_task)) {
        str_failure = kInterruptedText;
        break;
      }
      const TValueString vstr_item_answer = pCommunicator->SetNmsArrayItem(u16_id, items[i]);
      if (vstr_item_answer.bIsEmpty()) {
        vNoteRefusal(str_description, "for element " + IntToStr(i));
        // Not taken: the elements after it would land at the wrong places.
        if (bCancelled(i32_task) || pCommunicator->bGetCancelled())
          str_failure = kInterruptedText;
        else if (bTimedOut())
          str_failure = "element " + IntToStr(i) + ": " + kNoAnswerText;
        else
          str_failure = "element " + IntToStr(i) + ": " +
                        (pNmsBase ? pNmsBase->strGetErrorText(pCommunicator->u16LastErrorCode.load())
                                  : String(kNmsInvalidErrorCodeText));
        bDeviceGoneQuiet(false);
        break;
      }
      bDeviceGoneQuiet(true);
      ++u32_taken;
      {
        std::lock_guard lock(_array_mutex);
        _array.u32Done = u32_taken;
      }
      if (progress) progress(u32_taken, u32_count);
      if (vstr_item_answer != items[i]) {
        // Stored, but not as sent: the array is whole and the value is not what was asked.
        str_failure = "Returned value array[" + IntToStr(i) + "] [" + vstr_item_answer.strGetHexText() +
                      "] is not equal to set value [" + items[i].strGetHexText() + "]";
        std::lock_guard lock(_values_mutex);
        if (TVelorNmsArrayItem* p_item = p_value->pGetArrayItem(i)) p_item->vSetData(vstr_item_answer);
      }
    }
  }
  {
    std::lock_guard lock(_array_mutex);
    _b_array_under_way = false;
  }
  if (!b_reset_refused && (u32_taken < u32_count || !b_reset)) {
    const String str_left = IntToStr(u32_taken) + " of " + IntToStr(u32_count) + " elements";
    std::lock_guard lock(_text_mutex);
    _incomplete_arrays.Add(str_id + " (" + str_description + ", " + str_left + ")");
    pSetErrorList.Add(str_prefix + str_failure + "; the array on the device is incomplete (" + str_left + ")'");
    return false;
  }
  if (!str_failure.empty()) {
    vAddSetErrorLine(str_prefix + str_failure + "'");
    return false;
  }
  return true;
}

void TVelorNmsValueListHandler::SetValues() {
  vLogTaskStart("SetValues", '-');
  {
    std::lock_guard lock(_text_mutex);
    pSetErrorList.Clear();
    _refusals.Clear();
    _written.Clear();
    _incomplete_arrays.Clear();
  }
  {
    std::lock_guard lock(_array_mutex);
    _b_stop_after_array = false;
    _b_array_under_way = false;
  }
  _b_write_stopped = false;
  // A host's request to stop after the array under way ends the task before the next value.
  const auto stopped = [this] {
    std::lock_guard lock(_array_mutex);
    if (_b_stop_after_array) _b_write_stopped = true;
    return _b_stop_after_array;
  };
  u16FailCount = 0;
  vSetPercent(0);
  const TStringList ids = GetIdSelectionList();
  if (bUseIdList && ids.Count() > 0) {
    const std::size_t u_count = ids.Count();
    for (std::size_t i = 0; i < u_count; ++i) {
      if (bCancelled(vlsSET_VALUES) || bNoAnswer || stopped()) break;
      const auto progress = [&](Uint32 k, Uint32 n) {
        vSetPercent(static_cast<int>((static_cast<double>(i) + static_cast<double>(k) / n) * 100.0 /
                                     static_cast<double>(u_count)));
      };
      vSetValueUnderWay(static_cast<Uint32>(i + 1), static_cast<Uint32>(u_count), ids[i]);
      if (TNmsValue* p_value = pFindValue(ids[i]); p_value && !bWriteValue(p_value, vlsSET_VALUES, progress))
        ++u16FailCount;
      vSetPercent(i32PercentOf(i + 1, u_count));
    }
    vSetValueUnderWay(0, 0, String());
  } else {
    const bool b_selected_only = bSelectedOnly;
    const bool b_changed_only = bChangedOnly;
    const bool b_all = !b_selected_only && !b_changed_only && !bUseIdList;
    const Uint32 u32_count = u32GetValueCount();
    for (Uint32 i = 0; i < u32_count; ++i) {
      if (bCancelled(vlsSET_VALUES) || bNoAnswer || stopped()) break;
      TNmsValue* p_value = pGetValue(i);
      bool b_write = false;
      {
        std::lock_guard lock(_values_mutex);
        b_write = p_value && p_value->bGetWritable() &&
                  ((b_selected_only && p_value->bGetSelected()) || (b_changed_only && p_value->bGetChanged()) || b_all);
      }
      if (b_write && !bWriteValue(p_value, vlsSET_VALUES)) ++u16FailCount;
      vSetPercent(i32PercentOf(i, u32_count));
    }
  }
  bChangedOnly = false;
  {
    std::lock_guard lock(_text_mutex);
    pIdSelectionList.Clear();
  }
  vLogTaskEnd("SetValues", '-');
  vNotify(GetSlot(OnValuesSet), u16FailCount.load());
}

// --- Local tasks ---------------------------------------------------------------------

String TVelorNmsValueListHandler::strGetIncompleteReason() const {
  std::lock_guard lock(_values_mutex);
  // Only what a read produced can fall short of one: a list loaded from a value file, or
  // filled by the host, is whatever it holds (an empty list is what a failed read leaves).
  const Uint32 u32_count = pNmsValueList->u32GetCount();
  bool b_from_read = u32_count == 0;
  for (Uint32 i = 0; i < u32_count && !b_from_read; ++i) b_from_read = pNmsValueList->pGetData(i)->bGetFromRead();
  if (!b_from_read) return String();
  if (!_b_id_list_complete) return "the id list was cut short";
  if (_b_read_interrupted) return "the read was interrupted";
  Uint32 u32_unread = 0;
  Uint32 u32_arrays = 0;
  for (Uint32 i = 0; i < u32_count; ++i) {
    const TNmsValue* p_value = pNmsValueList->pGetData(i);
    if (!p_value->bGetReadable() || !p_value->bGetFromRead()) continue;
    if (!p_value->bGetValid())
      ++u32_unread;
    else if (bIsArrayType(p_value->u32GetValueType()) && !p_value->bArrayItemsKnown())
      ++u32_arrays;
  }
  if (u32_unread > 0)
    return IntToStr(u32_unread) + (u32_unread == 1 ? " readable value was" : " readable values were") + " not read";
  if (u32_arrays > 0)
    return "the elements of " + IntToStr(u32_arrays) + (u32_arrays == 1 ? " array were" : " arrays were") + " not read";
  return String();
}

void TVelorNmsValueListHandler::vSaveValues() {
  const String str_file = strGetValueFileName();
  const bool b_incomplete_allowed = bSaveIncomplete.exchange(false);
  vSetFileError("");
  pXMLFile->Clear();
  // A backup is whole or it is not written: a read that missed part of the id list or a
  // readable value never replaces a file (a caller may still put it under another name).
  if (const String str_reason = strGetIncompleteReason(); !str_reason.empty() && !b_incomplete_allowed) {
    vSetFileError("ERROR: Value file '" + str_file + "' not saved: " + str_reason);
    return;
  }
  // A save the host stopped has written nothing, and says so.
  const String str_stopped = "ERROR: Value file '" + str_file + "' not saved: interrupted";
  if (!bMoveState(vlsSAVE_VALUES, vlsSAVE_BUILDING)) {
    vSetFileError(str_stopped);
    return;
  }
  {
    std::lock_guard lock(_values_mutex);
    vBuildValueFile(*pXMLFile, *pNmsValueList, [this](int i32_percent) { vSetPercent(i32_percent); });
  }
  if (!bMoveState(vlsSAVE_BUILDING, vlsSAVE_WRITING)) {
    vSetFileError(str_stopped);
  } else {
    try {
      // Written beside the old file and renamed over it: a failed write keeps the old one.
      vReplaceFile(str_file, [this](const String& str_temp) { pXMLFile->SaveToFile(str_temp); });
    } catch (const std::exception& e) {
      vSetFileError("ERROR: Value file '" + str_file + "' not saved: " + e.what());
    }
  }
  pXMLFile->Clear();
}

void TVelorNmsValueListHandler::vLoadValues() {
  const String str_file = strGetValueFileName();
  vSetFileError("");
  pXMLFile->Clear();
  vClearValues();
  if (!bMoveState(vlsLOAD_VALUES, vlsLOAD_READING)) return;
  try {
    pXMLFile->LoadFromFile(str_file);
  } catch (const std::exception& e) {
    vSetFileError("ERROR: Value file '" + str_file + "' not loaded: " + e.what());
    pXMLFile->Clear();
    return;
  }
  int i32_elements = -1;
  String str_bad_value;
  {
    std::unique_lock<std::mutex> db_lock;
    if (pNmsBase) db_lock = pNmsBase->LockLists();
    std::lock_guard lock(_values_mutex);
    i32_elements = i32ReadValueFile(
        *pXMLFile, pNmsBase ? pNmsBase->pGetValueList() : nullptr, *pNmsValueList,
        [this](int i32_percent) { vSetPercent(i32_percent); }, &str_bad_value);
  }
  pXMLFile->Clear();
  if (i32_elements == kValueFileBadValue) {
    vSetFileError("ERROR: Value file '" + str_file + "' not loaded: " + str_bad_value);
    return;
  }
  if (i32_elements < 0) {
    vSetFileError("ERROR: Value file '" + str_file + "' holds no NMS_VALUE_LIST");
    return;
  }
  // A loaded list is the whole of its file.
  {
    std::lock_guard lock(_values_mutex);
    _b_id_list_complete = true;
    _b_read_interrupted = false;
  }
  // Called on this thread: the owner learns of the load without draining anything.
  if (const TNotification slot = GetSlot(OnValuesUpdated)) slot(static_cast<Uint32>(i32_elements));
}

void TVelorNmsValueListHandler::vResetValues() {
  vSetPercent(0);
  const Uint32 u32_count = u32GetValueCount();
  for (Uint32 i = 0; i < u32_count; ++i) {
    {
      std::lock_guard lock(_values_mutex);
      TNmsValue* p_value = pNmsValueList->pGetData(i);
      if (p_value && p_value->bGetChanged()) {
        p_value->vSetChanged(false);
        p_value->vSetValue(p_value->vstrGetDeviceValue());
      }
    }
    vSetPercent(i32PercentOf(i, u32_count));
  }
  vNotify(GetSlot(OnValuesReset), u32_count);
}

void TVelorNmsValueListHandler::vResetSelections() {
  vSetPercent(0);
  const Uint32 u32_count = u32GetValueCount();
  for (Uint32 i = 0; i < u32_count; ++i) {
    {
      std::lock_guard lock(_values_mutex);
      if (TNmsValue* p_value = pNmsValueList->pGetData(i)) p_value->vSetSelected(false);
    }
    vSetPercent(i32PercentOf(i, u32_count));
  }
  vNotify(GetSlot(OnValuesReset), u32_count);
}
