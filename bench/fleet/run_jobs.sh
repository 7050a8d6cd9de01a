#!/usr/bin/env bash
# Fleet jobs at speed and at scale: builds the fleet tool and the simulator (Release) and runs
# job_bench.py (16 lines side by side, 8 stations behind one line, 100 and 1000 stations).
# Extra arguments go to job_bench.py (for example --only scale).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
"$root/scripts/setup-deps.sh" python3
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor-nms-fleet velor-nms-sim >/dev/null
python3 "$root/bench/fleet/job_bench.py" --bin "$build/bin" "$@"
