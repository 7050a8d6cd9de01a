/*
 * Holds one process-wide command line text, set from argv and read by any thread under one mutex.
 */
#include "base/CommandLine.h"

#include <mutex>

namespace {
std::mutex g_mutex;
String g_command_line;
}  // namespace

void SetProgramArguments(int argc, const char* const* argv) {
  // Null arguments count as empty text.
  String line = argc > 0 && argv[0] ? argv[0] : "";
  for (int i = 1; i < argc; ++i) {
    line += " '";
    line += argv[i] ? argv[i] : "";
    line += "'";
  }
  std::lock_guard lock(g_mutex);
  g_command_line = std::move(line);
}

String GetCommandLineText() {
  std::lock_guard lock(g_mutex);
  return g_command_line;
}
