#!/usr/bin/env bash
# The studio against the transfer tool: builds both, the simulator and the benchmark
# (Release), then runs one transfer through each at 115200 bit/s and prints line efficiency,
# the window's longest event-loop stall, the studio's CPU and its peak memory.
# Arguments go to velor_studio_bench (--baud RATE, --size BYTES).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor-nms-transfer velor-nms-sim velor_studio_bench >/dev/null
"$build/bin/velor_studio_bench" --bin "$build/bin" --baud 115200 "$@"
