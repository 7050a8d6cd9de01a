#!/usr/bin/env bash
# The values page with 1500 values: builds the simulator and the benchmark (Release), then
# prints the time to load and show the definitions, the table's refresh after a full read
# and the event loop's longest stall during that read.
# Arguments go to velor_values_page_bench (--values N, --repeat N, --baud RATE).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor-nms-sim velor_values_page_bench >/dev/null
"$build/bin/velor_values_page_bench" --bin "$build/bin" "$@"
