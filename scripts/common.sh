# shellcheck shell=bash
# Sourced by the scripts that start the simulator (demo.sh, studio.sh, screenshots.sh).

# velor_bin TARGET...: sets $bin to the folder of the executables: $VELOR_BIN_DIR when set
# (nothing is built), otherwise the bin/ folder of $BUILD_DIR (default build/) after building
# TARGET... there. Returns non-zero when the build fails.
# shellcheck disable=SC2034  # $bin is for the script that sources this file
velor_bin() {
  if [ -n "${VELOR_BIN_DIR:-}" ]; then
    bin=$VELOR_BIN_DIR
    return 0
  fi
  local build=${BUILD_DIR:-}
  build=${build:-$root/build}
  BUILD_DIR=$build BUILD_TARGETS="$*" "$root/scripts/build.sh" || return
  bin=$build/bin
}

# stop_process PID: ends a process started by the script: a TERM, a KILL if it has not ended
# within five seconds, then a wait, so that nothing is left behind. Returns the process's
# exit code (0 for an empty PID).
stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
}

# wait_for_ready OUT PID: waits (at most 10 s) for the simulator's READY line in its output
# file OUT; the simulator prints it once its port exists. Returns non-zero when the line did
# not come: the simulator refused its arguments and ended, or never got ready.
wait_for_ready() {
  local out=$1 pid=$2
  for _ in $(seq 1 200); do
    grep -q '^READY ' "$out" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q '^READY ' "$out" 2>/dev/null
}
