#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $BUILD_DIR), passing extra CMake options
# on; $BUILD_TARGETS limits the build to those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
