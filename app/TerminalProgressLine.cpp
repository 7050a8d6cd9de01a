/*
 * Builds the one-line transfer display and the closing summary from the transfer figures. strLine
 * assembles the step, a 20-cell bar and the percentage, then appends optional size, rate and
 * time-left fields while they fit. strRedraw wraps that line for redrawing in place. The width is
 * clamped at construction to at least 20, so columns - 1 is never below 19.
 */
#include "app/TerminalProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::size_t kMinColumns = 20;
constexpr std::size_t kBarWidth = 20;

}  // namespace

// The lower limit keeps `_columns - 1` from wrapping around for a zero or tiny width.
TTerminalProgressLine::TTerminalProgressLine(std::size_t columns) : _columns(std::max(columns, kMinColumns)) {}

String TTerminalProgressLine::strBytes(double bytes) {
  char text[32];
  // Binary units: 1023 gives "1023 B" and 1536 gives "1.5 KiB".
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else if (bytes < 1024.0 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
  }
  return text;
}

String TTerminalProgressLine::strDuration(double seconds) {
  // The negated test also rejects NaN, and anything over 100 hours shows as unknown. For example,
  // 750 gives "12:30" and 3723 gives "1:02:03".
  if (!(seconds >= 0) || seconds > 360000) return "--:--";
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

String TTerminalProgressLine::strLine(const String& step, int percent, const TdTransferFigures& figures) const {
  percent = std::clamp(percent, 0, 100);
  // Rounds down: 42% fills 20 * 42 / 100 = 8 cells, leaving 12 dashes.
  const std::size_t filled = kBarWidth * static_cast<std::size_t>(percent) / 100;
  String line = step + " [" + String(filled, '#') + String(kBarWidth - filled, '-') + "] ";
  char number[16];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  line += number;
  // The fields after the percentage go in whole or not at all: a narrow terminal shows
  // fewer of them, never half of one.
  String fields[3];
  if (figures.u64FileSize > 0) {
    // Re-sent blocks are written twice; the line counts the file, not the line's bytes.
    const std::uint64_t shown = std::min(figures.u64BytesSent, figures.u64FileSize);
    fields[0] =
        "  " + strBytes(static_cast<double>(shown)) + " of " + strBytes(static_cast<double>(figures.u64FileSize));
  }
  if (figures.dBytesPerSecond > 0) fields[1] = "  " + strBytes(figures.dBytesPerSecond) + "/s";
  if (figures.dSecondsLeft >= 0 && (figures.i32State == 19 || figures.i32State == 20))
    fields[2] = "  " + strDuration(figures.dSecondsLeft) + " left";
  // Cuts the step, bar and percentage themselves to the limit; with 40 columns the line holds at
  // most 39 bytes.
  if (line.size() > _columns - 1) line.resize(_columns - 1);
  for (const String& field : fields) {
    if (field.empty()) continue;
    // Stops at the first field that does not fit, so a later, shorter field is not shown after one
    // that was dropped.
    if (line.size() + field.size() > _columns - 1) break;
    line += field;
  }
  return line;
}

String TTerminalProgressLine::strRedraw(const String& step, int percent, const TdTransferFigures& figures) const {
  return "\r" + strLine(step, percent, figures) + "\x1b[K";
}

String TTerminalProgressLine::strSummary(const TdTransferFigures& figures) {
  // Empty when no byte was sent, so a transfer that never wrote a block prints no summary.
  if (figures.u64BytesSent == 0) return {};
  String text = "Sent " + strBytes(static_cast<double>(figures.u64FileSize)) + " (" +
                std::to_string(figures.u32BlockCount) + " blocks, " + std::to_string(figures.u32BlocksResent) +
                " re-sent) in " + strDuration(figures.dElapsedSeconds);
  if (figures.dBytesPerSecond > 0) text += ", " + strBytes(figures.dBytesPerSecond) + "/s";
  return text + "\r\n";
}
