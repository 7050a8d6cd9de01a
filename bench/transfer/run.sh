#!/usr/bin/env bash
# End-to-end transfer figures: builds the tool and the simulator (Release) and runs
# transfer_bench.py, which starts the real simulator on a pseudo-terminal and the real tool
# against it and prints line efficiency, exchange rate, CPU, peak memory and fixed costs.
# Extra arguments go to transfer_bench.py (for example --repeat 1 or --only rate,memory).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
"$root/scripts/setup-deps.sh" python3 time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor-nms-transfer velor-nms-sim >/dev/null
python3 "$root/bench/transfer/transfer_bench.py" --bin "$build/bin" "$@"
