/*
 * Builds the table of device values the simulator answers, either from a built-in list or from a
 * value file checked against a definition file, and serves the reads, writes, id-list reads,
 * send-all request and array commands sent to it. Entries live in a map keyed by NMS id, beside a
 * vector that keeps the order in which ids were first added. That order drives both the id list
 * and the send-all burst. Every public method takes the one mutex, and bHandle holds it while the
 * private reply builders run, so they touch entries without locking again.
 */
#include "sim/TSimValueTable.h"

#include <algorithm>

#include "base/VelorBase.h"
#include "nms/packets/NmsCommands.h"
#include "nms/values/NmsValueFile.h"
#include "nms/values/NmsValueText.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TVelorNmsBase.h"
#include "storage/TXMLFile.h"

namespace {

// Turns a size into a 2-byte count. Sizes above 65535 wrap, which is why the store command caps
// arrays at kMaxArrayItems.
TValueString vstrCount(std::size_t u_count) { return TValueString(static_cast<Uint16>(u_count)); }

/// The size a scalar value of the type always has; 0 for types of any size and for arrays
/// (whose count the table keeps apart from its elements).
Uint32 u32SizeOfType(Uint32 u32_type) { return bIsArrayType(u32_type) ? 0 : u32GetFixedValueSize(u32_type); }

/// A table entry for a device value of `definition` holding `vstr_value`; an array takes
/// `p_items` when given, else as many elements as its count says (element k the two bytes
/// of k).
TSimValueTable::TEntry EntryOf(const TVelorNmsValue& definition, const TValueString& vstr_value,
                               const std::vector<TValueString>* p_items = nullptr) {
  TSimValueTable::TEntry entry;
  // Access and type come from the definition, so a table entry agrees with the definitions written
  // beside it.
  entry.bReadable = definition.bGetReadable();
  entry.bWritable = definition.bGetWritable();
  entry.bArray = bIsArrayType(definition.u32GetValueType());
  entry.u32Size = u32SizeOfType(definition.u32GetValueType());
  // An array's value is always its element count, taken from Items, so the count and the elements
  // cannot disagree; a scalar keeps the given bytes.
  if (entry.bArray) {
    if (p_items) {
      entry.Items = *p_items;
    } else {
      // Example: a count value of 3 gives elements holding 0, 1 and 2, each as two bytes. The
      // modulo keeps the count within 16 bits.
      const std::size_t u_count = vstr_value.u32GetValue() % 65536;
      for (std::size_t k = 0; k < u_count; ++k) entry.Items.push_back(vstrCount(k));
    }
    entry.vstrValue = vstrCount(entry.Items.size());
  } else {
    entry.vstrValue = vstr_value;
  }
  return entry;
}

// One row of the built-in list. The type text goes to the definition as its value type.
struct TBuiltInValue {
  const char* id;
  const char* description;
  const char* type;
  bool readable;
  bool writable;
  String value;  // value bytes; for an array the element count as 2 bytes
};

}  // namespace

