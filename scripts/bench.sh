#!/usr/bin/env bash
# Runs every benchmark with one command: builds Release into build-bench/ (or $BUILD_DIR)
# and prints the figures of docs/performance.md. Takes a few minutes; the machine should be
# otherwise idle for figures worth comparing.
#   scripts/bench.sh             everything, line-rate figures as the median of 3 runs
#   scripts/bench.sh --repeat 1  a quicker pass
# Arguments go to bench/transfer/run.sh. The last part, 16 transfers at once through ser2net
# (bench/fleet/run.sh), is skipped when ser2net is not installed. The studio's figures
# (bench/studio/run.sh) come before it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-bench}
"$root/scripts/setup-deps.sh" python3 time
cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" >/dev/null
bench=(--benchmark_min_time=0.2)

echo "### In-process parts (Google Benchmark)"
"$BUILD_DIR/bin/velor_bench_core" "${bench[@]}"
echo
echo "### Serial port receive path"
"$BUILD_DIR/bin/velor_comm_bench" "${bench[@]}"
echo
echo "### Storage"
"$BUILD_DIR/bin/velor_bench_storage" "${bench[@]}"
echo
echo "### End to end: velor-nms-transfer against velor-nms-sim"
"$root/bench/transfer/run.sh" "$@"
echo
echo "### The studio against the tool on the same line"
"$root/bench/studio/run.sh"
echo
echo "### Many modems from one host: transfers through ser2net"
"$root/bench/fleet/run.sh"
