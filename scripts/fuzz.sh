#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a given time, one after another.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default 60 s each, every target in fuzz/
# Each target starts from its committed seeds (fuzz/corpus/<target>) plus what earlier runs
# found (build-fuzz/corpus/<target>, not committed). A crash, leak, time-out or broken
# invariant stops that target; the input is kept in build-fuzz/findings/<target>/ and the
# script exits 1 after the remaining targets. The last lines give the executions per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

"$root/scripts/setup-deps.sh" clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELOR_BUILD_FUZZ=ON -DVELOR_BUILD_TESTS=OFF -DVELOR_BUILD_BENCH=OFF -DVELOR_BUILD_STUDIO=OFF >/dev/null
cmake --build "$build"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/bin/fuzz/*; do targets+=("$(basename "$t")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
summary=()
failed=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  echo "== $t: ${seconds} s"
  set +e
  "$build/bin/fuzz/$t" "$corpus" "$root/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  code=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || true)
  if [ "$code" -eq 0 ]; then
    summary+=("$(printf '%-18s %12s executions in %5s s  (coverage %s)  no finding' "$t" "${runs:-?}" "$seconds" "${cov:-?}")")
  else
    failed=1
    summary+=("$(printf '%-18s %12s executions  FINDING (exit %s), see %s and %s' "$t" "${runs:-?}" "$code" "$log" "$findings")")
    grep -E 'ERROR: |invariant broken|SUMMARY' "$log" | head -n 5 || true
  fi
done
echo
echo "Fuzz summary (${seconds} s per target):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
