#pragma once
// The protected container: one byte string stored in a file that is checksummed, optionally
// zlib-compressed and scrambled with a caller-supplied key.
//
// File layout (integers little-endian), N being the length of the stored payload:
//   0   4  705            4   4  256           8   4  N
//   12  4  1 when the payload is compressed, else 0
//   16  4  length of FileID at save time     20  28 zero
//   48  2N for each payload byte P[i]: a random byte R[i], then P[i] ^ K[i] ^ R[i]
//   48+2N 2 container CRC of everything before it, high byte first
// K is Key repeated end to end. The file is exactly 2N + 50 bytes. The payload is the text,
// prefixed by FileID + "\r\n" when UseFileID is set, then compressed when CompressData is.
#include <array>

#include "base/TComponent.h"
#include "base/VelorTypes.h"

/// The 48-byte header of a container file.
struct TProtectorHeader {
  static constexpr Uint32 kMagic = 705;
  static constexpr Uint32 kVersion = 256;
  static constexpr std::size_t kSize = 48;

  Uint32 u32Magic = 0;
  Uint32 u32Version = 0;
  Uint32 u32DataLength = 0;
  Uint32 u32Compressed = 0;
  Uint32 u32FileIDLength = 0;

  /// The 48 bytes as stored (reserved bytes zero).
  String strToBytes() const;
  /// Reads the fields from the first 48 bytes of `bytes` (which must hold at least 48).
  static TProtectorHeader FromBytes(const String& bytes);
};

class TProtector : public TComponent {
public:
  /// The largest payload a container holds, stored and inflated alike: far above a real
  /// definition file (about 1 MB), and small enough that a hostile file cannot make a load
  /// take memory without bound. A file that could hold more is refused before it is read.
  static constexpr std::size_t kMaxPayloadBytes = std::size_t{16} << 20;

  explicit TProtector(TComponent* owner = nullptr) : TComponent(owner) {}

  /// Writes `text` into a new container file. Afterwards Data is empty and ValidKeyFile
  /// false. Raises EFileError when the file cannot be written, and Exception when a
  /// non-empty payload is to be saved with an empty Key, when compression fails, or when
  /// the text or payload is larger than kMaxPayloadBytes (nothing is written then: a file
  /// that cannot be loaded back is never produced).
  void SaveToFile(const String& fileName, const String& text);
  /// Reads a container file. Never raises: on success Data holds the text and ValidKeyFile
  /// is true; on any failure ValidKeyFile is false, Data is empty (except after an
  /// identification mismatch, where it holds the payload without the identification), and
  /// strGetLastError() tells why.
  void LoadFromFile(const String& fileName);
  /// As LoadFromFile, for the bytes of a file already read (a stream that cannot be read
  /// twice): a file that may hold a container or something else is read once.
  void LoadFromBytes(const String& bytes);
  /// The largest file that can hold a container: every payload byte is stored as two,
  /// behind the header and before the CRC.
  static constexpr std::size_t kMaxFileBytes = 2 * kMaxPayloadBytes + 50;
  /// Zeroes the header, empties Data and sets ValidKeyFile false.
  void Clear();

  /// Container CRC: CRC-16, polynomial 0x1021, init 0x1234, input and output reflected,
  /// final XOR 0xEEEE (0xDB5C over "123456789", 0xC2A6 over nothing).
  static Uint16 u16CalcContainerCrc(const char* data, std::size_t length);

  void vSetKey(const String& key) { _str_key = key; }
  const String& strGetKey() const { return _str_key; }
  void vSetFileID(const String& fileID) { _str_file_id = fileID; }
  const String& strGetFileID() const { return _str_file_id; }
  const String& strGetData() const { return _str_data; }
  bool bGetValidKeyFile() const { return _b_valid_key_file; }
  void vSetUseFileID(bool use) { _b_use_file_id = use; }
  bool bGetUseFileID() const { return _b_use_file_id; }
  void vSetPassiveFileID(bool passive) { _b_passive_file_id = passive; }
  bool bGetPassiveFileID() const { return _b_passive_file_id; }
  void vSetCompressData(bool compress) { _b_compress_data = compress; }
  bool bGetCompressData() const { return _b_compress_data; }
  /// Header of the last file read or written (zero after Clear).
  const TProtectorHeader& GetHeader() const { return _header; }
  /// Why the last LoadFromFile failed: "Invalid file size!", "File too large!", "Invalid
  /// CRC!", "Empty key!", "Invalid compression data!", "Payload too large!", "Invalid file
  /// id!" or the file system's error text;
  /// empty after a successful load, a save or Clear.
  const String& strGetLastError() const { return _str_last_error; }

private:
  bool bFail(const String& reason);

  String _str_key;
  String _str_file_id;
  String _str_data;
  String _str_last_error;
  bool _b_valid_key_file = false;
  bool _b_use_file_id = false;
  bool _b_passive_file_id = false;
  bool _b_compress_data = false;
  TProtectorHeader _header;
};
