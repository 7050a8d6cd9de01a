#pragma once
// A growable byte buffer: bytes are appended at the end and read by 0-based position.
#include <utility>

#include "base/VelorTypes.h"

class TStreamString {
public:
  TStreamString() = default;
  explicit TStreamString(String bytes) : _bytes(std::move(bytes)) {}

  void vAppend(const char* data, std::size_t length) { _bytes.append(data, length); }
  void vAppend(const String& bytes) { _bytes += bytes; }
  void vAppendByte(Uint8 byte) { _bytes += static_cast<char>(byte); }
  /// The byte at the 0-based `position`; raises Exception when it is past the end.
  Uint8 u8GetByte(Uint32 position) const;
  /// The whole content as one byte string.
  const String& strGetString() const { return _bytes; }
  Uint32 u32GetSize() const { return static_cast<Uint32>(_bytes.size()); }
  void vClear() { _bytes.clear(); }
  /// Replaces the content with `bytes`.
  void vSetString(const String& bytes) { _bytes = bytes; }
  void vSetString(String&& bytes) { _bytes = std::move(bytes); }

  /// Replaces the content with the file's bytes; raises EFileError (content unchanged).
  void vLoadFromFile(const String& fileName);
  /// Writes the content as raw bytes, replacing the file; raises EFileError.
  void vSaveToFile(const String& fileName) const;

private:
  String _bytes;
};
