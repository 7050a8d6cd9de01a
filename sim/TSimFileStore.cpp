/*
 * Holds the one file transfer in progress: what the client announced (name, size, CRC, block size)
 * and the blocks received, by block number. Writing the name drops everything held, and the other
 * announcements set a flag with their value. Blocks go into a map that the missing-block list and
 * the finalising step walk in order. Writing the finalising value checks the announced values
 * against the blocks, writes the file under the store folder, and hands the verdict to the sink
 * when one is set; bHandle sends reads and writes of the transfer's NMS ids to Read and Write.
 */
#include "sim/TSimFileStore.h"

#include <filesystem>

#include "base/VelorBase.h"
#include "nms/packets/NmsCommands.h"

namespace {

TValueString U32Bytes(Uint32 u32_value) { return TValueString(Uint32ToV32(u32_value)); }

// A verdict names at most this many missing blocks; the count says how many there are.
constexpr std::size_t kMaxNamedMissing = 10;

// Refuses an empty name, ".", any '/', any ".." anywhere (so "a..b" too) and a NUL byte, so the
// name can only be joined to the store folder as one path component.
bool bNameIsSafe(const String& str_name) {
  if (str_name.empty() || str_name == ".") return false;
  if (str_name.find('/') != String::npos || str_name.find("..") != String::npos) return false;
  return str_name.find('\0') == String::npos;
}

}  // namespace

// Keeps printable ASCII as it is and hex-escapes every other byte and the backslash too: "a\nb"
// becomes 'a', HexEscape("\n"), 'b'.
String SimPrintableName(const String& str_name) {
  String out;
  for (char c : str_name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\')
      out += c;
    else
      out += HexEscape(String(1, c));
  }
  return out;
}

TSimFileStore::TSimFileStore(String str_store_dir, Uint32 u32_max_block_size)
    : _str_store_dir(std::move(str_store_dir)), _u32_max_block_size(u32_max_block_size) {}

void TSimFileStore::vReset() {
  _b_name_set = _b_block_size_set = _b_size_set = _b_crc_set = false;
  _str_name.clear();
  _u16_block_size = 0;
  _u32_size = 0;
  _u16_crc = 0;
  _blocks.clear();
}

// Expects a two-byte CRC and a two-byte block number, high byte first, then the data. Fewer than 4
// bytes fails, and exactly 4 gives empty data.
bool TSimFileStore::bSplitBlockValue(const TValueString& vstr_value, Uint16& u16_crc, Uint16& u16_block,
                                     String& str_data) {
  const String& s = vstr_value.strGetString();
  if (s.size() < 4) return false;
  u16_crc = static_cast<Uint16>(static_cast<Uint8>(s[0]) << 8 | static_cast<Uint8>(s[1]));
  u16_block = static_cast<Uint16>(static_cast<Uint8>(s[2]) << 8 | static_cast<Uint8>(s[3]));
  str_data.assign(s, 4, String::npos);
  return true;
}

// The count is the size divided by the block size, rounded up: size 1000, block size 256 gives
// (1000 + 255) / 256 = 4. The sum is widened so a size near the Uint32 limit cannot wrap. A size
// of 0 means 0 blocks even with no block size announced.
bool TSimFileStore::bBlockCount(Uint32& u32_count) const {
  if (!_b_size_set) return false;
  if (_u32_size == 0) {
    u32_count = 0;
    return true;
  }
  if (!_b_block_size_set || _u16_block_size == 0) return false;
  u32_count = static_cast<Uint32>((static_cast<unsigned long long>(_u32_size) + _u16_block_size - 1) / _u16_block_size);
  return true;
}

// Walks the sorted map alongside n, stepping past stored numbers below n. With a count of 4 and
// blocks {0, 2} the result is {1, 3}. Stored numbers at or beyond the count are ignored, and the
// result is empty while the count is unknown.
std::vector<Uint16> TSimFileStore::vGetMissingBlocks() const {
  std::vector<Uint16> missing;
  Uint32 u32_count = 0;
  if (!bBlockCount(u32_count)) return missing;
  if (u32_count > kMaxBlockCount) u32_count = kMaxBlockCount;
  auto it = _blocks.begin();
  for (Uint32 n = 0; n < u32_count; ++n) {
    while (it != _blocks.end() && it->first < n) ++it;
    if (it == _blocks.end() || it->first != n) missing.push_back(static_cast<Uint16>(n));
  }
  return missing;
}

