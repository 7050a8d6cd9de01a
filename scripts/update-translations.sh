#!/usr/bin/env bash
# Keeps the translations of the studio's interface up to the sources (docs/translations.md).
#   scripts/update-translations.sh
#       runs lupdate over gui/ and studio/ into studio/translations/*.ts (new texts come in
#       unfinished, texts no longer used go), then lists every text still to translate and
#       every help page a language lacks, as the build check does; the texts are also written
#       to $BUILD_DIR/translations-todo.tsv, ready to be filled in.
#   scripts/update-translations.sh --apply studio/translations/velor-nms-studio_de.ts FILE
#       puts the translations of FILE into the .ts file: the lines the listing printed, each
#       with its translation filled in after the second tab (context, source, translation;
#       a text with %n takes one column per plural form). Then lists what is left.
# Uses the build in $BUILD_DIR (default build/), configured here when there is none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DVELOR_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" --target velor_translation_check >/dev/null
if [ "${1:-}" = "--apply" ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --apply TS_FILE TRANSLATIONS" >&2; exit 2; }
  "$build/tests/velor_translation_check" apply "$2" "$3"
fi
# lupdate writes the file in its own layout, also after --apply.
cmake --build "$build" --target update_translations
todo="$build/translations-todo.tsv"
status=0
# The check's own lines (ctest -V prefixes them with the test's number).
ctest --test-dir "$build" -R '^TranslationCheck$' -V 2>&1 | sed -n -E 's/^[0-9]+: //p' >"$build/translations-check.txt" || true
grep -q '^Every shipped language has every text' "$build/translations-check.txt" || status=1
grep -v -E '^Test command:|^Working Directory:|^Environment variables:|^Test timeout' "$build/translations-check.txt" || true
# The texts to translate, ready to be filled in (the column after the second tab) and applied.
grep -P '^[^\s#].*\t.*\t\t# ' "$build/translations-check.txt" >"$todo" || true
if [ -s "$todo" ]; then
  echo
  echo "The texts to translate are in $todo: fill in the third column, then run"
  echo "  $0 --apply studio/translations/velor-nms-studio_<language>.ts $todo"
fi
exit $status
