#!/usr/bin/env bash
# The traffic page with a full list: builds the benchmark (Release) and prints the time a
# batch of frames takes to show, at the start and with 20 000 frames listed, the time of a
# filter change and of selecting a frame. Arguments go to velor_traffic_page_bench
# (--batch N, --frames N).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor_traffic_page_bench >/dev/null
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/velor_traffic_page_bench" "$@"
