/*
 * Implements the line list's editing and its conversion to and from CR LF text, which the file
 * methods reuse.
 */
#include "base/TStringList.h"

#include "base/VelorBase.h"

void TStringList::Insert(std::size_t index, const String& line) {
  // An index past the end appends.
  if (index > _lines.size()) index = _lines.size();
  _lines.insert(_lines.begin() + static_cast<std::ptrdiff_t>(index), line);
}

void TStringList::Delete(std::size_t index) {
  if (index < _lines.size()) _lines.erase(_lines.begin() + static_cast<std::ptrdiff_t>(index));
}

String TStringList::GetText() const {
  String text;
  std::size_t size = 0;
  // Each line adds its bytes plus two for CR LF, so one reservation suffices.
  for (const auto& line : _lines) size += line.size() + 2;
  text.reserve(size);
  for (const auto& line : _lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(const String& text) {
  _lines.clear();
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    _lines.emplace_back(text, start, end - start);
    // CR followed by LF counts as one break, so "a\r\rb" gives a, an empty line, b; a final break
    // adds no empty line.
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

void TStringList::SaveToFile(const String& fileName) const { WriteFileBytes(fileName, GetText()); }

void TStringList::LoadFromFile(const String& fileName) { SetText(ReadFileBytes(fileName)); }
