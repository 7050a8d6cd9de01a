#include "nms/values/TVelorNmsValueListHandler.h"

#include <chrono>

#include "base/VelorBase.h"
#include "nms/core/TNmsProgressSignal.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/packets/TVelorNmsPacket.h"
#include "nms/values/FileReplace.h"
#include "nms/values/NmsValueFile.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TXMLFile.h"

namespace {

constexpr const char* NO_VALUES_TEXT = "No values in list...";
constexpr const char* UNSUPPORTED_ID_TEXT = "Unsupported NMS ID";
/// A device task waits this long between checks of the port connection.
constexpr auto CONNECT_RETRY = std::chrono::milliseconds(10);
/// GetAllValues gives up waiting for the device's unprompted answers after this many
/// consecutive 1 ms checks without a new packet, and then still waits for stragglers.
constexpr int ANSWER_IDLE_CHECKS = 1000;
constexpr auto ANSWER_SETTLE = std::chrono::milliseconds(100);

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
  TStringList list;
  for (const String& line : pTaskLog) list.Add(line);
  return list;
}

void TVelorNmsValueListHandler::vClearTaskLog() {
  std::lock_guard lock(_text_mutex);
  pTaskLog.clear();
}

TStringList TVelorNmsValueListHandler::GetSetErrorList() const {
  std::lock_guard lock(_text_mutex);
  return pSetErrorList;
}

String TVelorNmsValueListHandler::strGetActionText() const {
  std::lock_guard lock(_text_mutex);
  return strActionText;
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
  while (pTaskLog.size() >= TASK_LOG_LIMIT) pTaskLog.pop_front();
  pTaskLog.push_back(str_line);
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

bool TVelorNmsValueListHandler::bPortConnected() const {
  return pCommunicator && pCommunicator->bIsLinkConnected();
}

// --- Main loop -----------------------------------------------------------------------

void TVelorNmsValueListHandler::Execute() {
  while (!Terminated()) {
    const int i32_state = i32State.load();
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
      continue;
    }
    if (i32_now != i32_state) continue;  // a follow-up or a new task: run it now
    std::unique_lock lock(_wake_mutex);
    auto changed = [&] { return Terminated() || i32State.load() != i32_now; };
    if (bIsDeviceTask(i32_now))
      _wake_cv.wait_for(lock, CONNECT_RETRY, changed);  // waiting for the port to connect
    else
      _wake_cv.wait(lock, changed);
  }
}

void TVelorNmsValueListHandler::vRunState(int i32_state) {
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
  u32IdCount = 0;
  vLogTaskStart("GetIDList", '=');
  vSetPercent(0);
  for (Uint16 u16_list_id = NMS_ID_LIST_FIRST; u16_list_id <= NMS_ID_LIST_LAST; ++u16_list_id) {
    if (bCancelled(vlsGET_ID_LIST)) break;
    const TValueString vstr_answer = pCommunicator->GetNmsValueRetry(u16_list_id);
    if (pCommunicator->bNoResponse.load()) {
      // ShowErrorMessage is safe on any thread here (one line on standard error, or the
      // installed sink), so the id read does not wait for the owner to drain it.
      ShowErrorMessage(pCommunicator->strGetLastError());
      pCommunicator->vSetLastError("");
      pCommunicator->bNoResponse = false;
      break;
    }
    const Uint8* p_first = vstr_answer.pu8GetByte(1);
    const Uint8* p_second = vstr_answer.pu8GetByte(2);
    if ((!p_first || *p_first == 0) && (!p_second || *p_second == 0)) break;

    // The chunk: 16-bit ids, high byte first; a zero id is a gap, a last odd byte is dropped.
    const String& str_bytes = vstr_answer.strGetString();
    for (std::size_t i = 0; i + 1 < str_bytes.size(); i += 2) {
      const Uint16 u16_id = static_cast<Uint16>(static_cast<Uint8>(str_bytes[i]) << 8 | static_cast<Uint8>(str_bytes[i + 1]));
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
        p_value->vSetDescription(UNSUPPORTED_ID_TEXT);
      }
      std::lock_guard lock(_values_mutex);
      pNmsValueList->strAdd(p_value.release(), str_id);
    }
    vSetPercent(u16_list_id * 2);
  }
  bMoveState(vlsGET_ID_LIST, vlsFINISHED);
  vLogTaskEnd("GetIDList", '=');
  vNotify(GetSlot(OnIdListReady), u32IdCount.load());
}

