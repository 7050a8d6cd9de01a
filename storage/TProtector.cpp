/*
 * Writes and reads the protected container. The payload is an optional file id line plus the text,
 * optionally deflated. Each payload byte is stored as a pair: a random byte, then the payload byte
 * mixed with that random byte and the cycling key. The pairs follow a header of little-endian
 * 32-bit fields and precede a big-endian CRC over everything in front of it. SaveToFile builds
 * this layout in memory and writes it in one go; LoadFromFile reads within a size bound and hands
 * the bytes to LoadFromBytes. Load failures are kept as the last error plus a cleared valid flag
 * rather than thrown.
 */
#include "storage/TProtector.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <system_error>

#include "base/VelorBase.h"
#include "storage/TCompressor.h"
#include "storage/TStreamString.h"

namespace {

// Little-endian: the byte at offset gets the lowest 8 bits.
void vPutU32(String& bytes, std::size_t offset, Uint32 value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

Uint32 u32GetU32(const String& bytes, std::size_t offset) {
  Uint32 value = 0;
  // Reads the four bytes from the highest offset down, the inverse of vPutU32; bytes 01 00 00 00
  // give 1.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<Uint8>(bytes[offset + static_cast<std::size_t>(i)]);
  return value;
}

// Fills `count` bytes at `out` with random bytes. The random bytes only have to be
// unpredictable (loading ignores their values); the generator is seeded once.
void vFillRandom(char* out, std::size_t count) {
  // The generator is shared by all callers, so the mutex stops concurrent saves from drawing from
  // it at the same time.
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::size_t i = 0;
  while (i < count) {
    Uint32 r = generator();
    // Each 32-bit draw fills up to four bytes, lowest bits first.
    for (int k = 0; k < 4 && i < count; ++k, ++i, r >>= 8) out[i] = static_cast<char>(r & 0xFF);
  }
}

String strExceptionText(const String& what, const String& function) {
  return "Exception Error => " + what + " => [TProtector::" + function + "]";
}

}  // namespace

String TProtectorHeader::strToBytes() const {
  String bytes(kSize, '\0');
  vPutU32(bytes, 0, u32Magic);
  vPutU32(bytes, 4, u32Version);
  vPutU32(bytes, 8, u32DataLength);
  vPutU32(bytes, 12, u32Compressed);
  vPutU32(bytes, 16, u32FileIDLength);
  return bytes;
}

TProtectorHeader TProtectorHeader::FromBytes(const String& bytes) {
  TProtectorHeader header;
  header.u32Magic = u32GetU32(bytes, 0);
  header.u32Version = u32GetU32(bytes, 4);
  header.u32DataLength = u32GetU32(bytes, 8);
  header.u32Compressed = u32GetU32(bytes, 12);
  header.u32FileIDLength = u32GetU32(bytes, 16);
  return header;
}

Uint16 TProtector::u16CalcContainerCrc(const char* data, std::size_t length) {
  // CalcCrc16 takes a 32-bit length; the container never holds more than that.
  return CalcCrc16(data, static_cast<unsigned int>(length), 0x1234, true, true, 0xEEEE);
}

void TProtector::Clear() {
  // Resets header, data, valid flag and last error, but not the key, the file id or the mode flags
  // set by the caller.
  _header = TProtectorHeader{};
  _str_data.clear();
  _b_valid_key_file = false;
  _str_last_error.clear();
}

void TProtector::SaveToFile(const String& fileName, const String& text) {
  Clear();
  if (text.size() > kMaxPayloadBytes)
    throw Exception(strExceptionText("Text too large for a protected file", "SaveToFile"));
  // The file id line is part of the payload, so it is compressed and encoded together with the
  // text.
  String payload = _b_use_file_id ? _str_file_id + "\r\n" + text : text;
  if (_b_compress_data) {
    TCompressor compressor;
    String compressed = compressor.Compress(payload);
    if (compressed.empty())
      throw Exception(strExceptionText(
          "Compression failed (" + TCompressor::strGetResultText(compressor.i32GetResultCode()) + "), nothing written",
          "SaveToFile"));
    payload = std::move(compressed);
  }
  const std::size_t n = payload.size();
  if (n > 0 && _str_key.empty())
    throw Exception(strExceptionText("A protected file cannot be saved with an empty key", "SaveToFile"));
  // Checked again after adding the id line and compressing, since either can lengthen the payload.
  if (n > kMaxPayloadBytes) throw Exception(strExceptionText("Text too large for a protected file", "SaveToFile"));

  _header.u32Magic = TProtectorHeader::kMagic;
  _header.u32Version = TProtectorHeader::kVersion;
  _header.u32DataLength = static_cast<Uint32>(n);
  _header.u32Compressed = _b_compress_data ? 1 : 0;
  _header.u32FileIDLength = static_cast<Uint32>(_str_file_id.size());

  String buffer = _header.strToBytes();
  // Layout: the header, then two bytes per payload byte, then two CRC bytes.
  buffer.resize(TProtectorHeader::kSize + 2 * n + 2);
  char* pairs = buffer.data() + TProtectorHeader::kSize;
  String random(n, '\0');
  vFillRandom(random.data(), n);
  const std::size_t key_length = _str_key.size();
  for (std::size_t i = 0, k = 0; i < n; ++i) {
    const char r = random[i];
    pairs[2 * i] = r;
    pairs[2 * i + 1] = static_cast<char>(payload[i] ^ _str_key[k] ^ r);
    // The key cycles: with a 3-byte key, payload byte 4 uses key byte 1.
    if (++k == key_length) k = 0;
  }
  const std::size_t crc_offset = TProtectorHeader::kSize + 2 * n;
  const Uint16 crc = u16CalcContainerCrc(buffer.data(), crc_offset);
  // The CRC is stored high byte first, unlike the header fields.
  buffer[crc_offset] = static_cast<char>(crc >> 8);
  buffer[crc_offset + 1] = static_cast<char>(crc & 0xFF);
  WriteFileBytes(fileName, buffer);
}

bool TProtector::bFail(const String& reason) {
  _str_last_error = reason;
  _b_valid_key_file = false;
  return false;
}

void TProtector::LoadFromFile(const String& fileName) {
  Clear();
  String bytes;
  try {
    // A file that could hold more than the largest payload is refused: a regular one before
    // it is read, any other kind (a pipe, /dev/stdin) once more than that has come.
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    // A size that cannot be queried does not refuse the file by itself; the bounded read then
    // decides.
    if ((!ec && size > kMaxFileBytes) || !bReadFileBytesUpTo(fileName, kMaxFileBytes, bytes)) {
      bFail("File too large!");
      return;
    }
  } catch (const std::exception& e) {
    bFail(e.what());
    return;
  }
  LoadFromBytes(bytes);
}

void TProtector::LoadFromBytes(const String& bytes) {
  Clear();
  try {
    if (bytes.size() > kMaxFileBytes) {
      bFail("File too large!");
      return;
    }
    if (bytes.size() <= 50) {
      bFail("Invalid file size!");
      return;
    }
    _header = TProtectorHeader::FromBytes(bytes);
    const std::size_t n = _header.u32DataLength;
    // The length must match the header exactly: n payload bytes take 2n + 50 bytes in all, so n =
    // 10 needs 70. The 64-bit product keeps 2n from wrapping.
    if (bytes.size() != 2 * static_cast<std::uint64_t>(n) + 50) {
      bFail("Invalid file size!");
      return;
    }
    const std::size_t crc_offset = bytes.size() - 2;
    const Uint16 stored =
        static_cast<Uint16>((static_cast<Uint8>(bytes[crc_offset]) << 8) | static_cast<Uint8>(bytes[crc_offset + 1]));
    // The CRC is checked before the key, so a damaged file reports "Invalid CRC!" even when no key
    // is set.
    if (stored != u16CalcContainerCrc(bytes.data(), crc_offset)) {
      bFail("Invalid CRC!");
      return;
    }
    // The key stream cannot be built from an empty key; such a file cannot be read.
    if (_str_key.empty()) {
      bFail("Empty key!");
      return;
    }
    String data(n, '\0');
    const char* pairs = bytes.data() + TProtectorHeader::kSize;
    const std::size_t key_length = _str_key.size();
    for (std::size_t i = 0, k = 0; i < n; ++i) {
      // Undoes the save: the random byte and the key byte cancel out of the second byte of each
      // pair.
      data[i] = static_cast<char>(pairs[2 * i + 1] ^ pairs[2 * i] ^ _str_key[k]);
      if (++k == key_length) k = 0;
    }
    if (_header.u32Compressed == 1) {
      TStreamString stream(std::move(data));
      TCompressor compressor;
      // An oversized inflate is reported as its own error, checked before the general one. An
      // empty inflated result is refused as well.
      compressor.vSetOutputLimit(kMaxPayloadBytes);
      compressor.Decompress(stream);
      if (compressor.bGetOutputLimitHit()) {
        bFail("Payload too large!");
        return;
      }
      if (compressor.i32GetResultCode() != 0 || stream.u32GetSize() == 0) {
        bFail("Invalid compression data!");
        return;
      }
      data = stream.strGetString();
    }
    if (_b_use_file_id) {
      if (_b_passive_file_id) {
        // Passive mode takes the id from the file. With a header length of 4, "ABCD\r\ntext" gives
        // the id ABCD and the data text. The two bytes after the id are dropped without being
        // checked.
        const std::size_t length = _header.u32FileIDLength;
        // The identification and its line break must be there; a shorter payload was not
        // written with an identification of that length.
        if (data.size() < length + 2) {
          bFail("Invalid file id!");
          return;
        }
        _str_file_id = data.substr(0, length);
        data.erase(0, length + 2);
      } else {
        // Active mode compares against the caller's id and strips it and the line break either
        // way. On a mismatch the rest is still kept as data, but the load is marked invalid.
        const std::size_t length = _str_file_id.size();
        const bool equal = data.compare(0, length, _str_file_id) == 0;
        data.erase(0, std::min(data.size(), length + 2));
        if (!equal) {
          _str_data = std::move(data);
          bFail("Invalid file id!");
          return;
        }
      }
    }
    _str_data = std::move(data);
    _b_valid_key_file = true;
  } catch (const std::exception& e) {
    // Any exception while decoding leaves no data and records its text as the last error.
    _str_data.clear();
    bFail(e.what());
  } catch (...) {
    _str_data.clear();
    bFail("Unknown error!");
  }
}
