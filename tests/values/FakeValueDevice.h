#pragma once
// A device stand-in for the value list tests: a table of values and arrays answered the way
// an NMS device answers them (ACK then VALUE or ERROR), the id list through 0.3 .., the
// "send all values" request, and the array commands. Used as the script of a FakeNmsLink;
// every member is guarded, the script runs on the thread that sends the request.
#include <map>
#include <mutex>
#include <vector>

#include "support/NmsAnswerPackets.h"

class FakeValueDevice {
public:
  /// The answer packets for one request packet (header and payload).
  std::vector<String> Answer(const String& request) {
    std::lock_guard lock(mutex);
    if (request.size() < 11) return {};
    const Uint8 command = static_cast<Uint8>(request[8]);
    if (silent) return {};
    if (command == 0x3A) {
      const Uint16 id = Id(request, 9);
      if (silentReads.count(id)) return {};
      if (id >= 3 && id <= 50) {
        const std::size_t chunk = id - 3;
        return {nms_answers::Ack(0x3A),
                nms_answers::Value(id, chunk < idChunks.size() ? idChunks[chunk] : String(2, '\0'))};
      }
      if (arrays.count(id)) return {nms_answers::Ack(0x3A), nms_answers::Value(id, Count(arrays[id].size()))};
      if (values.count(id)) return {nms_answers::Ack(0x3A), nms_answers::Value(id, values[id])};
      return {nms_answers::Ack(0x3A), nms_answers::Error(0x3A, 2)};
    }
    if (command != 0x45 || request.size() < 12) return {};
    const Uint16 id = Id(request, 10);
    const String data = request.substr(12);
    if (id == 0x1C13 && data == String(1, '\x01')) {
      std::vector<String> answers = {nms_answers::Ack(0x45), nms_answers::Value(id, data)};
      for (const auto& [vid, value] : values)
        if (!silentReads.count(vid)) answers.push_back(nms_answers::Value(vid, value));
      for (const auto& [aid, items] : arrays) answers.push_back(nms_answers::Value(aid, Count(items.size())));
      return answers;
    }
    if (refuse.count(id)) return {nms_answers::Ack(0x45), nms_answers::Error(0x45, refuse[id])};
    if (arrays.count(id) && !data.empty()) {
      auto& items = arrays[id];
      const Uint8 op = static_cast<Uint8>(data[0]);
      if (op == 0x06) {
        // A reset empties the array, as devices do.
        ++resets[id];
        items.clear();
        return {nms_answers::Ack(0x45), nms_answers::Value(id, data)};
      }
      if (op == 0x03 && data.size() == 3) {
        const std::size_t index = Id(data, 1);
        if (silentItems.count(id) && index >= silentItems[id]) return {};
        if (index >= items.size()) return {nms_answers::Ack(0x45), nms_answers::Error(0x45, 3)};
        return {nms_answers::Ack(0x45), nms_answers::Value(id, data.substr(1, 2) + items[index])};
      }
      if (op == 0x02) {
        if (refuseItem.count(id) && items.size() == refuseItem[id])
          return {nms_answers::Ack(0x45), nms_answers::Error(0x45, 5)};
        String item = data.substr(1);
        if (itemTwist.count(id) && items.size() == 1) item = itemTwist[id];
        items.push_back(item);
        return {nms_answers::Ack(0x45), nms_answers::Value(id, Count(items.size()) + item)};
      }
    }
    if (twist.count(id)) return {nms_answers::Ack(0x45), nms_answers::Value(id, twist[id])};
    if (mute.count(id)) return {};
    values[id] = data;
    return {nms_answers::Ack(0x45), nms_answers::Value(id, data)};
  }

  static String Count(std::size_t n) { return String{static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)}; }
  static Uint16 Id(const String& bytes, std::size_t at) {
    return static_cast<Uint16>(static_cast<Uint8>(bytes[at]) << 8 | static_cast<Uint8>(bytes[at + 1]));
  }
  /// The id list as chunks of up to eight ids, followed by the end of the list.
  void vSetIds(const std::vector<Uint16>& ids) {
    std::lock_guard lock(mutex);
    idChunks.clear();
    for (std::size_t i = 0; i < ids.size(); i += 8) {
      String chunk;
      for (std::size_t k = i; k < ids.size() && k < i + 8; ++k) chunk += Count(ids[k]);
      idChunks.push_back(chunk);
    }
  }

  std::mutex mutex;
  bool silent = false;
  std::vector<String> idChunks;
  std::map<Uint16, String> values;
  std::map<Uint16, std::vector<String>> arrays;
  std::map<Uint16, Uint16> refuse;           // write answered with this error code
  std::map<Uint16, String> twist;            // write answered with these bytes instead
  std::map<Uint16, bool> mute;               // write not answered at all
  std::map<Uint16, String> itemTwist;        // the second element written is stored as this
  std::map<Uint16, std::size_t> refuseItem;  // the element written at this index refused (ERROR 5)
  std::map<Uint16, int> resets;
  std::map<Uint16, bool> silentReads;         // reads not answered at all (nor sent with all values)
  std::map<Uint16, std::size_t> silentItems;  // element reads from this index on not answered
};