bool TVelorNmsValueListHandler::bReadValue(TNmsValue* p_value, int i32_task) {
  Uint16 u16_id = 0;
  bool b_array = false;
  {
    std::lock_guard lock(_values_mutex);
    u16_id = p_value->u16GetNmsId();
    b_array = bIsArrayType(p_value->u32GetValueType());
  }
  const TValueString vstr_answer = pCommunicator->GetNmsValueRetry(u16_id);
  if (vstr_answer.bIsEmpty()) return false;
  Uint16 u16_count = 0;
  {
    std::lock_guard lock(_values_mutex);
    p_value->vSetValid(true);
    p_value->vSetChanged(false);
    p_value->vSetValue(vstr_answer);
    p_value->vSetDeviceValue(vstr_answer);
    if (b_array) {
      u16_count = static_cast<Uint16>(vstr_answer.u32GetValue() % 65536);
      p_value->vClearArrayItems();
      p_value->vSetArrayItemCount(u16_count);
    }
  }
  for (Uint32 k = 0; k < u16_count && !bCancelled(i32_task); ++k) {
    const TValueString vstr_item = pCommunicator->GetNmsArrayItem(u16_id, static_cast<unsigned short>(k));
    if (vstr_item.bIsEmpty()) break;
    std::lock_guard lock(_values_mutex);
    if (TVelorNmsArrayItem* p_item = p_value->pGetArrayItem(k)) p_item->vSetData(vstr_item);
  }
  return true;
}

void TVelorNmsValueListHandler::GetValues() {
  const TStringList ids = GetIdSelectionList();
  if (bUseIdList && ids.Count() > 0) {
    vLogTaskStart("GetValues", '=');
    vSetPercent(0);
    for (std::size_t i = 0; i < ids.Count(); ++i) {
      if (bCancelled(vlsGET_VALUES)) break;
      if (TNmsValue* p_value = pFindValue(ids[i]); p_value && !bReadValue(p_value, vlsGET_VALUES)) ++u16FailCount;
      vSetPercent(i32PercentOf(i, ids.Count()));
    }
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
  if (u32_count == 0) vAddLogLine(NO_VALUES_TEXT);
  for (Uint32 i = 0; i < u32_count; ++i) {
    if (bCancelled(vlsGET_VALUES)) break;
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
  vLogTaskEnd("GetValues", '=');
  vNotify(GetSlot(OnValuesUpdated), u32GetValueCount());
}

void TVelorNmsValueListHandler::GetAllValues(int i32_task) {
  vLogTaskStart("GetAllValues", '=');
  vSetPercent(0);
  const Uint32 u32_count = u32GetValueCount();
  if (u32_count == 0) vAddLogLine(NO_VALUES_TEXT);

  // Ask for everything, then let the unprompted answers gather in the port's queue until
  // one per value is there or the device has gone quiet.
  pCommunicator->SetNmsValueRetry(NMS_ID_SEND_ALL_VALUES, true, TValueString(static_cast<Uint8>(0x01)));
  Uint32 u32_seen = pCommunicator->u32GetPacketCount();
  int i32_idle_checks = 0;
  while (u32_seen < u32_count && !bCancelled(i32_task) && i32_idle_checks < ANSWER_IDLE_CHECKS) {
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
  vPause(pCommunicator->rGetClock(), ANSWER_SETTLE);

  // Take what has arrived (bounded, so that a device that never stops sending cannot keep
  // the worker here). Only VALUE packets carry a value.
  const Uint32 u32_limit = pCommunicator->u32GetPacketCount() + u32_count;
  Uint32 u32_taken = 0;
  while (u32_taken < u32_limit && !Terminated() && pCommunicator->u32GetPacketCount() > 0) {
    const TValueString vstr_packet = pCommunicator->GetPacketValue(0);
    ++u32_taken;
    TVelorNmsPacket packet;
    if (packet.bSetPacketStr(vstr_packet) && packet.u32GetCommand() == NMS_VALUE) {
      std::lock_guard lock(_values_mutex);
      if (TNmsValue* p_value = pNmsValueList->pFind(packet.strGetNmsId())) {
        p_value->vSetValid(true);
        p_value->vSetChanged(false);
        p_value->vSetValue(packet.Data.Value.vstrGetValueData());
        p_value->vSetDeviceValue(packet.Data.Value.vstrGetValueData());
      }
    }
    vSetPercent(i32PercentOf(u32_taken, u32_count));
  }
  vSetPercent(100);

  // Array elements: short arrays element by element, long ones through the reset command.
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
      if (!bIsArrayType(p_value->u32GetValueType())) continue;
      const Uint32 u32_items = p_value->vstrGetValue().u32GetValue() % 65536;
      arrays.push_back({p_value, p_value->u16GetNmsId(), u32_items});
      u64_total += u32_items;
    }
  }
  if (u64_total > 0) {
    unsigned long long u64_done = 0;
    for (const ArrayValue& array : arrays) {
      if (bCancelled(i32_task)) break;
      if (array.u32_items <= NMS_ARRAY_READ_LIMIT) {
        {
          std::lock_guard lock(_values_mutex);
          array.p_value->vClearArrayItems();
        }
        for (Uint32 k = 0; k < array.u32_items && !bCancelled(i32_task); ++k) {
          const TValueString vstr_item = pCommunicator->GetNmsArrayItem(array.u16_id, static_cast<unsigned short>(k));
          std::lock_guard lock(_values_mutex);
          array.p_value->vAddArrayItem(vstr_item);
          ++u64_done;
        }
      } else {
        pCommunicator->ResetNmsArray(array.u16_id);
        // The elements stay unread: the value keeps its count and no items, so that a
        // later write does not replace the device's elements with nothing.
        std::lock_guard lock(_values_mutex);
        array.p_value->vForgetArrayItems();
        array.p_value->vSetChanged(false);
        u64_done += array.u32_items;
      }
      vSetPercent(i32PercentOf(u64_done, u64_total));
    }
  }
  vSetPercent(100);
  vLogTaskEnd("GetValues", '=');
  vNotify(GetSlot(OnValuesUpdated), u32GetValueCount());
}

bool TVelorNmsValueListHandler::bWriteValue(TNmsValue* p_value, int i32_task) {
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
      for (Uint32 i = 0; i < p_value->u32GetArrayItemCount(); ++i) items.push_back(p_value->pGetArrayItem(i)->vstrGetData());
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
    if (!pCommunicator->ResetNmsArray(u16_id).bIsEmpty()) {
      for (std::size_t i = 0; i < items.size() && !bCancelled(i32_task); ++i) {
        const TValueString vstr_item_answer = pCommunicator->SetNmsArrayItem(u16_id, items[i]);
        if (vstr_item_answer.bIsEmpty()) break;
        if (vstr_item_answer != items[i]) {
          vAddSetErrorLine(str_prefix + "Returned value array[" + IntToStr(static_cast<long long>(i)) + "] [" +
                           vstr_item_answer.strGetHexText() + "] is not equal to set value [" + items[i].strGetHexText() +
                           "]'");
          std::lock_guard lock(_values_mutex);
          if (TVelorNmsArrayItem* p_item = p_value->pGetArrayItem(static_cast<Uint32>(i))) p_item->vSetData(vstr_item_answer);
        }
      }
      vstr_answer = pCommunicator->GetNmsValueRetry(u16_id);
    }
  } else {
    vstr_answer = pCommunicator->SetNmsValueRetry(u16_id, true, vstr_current);
  }

  if (!vstr_answer.bIsEmpty() && vstr_answer == vstr_current) {
    std::lock_guard lock(_values_mutex);
    p_value->vSetValid(true);
    p_value->vSetChanged(false);
    p_value->vSetDeviceValue(vstr_current);
    return true;
  }
  if (!vstr_answer.bIsEmpty()) {
    vAddSetErrorLine(str_prefix + "Returned value [" + vstr_answer.strGetHexText() + "] is not equal to set value [" +
                     vstr_current.strGetHexText() + "]'");
    return false;
  }
  const Uint16 u16_code = pCommunicator->u16LastErrorCode.load();
  vAddSetErrorLine(str_prefix + (pNmsBase ? pNmsBase->strGetErrorText(u16_code) : String(NMS_INVALID_ERROR_CODE_TEXT)) + "'");
  return false;
}

