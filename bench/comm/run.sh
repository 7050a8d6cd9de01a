#!/usr/bin/env bash
# Builds the serial-port benchmarks (Release) and prints their figures. Extra arguments go
# to the benchmark program (for example --benchmark_filter=Latency).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor_comm_bench
"$build/bin/velor_comm_bench" "$@"
