#!/usr/bin/env bash
# Builds the tools and sends a generated file to the device simulator over a
# pseudo-terminal, exactly as a field engineer sends one to a modem on /dev/ttyUSB0.
#
#   scripts/demo.sh                      a transfer that succeeds
#   scripts/demo.sh --error 1.3100=5     further arguments go to the simulator (here: it
#                                        refuses the file name, and the transfer fails)
#
# The script ends with the transfer tool's exit code, prints the simulator's result too,
# and never leaves the simulator running, whatever happens. With VELOR_BIN_DIR set it uses
# the executables there and builds nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$root/scripts/common.sh"
velor_bin velor-nms-transfer velor-nms-sim || exit

work=$(mktemp -d)
sim=""
# Stops the simulator: a TERM (it removes its link and ends), a KILL if it does not end
# within a few seconds; then waits for it, so no process is left behind.
stop_simulator() {
  [ -n "$sim" ] || return 0
  stop_process "$sim"
  sim_code=$?
  sim=""
}
trap 'stop_simulator; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$work/ports" "$work/store" "$work/logs"
head -c 100000 /dev/urandom >"$work/firmware.bin"

"$bin/velor-nms-sim" --port-dir "$work/ports" --com 1 --store "$work/store" --once "$@" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
if ! wait_for_ready "$work/sim.out" "$sim"; then
  stop_simulator
  echo "The simulator did not start (exit code $sim_code):" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
head -n 1 "$work/sim.out"

export VELOR_NMS_PORT_DIR="$work/ports" VELOR_NMS_LOG_DIR="$work/logs"
"$bin/velor-nms-transfer" "local_filename=$work/firmware.bin" comport=1 baudrate=115200
code=$?
echo

# After a finalised transfer the simulator ends by itself once the port is closed (at most
# 5 s later); after a failed one it would wait for the next transfer, so it is stopped.
if [ "$code" -eq 0 ]; then
  for _ in $(seq 1 100); do kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
fi
stop_simulator
tail -n +2 "$work/sim.out"
echo "velor-nms-transfer exit code: $code; simulator exit code: $sim_code"
if [ "$code" -eq 0 ]; then
  cmp "$work/firmware.bin" "$work/store/FIRMWARE.BIN" && echo "The device holds an identical copy of the file."
else
  echo "The transfer failed; the exchange log:"
  tail -n 12 "$work/logs/ComLog.txt" 2>/dev/null
fi
exit "$code"
