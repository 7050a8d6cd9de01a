#!/usr/bin/env bash
# Builds the studio and the device simulator, starts the simulator on a pseudo-terminal and
# opens the studio on it, with a generated file ready to send and the simulator's value table
# with its definitions on the values page: the desktop application tried in one command,
# without a modem.
#
#   scripts/studio.sh                             a simulator that stores every file
#   scripts/studio.sh --lose-blocks 3,7 --lose-first-pass
#                                                 options go to the simulator (here: two
#                                                 blocks lost once, so they are re-sent)
#   scripts/studio.sh --error 1.3100=5 -- block_size=128
#                                                 after --, arguments go to the studio
#
# The simulator emulates a 115200 bit/s line (unless --baud is given), so the block map fills
# at a modem's pace. It is stopped when the studio's window closes. With VELOR_BIN_DIR set the
# script uses the executables there and builds nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sim_args=()
studio_args=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then shift; studio_args=("$@"); break; fi
  sim_args+=("$1"); shift
done
case " ${sim_args[*]:-} " in *" --baud "*) ;; *) sim_args+=(--baud 115200) ;; esac
# The simulator's own value table, unless the options name one: the values page has a device
# to read, with the definition file the simulator writes.
case " ${sim_args[*]:-} " in *" --values "*) values=0 ;; *) values=1 ;; esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this in a desktop session (or see scripts/screenshots.sh for Xvfb)." >&2
  exit 1
fi
# shellcheck source=scripts/common.sh
. "$root/scripts/common.sh"
velor_bin velor-nms-studio velor-nms-sim || exit

work=$(mktemp -d)
sim=""
# Stops the simulator: a TERM (it removes its link and ends), a KILL if it does not end
# within a few seconds; then waits for it, so no process is left behind.
stop_simulator() {
  stop_process "$sim"
  sim=""
}
trap 'stop_simulator; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$work/ports" "$work/store" "$work/logs"
head -c 100000 /dev/urandom >"$work/firmware.bin"
definitions=()
if [ "$values" = 1 ]; then
  sim_args+=(--values builtin --write-definitions "$work/VelorNMS.ID")
  definitions=("nms_file=$work/VelorNMS.ID")
fi

"$bin/velor-nms-sim" --port-dir "$work/ports" --com 1 --store "$work/store" "${sim_args[@]}" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
if ! wait_for_ready "$work/sim.out" "$sim"; then
  stop_simulator
  echo "The simulator did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
head -n 1 "$work/sim.out"
echo "Files the simulator receives go to $work/store; the logs to $work/logs."

export VELOR_NMS_PORT_DIR="$work/ports" VELOR_NMS_LOG_DIR="$work/logs"
"$bin/velor-nms-studio" comport=1 baudrate=115200 "local_filename=$work/firmware.bin" ${definitions[@]+"${definitions[@]}"} \
  ${studio_args[@]+"${studio_args[@]}"}
code=$?
stop_simulator
tail -n +2 "$work/sim.out"
exit "$code"
