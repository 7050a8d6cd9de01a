#pragma once
// Shared by the fuzz targets: message boxes go nowhere, and a broken invariant aborts so
// libFuzzer records the input.
#include <cstdio>
#include <cstdlib>

#include "base/VelorBase.h"

namespace velor_fuzz {

/// Silences ShowErrorMessage once per process (records report bad bytes that way, and a
/// fuzzer feeds nothing but bad bytes).
inline void vSilenceMessages() {
  static const bool silenced = [] {
    SetErrorMessageSink([](const String&) {});
    return true;
  }();
  (void)silenced;
}

/// Aborts with `what` when `condition` does not hold.
inline void vCheck(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace velor_fuzz

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace velor_fuzz {

/// A folder of this process's own (in /dev/shm when there is one, so the loaders read real
/// files without touching the disk), removed at exit.
class TScratchFolder {
public:
  TScratchFolder() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    String pattern = String(base) + "/velor-fuzz-XXXXXX";
    vCheck(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    _path = pattern;
  }
  ~TScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  String File(const String& name) const { return _path + "/" + name; }

private:
  String _path;
};

}  // namespace velor_fuzz
