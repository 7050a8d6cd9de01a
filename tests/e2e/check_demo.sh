#!/usr/bin/env bash
# scripts/demo.sh against a simulator told to fail: the script must end with the transfer
# tool's code (4), print both results, and leave no process of its session behind.
# $1: the built executables; without it the demo builds them itself (as from a fresh clone).
set -uo pipefail
bin=${1:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Its own session, so whatever it started can be found afterwards.
VELOR_BIN_DIR=$bin BUILD_DIR=${BUILD_DIR:-} setsid --wait "$root/scripts/demo.sh" --error 1.3100=5 >"$out" 2>&1 &
demo=$!
wait "$demo"
code=$?
fail=0
[ "$code" -eq 4 ] || { echo "demo.sh exited with $code, expected the tool's 4"; fail=1; }
grep -q "velor-nms-transfer exit code: 4; simulator exit code: " "$out" || { echo "no results line"; fail=1; }
grep -q "ERROR: File transfer failed! (4010: no answer to FT_FILE_NAME)" "$out" || { echo "no failure line"; fail=1; }
left=$(pgrep -s "$demo" || true)
[ -z "$left" ] || { echo "processes left behind: $left"; ps -o pid,args -p $left; fail=1; }
[ "$fail" -eq 0 ] || cat "$out"
exit "$fail"
