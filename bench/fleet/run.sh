#!/usr/bin/env bash
# Many modems from one host: builds the tool and the simulator (Release) and runs
# fleet_bench.py, which puts one ser2net in front of 16 simulators at an emulated 115200
# bit/s and runs 16 transfers at once (and one alone), raw and RFC 2217, printing each
# transfer's line efficiency and the host's CPU. Extra arguments go to fleet_bench.py
# (for example --count 8 or --modes raw).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
"$root/scripts/setup-deps.sh" python3
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor-nms-transfer velor-nms-sim >/dev/null
python3 "$root/bench/fleet/fleet_bench.py" --bin "$build/bin" "$@"
