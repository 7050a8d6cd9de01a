#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh                      normal build in build/
#   scripts/test.sh --sanitize address   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   scripts/test.sh --sanitize thread    ThreadSanitizer, in build-tsan/
# The sanitizer builds leave out the install and package tests, which check what a plain
# build installs (tests/CMakeLists.txt); the thread sanitizer also the Qt folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=${2:?address or thread}
  shift 2
fi
case "$sanitize" in
  "") build=${BUILD_DIR:-$root/build} ;;
  address) build=${BUILD_DIR:-$root/build-asan} ;;
  thread) build=${BUILD_DIR:-$root/build-tsan} ;;
  *) echo "unknown sanitizer: $sanitize" >&2; exit 2 ;;
esac
options=()
if [ -n "$sanitize" ]; then options+=(-DVELOR_SANITIZE="$sanitize" -DVELOR_BUILD_BENCH=OFF); fi
BUILD_DIR=$build "$root/scripts/build.sh" -DVELOR_BUILD_TESTS=ON "${options[@]}" "$@"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