// Returns false for ids this store does not own, so the caller can ask the value handlers. Any
// command other than SETVAL is treated as a read.
bool TSimFileStore::bHandle(const TSimRequest& request, TSimReply& reply) {
  switch (request.u16NmsId) {
    case FT_FILE_NAME:
    case FT_FILE_SIZE:
    case FT_FILE_CRC:
    case FT_FILE_BLOCK:
    case FT_MISSING_BLOCKS:
    case FT_FINALIZE:
    case FT_BLOCK_SIZE:
    case MAX_BLOCK_SIZE:
      break;
    default:
      return false;
  }
  reply = request.u8Command == kNmsSetval ? Write(request.u16NmsId, request.vstrValue) : Read(request.u16NmsId);
  return true;
}

TSimReply TSimFileStore::Read(Uint16 u16_id) const {
  switch (u16_id) {
    case FT_FILE_NAME:
      return TSimReply::Value(_str_name);
    case FT_FILE_SIZE:
      return TSimReply::Value(U32Bytes(_u32_size));
    case FT_FILE_CRC:
      return TSimReply::Value(TValueString(_u16_crc));
    case FT_BLOCK_SIZE:
      return TSimReply::Value(TValueString(_u16_block_size));
    case MAX_BLOCK_SIZE:
      // Answered in two bytes when the value fits, otherwise in four.
      return TSimReply::Value(_u32_max_block_size > 0xFFFF ? U32Bytes(_u32_max_block_size)
                                                           : TValueString(static_cast<Uint16>(_u32_max_block_size)));
    case FT_MISSING_BLOCKS: {
      const std::vector<Uint16> missing = vGetMissingBlocks();
      String list;
      // At most kMaxMissingPerAnswer numbers go out, two bytes each, high byte first. The list is
      // empty both when nothing is missing and when the count is unknown.
      for (std::size_t i = 0; i < missing.size() && i < kMaxMissingPerAnswer; ++i) {
        list += static_cast<char>(missing[i] >> 8);
        list += static_cast<char>(missing[i] & 0xFF);
      }
      return TSimReply::Value(list);
    }
    default:  // the block and the finalising value can only be written
      return TSimReply::Error(kSimErrorNotReadable);
  }
}

TSimReply TSimFileStore::Write(Uint16 u16_id, const TValueString& vstr_value) {
  const Uint32 u32_length = vstr_value.u32GetLength();
  switch (u16_id) {
    case FT_FILE_NAME:
      // A name begins a new file: what was announced or received before is dropped.
      vReset();
      _b_name_set = true;
      _str_name = vstr_value.strGetString();
      return TSimReply::Value(vstr_value);
    case FT_BLOCK_SIZE:
      // A value of the wrong length is refused and leaves the earlier value and its flag as they
      // were.
      if (u32_length != 2) return TSimReply::Error(kSimErrorBadValue);
      _b_block_size_set = true;
      _u16_block_size = vstr_value.u16GetValue();
      return TSimReply::Value(vstr_value);
    case FT_FILE_SIZE:
      if (u32_length != 4) return TSimReply::Error(kSimErrorBadValue);
      _b_size_set = true;
      _u32_size = vstr_value.u32GetValue();
      return TSimReply::Value(vstr_value);
    case FT_FILE_CRC:
      if (u32_length != 2) return TSimReply::Error(kSimErrorBadValue);
      _b_crc_set = true;
      _u16_crc = vstr_value.u16GetValue();
      return TSimReply::Value(vstr_value);
    case FT_FILE_BLOCK:
      return WriteBlock(vstr_value);
    case FT_FINALIZE: {
      // Only the single byte 0x01 finalises the file.
      if (vstr_value != TValueString(static_cast<Uint8>(0x01))) return TSimReply::Error(kSimErrorBadValue);
      const TSimVerdict verdict = Finalize();
      if (_verdict_sink) _verdict_sink(verdict);
      return TSimReply::Value(TValueString(static_cast<Uint8>(verdict.bStored ? 0x01 : 0x00)));
    }
    default:  // the missing-block list and the largest block size can only be read
      return TSimReply::Error(kSimErrorNotWritable);
  }
}

