#!/usr/bin/env bash
# check_install.sh install BUILD PREFIX LIBDIR
# check_install.sh cmake|pkg-config BUILD PREFIX LIBDIR
#
# LIBDIR: the library's folder under PREFIX (lib/x86_64-linux-gnu on Debian).
# install:    installs the library's component (dev) of the build tree BUILD into PREFIX
#             (emptied first), checks the files a developer finds there, and that every
#             installed header compiles on its own against the installed folder only.
# cmake:      builds examples/send_file.cpp against PREFIX with find_package(VelorNms),
# pkg-config: the same with a plain compiler call and pkg-config's flags;
#             then sends a file with it to the simulator (BUILD/bin/velor-nms-sim) over a
#             pseudo-terminal: the device must hold it whole, and the example must end with 0.
#             The cmake way also has the simulator refuse the file: the outcome's reason and
#             the transfer tool's exit code 4.
set -euo pipefail
mode=$1
build=$2
prefix=$3
libdir=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/common.sh
. "$root/scripts/common.sh"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
fail=0

if [ "$mode" = install ]; then
  rm -rf "$prefix"
  cmake --install "$build" --component dev --prefix "$prefix" >/dev/null
  for path in "$libdir/libvelor-nms.a" "$libdir/cmake/VelorNms/VelorNmsConfig.cmake" \
    "$libdir/cmake/VelorNms/VelorNmsConfigVersion.cmake" "$libdir/cmake/VelorNms/VelorNmsTargets.cmake" \
    "$libdir/pkgconfig/velor-nms.pc" include/velor-nms/nms/session/TNmsSession.h include/velor-nms/comm/TLineSettings.h \
    include/velor-nms/nms/facade/TNmsValueBackup.h include/velor-nms/base/VelorVersion.h; do
    [ -f "$prefix/$path" ] || { echo "not installed: $path"; fail=1; }
  done
  # Only the headers of the interface: no port, device or communicator internals, no tools.
  for path in include/velor-nms/comm/TCommPort.h include/velor-nms/comm/TPortDevice.h \
    include/velor-nms/comm/TPacketThread.h include/velor-nms/storage include/velor-nms/app include/velor-nms/frontend \
    include/velor-nms/nms/core/TVelorNmsCommunicator.h include/velor-nms/nms/core/TVelorNmsFileTransferHandler.h bin; do
    [ ! -e "$prefix/$path" ] || { echo "installed, but not part of the library: $path"; fail=1; }
  done
  # One archive, the engine's objects in it: the session's entry point is defined there.
  symbols=$(nm -C --defined-only "$prefix/$libdir/libvelor-nms.a" 2>/dev/null)
  grep -q 'TNmsSession::tdRunTransfer' <<<"$symbols" ||
    { echo "libvelor-nms.a does not define TNmsSession::tdRunTransfer"; fail=1; }
  # Each header alone, with nothing but the installed folder to find its includes in.
  headers=$(cd "$prefix/include/velor-nms" && find . -name '*.h' | sed 's|^\./||' | sort)
  [ -n "$headers" ] || { echo "no headers installed"; exit 1; }
  export prefix
  # shellcheck disable=SC2016  # expanded by the inner shell
  if ! xargs -P "$(nproc)" -n 1 sh -c 'printf "#include <%s>\n" "$1" |
      c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include/velor-nms" -x c++ - ||
      { echo "does not compile on its own: $1"; exit 255; }' _ <<<"$headers"; then
    fail=1
  fi
  [ "$fail" -eq 0 ] && echo "installed into $prefix: $(wc -l <<<"$headers") headers, each compiles on its own"
  exit "$fail"
fi

[ "$mode" = cmake ] || [ "$mode" = pkg-config ] || {
  echo "usage: $0 install|cmake|pkg-config BUILD PREFIX LIBDIR" >&2
  exit 2
}
[ -f "$prefix/$libdir/libvelor-nms.a" ] || { echo "nothing installed in $prefix (the install test does that)"; exit 1; }
work=$(mktemp -d)
sim=""
trap 'stop_process "$sim"; rm -rf "$work"' EXIT

# The example is built as a developer's program is: warnings are errors, and nothing of the
# source or build tree is in reach, only PREFIX.
if [ "$mode" = cmake ]; then
  cmake -S "$root/examples" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
  found=$(sed -n 's/^VelorNms_DIR:PATH=//p' "$work/build/CMakeCache.txt")
  [ "$found" = "$prefix/$libdir/cmake/VelorNms" ] || { echo "found VelorNms in $found, not in $prefix"; exit 1; }
  cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
  example=$work/build/send_file
else
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  [ "$(pkg-config --modversion velor-nms)" = "$version" ] ||
    { echo "pkg-config gives version $(pkg-config --modversion velor-nms), expected $version"; fail=1; }
  # shellcheck disable=SC2046  # pkg-config's flags are words
  c++ -std=c++20 -Wall -Wextra -Werror "$root/examples/send_file.cpp" $(pkg-config --cflags --libs velor-nms) \
    -o "$work/send_file" || exit 1
  example=$work/send_file
fi

# run_example NAME SIM_ARGS...: starts the simulator on its own pseudo-terminal with
# SIM_ARGS, sends the file there with the example, stops the simulator; the example's exit
# code in $code and its output in $work/NAME.out.
run_example() {
  local name=$1
  shift
  rm -rf "$work/ports" "$work/store" && mkdir -p "$work/ports" "$work/store"
  "$build/bin/velor-nms-sim" --port-dir "$work/ports" --com 1 --store "$work/store" "$@" \
    >"$work/sim.out" 2>"$work/sim.err" &
  sim=$!
  wait_for_ready "$work/sim.out" "$sim" || { echo "the simulator did not start:"; cat "$work/sim.err"; exit 1; }
  set +e
  "$example" "$work/ports/COM1" "$work/firmware.bin" 115200 >"$work/$name.out" 2>&1
  code=$?
  set -e
  stop_process "$sim" || true
  sim=""
}

head -c 150000 /dev/urandom >"$work/firmware.bin"
run_example sent --once
[ "$code" -eq 0 ] || { echo "the example exited with $code, expected 0"; fail=1; }
grep -q '100 %' "$work/sent.out" || { echo "no progress line up to 100 %"; fail=1; }
grep -q '^Transferred 150000 bytes' "$work/sent.out" || { echo "no outcome line"; fail=1; }
stored=$(find "$work/store" -type f)
if [ "$(wc -l <<<"$stored")" -ne 1 ] || ! cmp -s "$work/firmware.bin" "$stored"; then
  echo "the device does not hold the file whole: ${stored:-nothing stored}"
  fail=1
fi

if [ "$mode" = cmake ]; then
  run_example refused --error 1.3100=5
  [ "$code" -eq 4 ] || { echo "the refused transfer ended with $code, expected 4"; fail=1; }
  grep -q '^ERROR: File transfer failed! (' "$work/refused.out" || { echo "no reason for the refusal"; fail=1; }
  grep -q 'refused FT_FILE_NAME (1.3100) with error code 5' "$work/refused.out" ||
    { echo "no line of the device's refusal"; fail=1; }
fi
if [ "$fail" -ne 0 ]; then
  for out in "$work"/*.out; do
    echo "--- $(basename "$out")"
    tr '\r' '\n' <"$out" | tail -n 8
  done
fi
[ "$fail" -eq 0 ] && echo "the example built with $mode sent the file whole"
exit "$fail"