std::unique_ptr<TSimValueTable> TSimValueTable::pBuiltIn(TVelorNmsBase* definitions) {
  const TBuiltInValue values[] = {
      {"2.1", "Radio channel", "UINT16", true, true, String("\x00\x05", 2)},
      {"2.2", "Station name", "STRING", true, true, "VELOR-SIM"},
      {"2.3", "Transmit power", "UINT8", true, true, String("\x1E", 1)},
      {"2.4", "Serial number", "UINT32", true, false, String("\x00\x01\xE2\x40", 4)},
      {"2.5", "Remote access", "BOOLEAN", true, true, String("\x01", 1)},
      {"2.6", "Access code", "STRING", false, true, "0000"},
      {"2.7", "Modulation", "UINT8", true, true, String("\x01", 1)},
      {"3.1", "Virtual routes", "ARRAY", true, true, String("\x00\x03", 2)},
      {"3.2", "IP routes", "IP_ROUTE_ARRAY", true, true, String("\x00\x97", 2)},
  };
  // The choices of 2.7: the definition names each value, as a device's own definitions do.
  const std::pair<const char*, const char*> modulations[] = {{"\\00", "GMSK"}, {"\\01", "4FSK"}, {"\\02", "8FSK"}};
  auto table = std::make_unique<TSimValueTable>();
  TVelorNmsBase local;
  // Without a caller's base, the definitions go into a local one that is dropped on return, and
  // only the table survives.
  TVelorNmsBase* base = definitions ? definitions : &local;
  for (const auto& v : values) {
    auto* definition = new TVelorNmsValue(v.id);
    definition->vSetDescription(v.description);
    definition->vSetValueType(String(v.type));
    definition->vSetReadable(v.readable);
    definition->vSetWritable(v.writable);
    if (String(v.id) == "2.7") {
      definition->vSetChoiseType(kNmsChoiseStatic);
      for (const auto& [value, text] : modulations) definition->vAddStaticChoise(value, text);
    }
    // Each definition is registered under its id text, and the table entry is built from that same
    // definition object.
    base->pGetValueList()->strAdd(definition, v.id);
    table->vSet(StringToNmsId(v.id), EntryOf(*definition, TValueString(v.value)));
  }
  // The send-all id gets a definition but no table entry, because bHandle answers its SETVAL
  // before the table lookup.
  auto* send_all = new TVelorNmsValue("1.3091");
  send_all->vSetDescription("Send all values");
  send_all->vSetValueType(String("UINT8"));
  send_all->vSetWritable(true);
  base->pGetValueList()->strAdd(send_all, "1.3091");
  // The error texts carry the same codes the table and the simulator answer with.
  base->pGetErrorList()->strAdd(new TVelorNmsError("Unknown NMS ID", IntToStr(kSimErrorUnknownId)));
  base->pGetErrorList()->strAdd(new TVelorNmsError("Value not readable", IntToStr(kSimErrorNotReadable)));
  base->pGetErrorList()->strAdd(new TVelorNmsError("Value not writable", IntToStr(kSimErrorNotWritable)));
  base->pGetErrorList()->strAdd(new TVelorNmsError("Invalid value", IntToStr(kSimErrorBadValue)));
  return table;
}

