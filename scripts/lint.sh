#!/usr/bin/env bash
# Keeps the code's habits: clang-format reports nothing to change, clang-tidy (the checks in
# .clang-tidy) finds nothing in our own sources. Uses the compile commands of a configured
# build ($BUILD_DIR, default build/); configures one when there is none.
#   scripts/lint.sh            check (exit 1 on any finding)
#   scripts/lint.sh --fix      reformat the sources in place (clang-tidy stays a check)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh" clang-format clang-tidy
build=${BUILD_DIR:-$root/build}
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^fuzz/corpus/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${sources[@]}"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DVELOR_BUILD_TESTS=ON >/dev/null
fi
# Generated headers (the version) must exist before the sources are analysed.
cmake --build "$build" --target velor_base >/dev/null
mapfile -t units < <(git ls-files 'app/*.cpp' 'frontend/*.cpp' 'base/*.cpp' 'comm/*.cpp' 'fleet/*.cpp' 'network/*.cpp' 'nms/*.cpp' 'protocol/*.cpp' 'sim/*.cpp' 'storage/*.cpp' 'gui/*.cpp' 'studio/*.cpp')
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
echo "lint: clean"