TSimReply TSimFileStore::WriteBlock(const TValueString& vstr_value) {
  Uint16 u16_crc = 0;
  Uint16 u16_block = 0;
  String str_data;
  if (!bSplitBlockValue(vstr_value, u16_crc, u16_block, str_data)) return TSimReply::Error(kSimErrorBadValue);
  // Once the file is announced, a block that cannot belong to it is refused rather than
  // kept: it would only turn up later as a size or CRC mismatch.
  Uint32 u32_count = 0;
  // While the count is still unknown, any block number is accepted. A number received twice keeps
  // the later data.
  if (bBlockCount(u32_count) && u16_block >= u32_count) return TSimReply::Error(kSimErrorBadValue);
  if (_b_block_size_set && str_data.size() > _u16_block_size) return TSimReply::Error(kSimErrorBadValue);
  _blocks[u16_block] = std::move(str_data);
  return TSimReply::Value(vstr_value);
}

// The checks run in order and the first one that fails gives the reason. The size and CRC are only
// checked once every block is present.
TSimVerdict TSimFileStore::Finalize() {
  TSimVerdict v;
  v.strName = _str_name;
  auto reject = [&v](const String& reason) {
    v.bStored = false;
    v.strReason = reason;
    v.strLine = "REJECTED " + SimPrintableName(v.strName) + ": " + reason;
    return v;
  };
  if (!_b_name_set) return reject("no file name announced");
  if (!bNameIsSafe(_str_name)) return reject("file name refused (empty, or holds '/' or '..')");
  if (!_b_size_set) return reject("no file size announced");
  if (!_b_crc_set) return reject("no file CRC announced");
  Uint32 u32_count = 0;
  if (!bBlockCount(u32_count)) return reject("no block size announced");
  // Checked here because vGetMissingBlocks caps the count and would otherwise report a too-large
  // file as complete.
  if (u32_count > kMaxBlockCount) return reject("file needs more than 65536 blocks");

  const std::vector<Uint16> missing = vGetMissingBlocks();
  if (!missing.empty()) {
    String list;
    for (std::size_t i = 0; i < missing.size() && i < kMaxNamedMissing; ++i) {
      if (i) list += ',';
      list += IntToStr(missing[i]);
    }
    if (missing.size() > kMaxNamedMissing) list += ",...";
    return reject(IntToStr(static_cast<long long>(missing.size())) + " of " + IntToStr(u32_count) +
                  " blocks missing (" + list + ")");
  }

  String file;
  file.reserve(_u32_size);
  // No block is missing at this point, so every lookup finds a stored block and inserts nothing.
  for (Uint32 n = 0; n < u32_count; ++n) file += _blocks[static_cast<Uint16>(n)];
  v.u32Size = static_cast<Uint32>(file.size());
  v.u16Crc = NmsCrc16(file.data(), file.size());
  // A last block that is too long or too short, or a wrong block size, shows up here as a byte
  // count that differs from the announced size.
  if (file.size() != _u32_size)
    return reject("received " + IntToStr(static_cast<long long>(file.size())) + " bytes, announced " +
                  IntToStr(_u32_size));
  if (v.u16Crc != _u16_crc)
    return reject("CRC " + IntToHex(v.u16Crc, 4) + " differs from the announced " + IntToHex(_u16_crc, 4));

  std::error_code ec;
  // Any error from absolute() is kept in ec and ignored; the name has passed bNameIsSafe, so it
  // stays inside the store folder.
  const String path = (std::filesystem::absolute(_str_store_dir, ec) / _str_name).lexically_normal().string();
  try {
    WriteFileBytes(path, file);
  } catch (const EFileError& e) {
    return reject(String("cannot write the file: ") + e.what());
  }
  v.bStored = true;
  v.strPath = path;
  v.strLine = "STORED " + SimPrintableName(path) + " " + IntToStr(v.u32Size) + " bytes CRC " + IntToHex(v.u16Crc, 4);
  return v;
}
