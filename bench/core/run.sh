#!/usr/bin/env bash
# In-process benchmarks of a transfer's parts (CRC, packets, exchanges over a
# pseudo-terminal with the simulator on a thread), built Release. Extra arguments go to the
# benchmark program (for example --benchmark_filter=Exchange).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor_bench_core >/dev/null
"$build/bin/velor_bench_core" "$@"
