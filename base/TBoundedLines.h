#pragma once
// A log of the last N lines: every line beyond the bound pushes out the oldest, so a long
// run never makes a log grow. Not locked: its owner keeps it under the mutex that guards
// the rest of what it shares.
#include <cstddef>
#include <deque>

#include "base/TStringList.h"
#include "base/VelorTypes.h"

class TBoundedLines {
public:
  explicit TBoundedLines(std::size_t limit) : _limit(limit) {}

  void vAdd(const String& line) {
    while (!_lines.empty() && _lines.size() >= _limit) _lines.pop_front();
    if (_limit > 0) _lines.push_back(line);
  }
  void vClear() { _lines.clear(); }
  std::size_t uSize() const { return _lines.size(); }
  std::size_t uLimit() const { return _limit; }
  /// The lines, oldest first, as a list of their own.
  TStringList Snapshot() const {
    TStringList list;
    for (const String& line : _lines) list.Add(line);
    return list;
  }

private:
  std::size_t _limit;
  std::deque<String> _lines;
};
