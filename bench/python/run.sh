#!/usr/bin/env bash
# The Python module against the tool and the C++ session: builds the tool, the simulator,
# velor_probe_bench and the module (Release) and runs python_bench.py (line efficiency at
# 115200 bit/s from Python and from the tool in the same run; 10 000 probes from Python and
# from C++). Extra arguments go to python_bench.py (for example --repeat 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
"$root/scripts/setup-deps.sh" python3 time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velor-nms-transfer velor-nms-sim velor_probe_bench velor_nms_python >/dev/null
/usr/bin/python3 "$root/bench/python/python_bench.py" --bin "$build/bin" --module "$build/python" "$@"
