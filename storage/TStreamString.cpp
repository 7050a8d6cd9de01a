/*
 * Implements the buffer's checked byte read and its whole-content load from and save to files.
 */
#include "storage/TStreamString.h"

#include "base/VelorBase.h"

Uint8 TStreamString::u8GetByte(Uint32 position) const {
  // Positions are 0-based, so one equal to the size is already past the end.
  if (position >= _bytes.size())
    throw Exception("Exception Error => Position " + IntToStr(position) + " is past the end (size " +
                    IntToStr(static_cast<long long>(_bytes.size())) + ") => [TStreamString::u8GetByte]");
  return static_cast<Uint8>(_bytes[position]);
}

void TStreamString::vLoadFromFile(const String& fileName) { _bytes = ReadFileBytes(fileName); }

void TStreamString::vSaveToFile(const String& fileName) const { WriteFileBytes(fileName, _bytes); }
