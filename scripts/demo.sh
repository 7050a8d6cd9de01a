#!/usr/bin/env bash
# Builds the tools and sends a generated file to the device simulator over a
# pseudo-terminal, exactly as a field engineer sends one to a modem on /dev/ttyUSB0.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build BUILD_TARGETS="velor-nms-transfer velor-nms-sim" "$root/scripts/build.sh"
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/ports" "$work/store" "$work/logs"
head -c 100000 /dev/urandom >"$work/firmware.bin"

"$build/bin/velor-nms-sim" --port-dir "$work/ports" --com 1 --store "$work/store" --once >"$work/sim.out" &
sim=$!
# The simulator prints its READY line once the port exists.
for _ in $(seq 1 100); do grep -q '^READY ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
head -n 1 "$work/sim.out"

export VELOR_NMS_PORT_DIR="$work/ports" VELOR_NMS_LOG_DIR="$work/logs"
set +e
"$build/bin/velor-nms-transfer" "local_filename=$work/firmware.bin" comport=1 baudrate=115200
code=$?
set -e
echo
wait "$sim"; sim_code=$?
tail -n +2 "$work/sim.out"
echo "velor-nms-transfer exit code: $code; simulator exit code: $sim_code"
cmp "$work/firmware.bin" "$work/store/FIRMWARE.BIN" && echo "The device holds an identical copy of the file."
exit "$code"
