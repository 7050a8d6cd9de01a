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