void TVelorNmsValueListHandler::SetValues() {
  vLogTaskStart("SetValues", '-');
  {
    std::lock_guard lock(_text_mutex);
    pSetErrorList.Clear();
  }
  u16FailCount = 0;
  vSetPercent(0);
  const TStringList ids = GetIdSelectionList();
  if (bUseIdList && ids.Count() > 0) {
    for (std::size_t i = 0; i < ids.Count(); ++i) {
      if (bCancelled(vlsSET_VALUES)) break;
      if (TNmsValue* p_value = pFindValue(ids[i]); p_value && !bWriteValue(p_value, vlsSET_VALUES)) ++u16FailCount;
      vSetPercent(i32PercentOf(i, ids.Count()));
    }
  } else {
    const bool b_selected_only = bSelectedOnly;
    const bool b_changed_only = bChangedOnly;
    const bool b_all = !b_selected_only && !b_changed_only && !bUseIdList;
    const Uint32 u32_count = u32GetValueCount();
    for (Uint32 i = 0; i < u32_count; ++i) {
      if (bCancelled(vlsSET_VALUES)) break;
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

void TVelorNmsValueListHandler::vSaveValues() {
  const String str_file = strGetValueFileName();
  vSetFileError("");
  pXMLFile->Clear();
  if (!bMoveState(vlsSAVE_VALUES, vlsSAVE_BUILDING)) return;
  {
    std::lock_guard lock(_values_mutex);
    vBuildValueFile(*pXMLFile, *pNmsValueList, [this](int i32_percent) { vSetPercent(i32_percent); });
  }
  if (bMoveState(vlsSAVE_BUILDING, vlsSAVE_WRITING)) {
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
  {
    std::unique_lock<std::mutex> db_lock;
    if (pNmsBase) db_lock = pNmsBase->LockLists();
    std::lock_guard lock(_values_mutex);
    i32_elements = i32ReadValueFile(*pXMLFile, pNmsBase ? pNmsBase->pGetValueList() : nullptr, *pNmsValueList,
                                    [this](int i32_percent) { vSetPercent(i32_percent); });
  }
  pXMLFile->Clear();
  if (i32_elements < 0) {
    vSetFileError("ERROR: Value file '" + str_file + "' holds no NMS_VALUE_LIST");
    return;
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