std::unique_ptr<TSimValueTable> TSimValueTable::pLoad(const String& value_file, const String& definition_file,
                                                      String& error) {
  // Checks run in order: the definition file exists, the definitions load, the value file parses
  // as XML, a value list is found and at least one value was read. The first failure sets error
  // and returns null.
  if (!FileExists(definition_file)) {
    error = "definition file '" + definition_file + "' not found";
    return nullptr;
  }
  TVelorNmsBase base;
  if (!base.bLoadFromFile(definition_file)) {
    error = "definition file '" + definition_file + "' does not load";
    return nullptr;
  }
  TXMLFile xml;
  try {
    xml.LoadFromFile(value_file);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  TNmsValueList values;
  values.bUniqueNames = false;
  String bad_value;
  // kValueFileBadValue names the offending value through bad_value; any other negative result
  // means the file has no value list.
  const int elements = i32ReadValueFile(xml, base.pGetValueList(), values, {}, &bad_value);
  if (elements == kValueFileBadValue) {
    error = "value file '" + value_file + "': " + bad_value;
    return nullptr;
  }
  if (elements < 0) {
    error = "value file '" + value_file + "' holds no NMS_VALUE_LIST";
    return nullptr;
  }
  if (values.u32GetCount() == 0) {
    error = "no value of '" + value_file + "' has a definition in '" + definition_file + "'";
    return nullptr;
  }
  auto table = std::make_unique<TSimValueTable>();
  for (Uint32 i = 0; i < values.u32GetCount(); ++i) {
    const TNmsValue* value = values.pGetData(i);
    // Elements the file carried are used only when bArrayItemsKnown says so; otherwise EntryOf
    // fills them by the count rule.
    const std::vector<TValueString> items = value->GetArrayItems();
    table->vSet(value->u16GetNmsId(),
                EntryOf(*value, value->vstrGetValue(), value->bArrayItemsKnown() ? &items : nullptr));
  }
  return table;
}

std::unique_ptr<TSimValueTable> TSimValueTable::pFromOptions(const TSimOptions& options, String& error) {
  // The literal "builtin" selects the built-in table and any other name is a value file. Only the
  // built-in path can write its definitions.
  if (options.strValueFile != "builtin") return pLoad(options.strValueFile, options.strDefinitionFile, error);
  TVelorNmsBase definitions;
  auto table = pBuiltIn(&definitions);
  if (!options.strWriteDefinitions.empty() && !definitions.bSaveToFile(options.strWriteDefinitions)) {
    error = "cannot write the definitions to '" + options.strWriteDefinitions + "'";
    return nullptr;
  }
  return table;
}

void TSimValueTable::vSet(Uint16 u16_id, TEntry entry) {
  std::lock_guard lock(_mutex);
  // A replaced id keeps its place in _order, so the id list and the send-all order stay those of
  // first addition.
  if (_entries.find(u16_id) == _entries.end()) _order.push_back(u16_id);
  _entries[u16_id] = std::move(entry);
}

std::size_t TSimValueTable::uGetCount() const {
  std::lock_guard lock(_mutex);
  return _entries.size();
}

bool TSimValueTable::bHas(Uint16 u16_id) const {
  std::lock_guard lock(_mutex);
  return _entries.count(u16_id) != 0;
}

// Read-outs lock like bHandle. An absent id gives an empty value, zero resets or no elements
// rather than failing.
TValueString TSimValueTable::vstrGetValue(Uint16 u16_id) const {
  std::lock_guard lock(_mutex);
  const auto it = _entries.find(u16_id);
  return it == _entries.end() ? TValueString() : it->second.vstrValue;
}

Uint32 TSimValueTable::u32GetResets(Uint16 u16_id) const {
  std::lock_guard lock(_mutex);
  const auto it = _entries.find(u16_id);
  return it == _entries.end() ? 0 : it->second.u32Resets;
}

std::vector<TValueString> TSimValueTable::vGetItems(Uint16 u16_id) const {
  std::lock_guard lock(_mutex);
  const auto it = _entries.find(u16_id);
  return it == _entries.end() ? std::vector<TValueString>() : it->second.Items;
}

bool TSimValueTable::bHandle(const TSimRequest& request, TSimReply& reply) {
  std::lock_guard lock(_mutex);
  const Uint16 u16_id = request.u16NmsId;
  // The id-list range is tested before the table, so a GETVAL of 3..50 always lists ids even when
  // the table has an entry with that id; a SETVAL there falls through.
  if (request.u8Command == kNmsGetval && u16_id >= kIdListFirst && u16_id <= kIdListLast) {
    reply = IdList(u16_id);
    return true;
  }
  if (u16_id == kSendAllValues && request.u8Command == kNmsSetval) {
    // Only the single byte 0x01 starts the burst; any other value, a longer one included, is
    // answered with kSimErrorBadValue.
    if (request.vstrValue != TValueString(static_cast<Uint8>(0x01))) {
      reply = TSimReply::Error(kSimErrorBadValue);
      return true;
    }
    reply = TSimReply::Value(request.vstrValue);
    // Values follow in first-addition order. Unreadable entries are skipped and arrays send their
    // count. A GETVAL of the send-all id is not handled here.
    for (Uint16 id : _order) {
      const TEntry& entry = _entries.at(id);
      if (entry.bReadable)
        reply.vUnsolicited.emplace_back(id, entry.bArray ? vstrCount(entry.Items.size()) : entry.vstrValue);
    }
    return true;
  }
  const auto it = _entries.find(u16_id);
  // Returning false passes the request to the next handler, and finally to the simulator's
  // unknown-id answer.
  if (it == _entries.end()) return false;
  TEntry& entry = it->second;
  // Any command other than GETVAL is treated as a write, and a write to an array is always an
  // array command, never a plain write.
  if (request.u8Command == kNmsGetval)
    reply = ReadValue(u16_id, entry);
  else if (entry.bArray)
    reply = ArrayCommand(entry, u16_id, request.vstrValue);
  else
    reply = WriteValue(entry, request.vstrValue);
  return true;
}

TSimReply TSimValueTable::IdList(Uint16 u16_list_id) const {
  // Read k of the list holds ids nk .. nk+n-1 (n = 16 for up to 768 values); the read after
  // the last id holds a zero id, which ends the list.
  const std::size_t u_reads = kIdListLast - kIdListFirst + 1;
  // Example: 9 entries give ceil(9/48) = 1, raised to 16, so read 3 holds all nine ids and read 4
  // starts at index 16 and comes out empty. 1000 entries give 21 per read. With at most 126 per
  // read, the 48 reads list up to 6048 ids.
  const std::size_t u_per_read =
      std::min(kMaxIdsPerListRead, std::max(kIdsPerListRead, (_order.size() + u_reads - 1) / u_reads));
  const std::size_t u_first = (u16_list_id - kIdListFirst) * u_per_read;
  TValueString chunk;
  for (std::size_t i = u_first; i < _order.size() && i < u_first + u_per_read; ++i) chunk += TValueString(_order[i]);
  // An empty chunk becomes a single zero id, the end mark a client stops at.
  if (chunk.bIsEmpty()) chunk = TValueString(static_cast<Uint16>(0));
  return TSimReply::Value(chunk);
}

TSimReply TSimValueTable::ReadValue(Uint16, const TEntry& entry) const {
  if (!entry.bReadable) return TSimReply::Error(kSimErrorNotReadable);
  // An array answers its count, the same bytes vstrValue holds.
  return TSimReply::Value(entry.bArray ? vstrCount(entry.Items.size()) : entry.vstrValue);
}

TSimReply TSimValueTable::WriteValue(TEntry& entry, const TValueString& vstr_value) {
  if (!entry.bWritable) return TSimReply::Error(kSimErrorNotWritable);
  // Example: a UINT16 entry has size 2, so a 1-byte or 3-byte write is refused and the value stays
  // unchanged. Size 0 accepts any length.
  if (entry.u32Size != 0 && vstr_value.u32GetLength() != entry.u32Size) return TSimReply::Error(kSimErrorBadValue);
  entry.vstrValue = vstr_value;
  return TSimReply::Value(vstr_value);
}

TSimReply TSimValueTable::ArrayCommand(TEntry& entry, Uint16, const TValueString& vstr_value) {
  // The first byte of the written value is the command; an empty value has no command byte and is
  // refused.
  const Uint8* p_command = vstr_value.pu8GetByte(1);
  if (!p_command) return TSimReply::Error(kSimErrorBadValue);
  switch (*p_command) {
    case 0x03: {  // read element
      if (!entry.bReadable) return TSimReply::Error(kSimErrorNotReadable);
      // The request is exactly the command byte and the two index bytes, three in all. The answer
      // repeats the index bytes before the element.
      if (vstr_value.u32GetLength() != 3) return TSimReply::Error(kSimErrorBadValue);
      const std::size_t u_index = vstr_value.vstrCopy(2, 2).u32GetValue();
      if (u_index >= entry.Items.size()) return TSimReply::Error(kSimErrorBadValue);
      TValueString answer = vstr_value.vstrCopy(2, 2);
      answer += entry.Items[u_index];
      return TSimReply::Value(answer);
    }
    case 0x02: {  // store element
      if (!entry.bWritable) return TSimReply::Error(kSimErrorNotWritable);
      // Storing past 65535 elements would make the 2-byte count wrap, so the store is refused at
      // the cap.
      if (entry.Items.size() >= kMaxArrayItems) return TSimReply::Error(kSimErrorBadValue);
      // The element is every byte after the command byte, and it is always appended, never placed
      // at an index.
      const TValueString item = vstr_value.vstrCopy(2, vstr_value.u32GetLength());
      entry.Items.push_back(item);
      entry.vstrValue = vstrCount(entry.Items.size());
      TValueString answer = entry.vstrValue;
      answer += item;
      return TSimReply::Value(answer);
    }
    case 0x06:  // reset: the array is emptied, as devices do
      // Reset needs write access only; u32Resets lets a test see how often a client emptied the
      // array.
      if (!entry.bWritable) return TSimReply::Error(kSimErrorNotWritable);
      entry.Items.clear();
      entry.vstrValue = vstrCount(0);
      ++entry.u32Resets;
      return TSimReply::Value(vstr_value);
    default:
      return TSimReply::Error(kSimErrorBadValue);
  }
}
