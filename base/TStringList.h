#pragma once
// An ordered list of byte strings (NUL allowed), the library's log and line container.
// It locks nothing: a list shared between threads is guarded by its owner.
#include <vector>

#include "base/VelorTypes.h"

class TStringList {
public:
  void Add(const String& line) { _lines.push_back(line); }
  void Insert(std::size_t index, const String& line);
  /// Removes the line at `index` (0 is the oldest); out of range does nothing.
  void Delete(std::size_t index);
  void Clear() { _lines.clear(); }
  std::size_t Count() const { return _lines.size(); }
  const String& operator[](std::size_t index) const { return _lines.at(index); }
  String& operator[](std::size_t index) { return _lines.at(index); }
  const std::vector<String>& Lines() const { return _lines; }

  /// Every line followed by CR LF.
  String GetText() const;
  /// Replaces the lines with those of `text`; lines end at CR, LF or CR LF.
  void SetText(const String& text);
  /// Writes every line followed by CR LF, replacing the file. Raises EFileError.
  void SaveToFile(const String& fileName) const;
  /// Reads the file's lines (CR, LF or CR LF). Raises EFileError.
  void LoadFromFile(const String& fileName);

private:
  std::vector<String> _lines;
};
