#pragma once
// The transfer tool's display for a person at a terminal: one line, redrawn in place, with the
// step, a bar, the percentage, the bytes, the rate and the time left, and a summary when the
// transfer is over. A script or a pipe never sees it: they get the plain progress lines.
#include <cstddef>

#include "base/VelorTypes.h"
#include "nms/core/TNmsTransferProgress.h"

class TTerminalProgressLine {
public:
  /// `columns`: the terminal's width; the line never reaches the last column, so a terminal
  /// that wraps there does not scroll.
  explicit TTerminalProgressLine(std::size_t columns);

  /// The text that redraws the line: a carriage return, the line, and an erase to its end.
  /// `step` is the step's text ("[Sending file blocks...]"), `percent` the step's percentage.
  String strRedraw(const String& step, int percent, const TdTransferFigures& figures) const;
  /// The line itself, without the control characters (at most columns - 1 bytes).
  String strLine(const String& step, int percent, const TdTransferFigures& figures) const;
  /// The summary after the transfer, with its line end: bytes, blocks, blocks re-sent, time
  /// and rate. Empty when no block was written.
  static String strSummary(const TdTransferFigures& figures);

  /// "1.5 KiB", "980 B", "12.0 MiB".
  static String strBytes(double bytes);
  /// "0:07", "12:30", "1:02:03"; "--:--" for an unknown time.
  static String strDuration(double seconds);

private:
  std::size_t _columns;
};
