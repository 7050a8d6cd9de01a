#pragma once
// The device's own configuration values, for the value list side of a client: a table of
// NMS values that the simulator answers reads and writes of, its id list, the request to
// send every value, and the array commands.
//
//   0.3 .. 0.50     the table's ids, 16 per id (2 bytes each, high byte first); the read
//                   after the last id answers two zero bytes, which ends the list
//   1.3091 = 0x01   answered with 0x01, then one VALUE per readable value sent unprompted
//   array + 0x03 i  the element at index i behind the two index bytes
//   array + 0x02 e  stores element e (appended) and answers it behind the 2-byte new count
//   array + 0x06    empties the array, answered with 0x06 (as devices do: a client that
//                   sends it while reading destroys the array, and a test sees it)
//   other ids       reads give the value (an array its 2-byte count); writes store it when
//                   the value is writable and of its type's size, echoing it
//
// Refusals are ERROR answers: kSimErrorNotReadable, kSimErrorNotWritable,
// kSimErrorBadValue. Ids the table does not have are left to the simulator, which answers
// kSimErrorUnknownId.
//
// bHandle runs on the simulator's serve thread; the read-outs may be called from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/TValueString.h"
#include "sim/TSimOptions.h"
#include "sim/TSimValueHandler.h"

class TVelorNmsBase;

class TSimValueTable : public TSimValueHandler {
public:
  /// Ids per id-list read while 0.3 .. 0.50 hold them all that way (48 x 16 = 768); a
  /// larger table lists as many more per read as it needs, up to what a value carries.
  static constexpr std::size_t kIdsPerListRead = 16;
  static constexpr std::size_t kMaxIdsPerListRead = 126;
  static constexpr Uint16 kIdListFirst = 3;
  static constexpr Uint16 kIdListLast = 50;
  static constexpr Uint16 kSendAllValues = 0x1C13;  // 1.3091
  /// An array holds at most this many elements (its count travels in 16 bits).
  static constexpr std::size_t kMaxArrayItems = 65535;

  /// One value of the table.
  struct TEntry {
    TValueString vstrValue;
    /// 0: any length; else the length a write must have (1, 2 or 4 for the integer types).
    Uint32 u32Size = 0;
    bool bReadable = true;
    bool bWritable = true;
    bool bArray = false;
    std::vector<TValueString> Items;
    /// How many 0x06 commands emptied the array.
    Uint32 u32Resets = 0;
  };

  TSimValueTable() = default;

  /// The built-in table, a small modem configuration; `definitions` (may be null) receives
  /// the matching definitions (ids, descriptions, types, access and error texts).
  static std::unique_ptr<TSimValueTable> pBuiltIn(TVelorNmsBase* definitions = nullptr);
  /// A table of the values of a value file, with types and access from a definition file
  /// (plain or protected). An array value takes the elements the file carries; without
  /// them it gets as many elements as its count says, element k being the two bytes of k. Returns null with `error` set
  /// when a file cannot be read, the definitions do not load, or no value of the file has a definition.
  static std::unique_ptr<TSimValueTable> pLoad(const String& value_file, const String& definition_file, String& error);

  /// The table the options ask for (--values, --definitions, --write-definitions). Returns
  /// null with `error` set when it cannot be made or its definitions cannot be written.
  static std::unique_ptr<TSimValueTable> pFromOptions(const TSimOptions& options, String& error);

  /// Adds (or replaces) a value; the id list keeps the order of first addition.
  void vSet(Uint16 u16_id, TEntry entry);

  bool bHandle(const TSimRequest& request, TSimReply& reply) override;

  // Read-outs.
  std::size_t uGetCount() const;
  bool bHas(Uint16 u16_id) const;
  TValueString vstrGetValue(Uint16 u16_id) const;
  std::vector<TValueString> vGetItems(Uint16 u16_id) const;
  /// How many times the array was emptied by 0x06.
  Uint32 u32GetResets(Uint16 u16_id) const;

private:
  TSimReply ReadValue(Uint16 u16_id, const TEntry& entry) const;
  TSimReply WriteValue(TEntry& entry, const TValueString& vstr_value);
  TSimReply ArrayCommand(TEntry& entry, Uint16 u16_id, const TValueString& vstr_value);
  TSimReply IdList(Uint16 u16_list_id) const;

  mutable std::mutex _mutex;
  std::map<Uint16, TEntry> _entries;
  std::vector<Uint16> _order;
};
