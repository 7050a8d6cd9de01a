#!/usr/bin/env bash
# Builds the .deb from the build tree $1 into $2, then checks its contents, its metadata
# against the project version $3 (the transfer tool's title shows it as $4), that lintian
# reports no error, and that the packaged tools run as installed tools do.
set -euo pipefail
build=$1
out=$2
version=$3
title_version=$4
rm -rf "$out" && mkdir -p "$out"
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
fail=0
for path in ./usr/bin/velor-nms-transfer ./usr/bin/velor-nms-sim ./usr/bin/velor-nms-values \
            ./usr/share/man/man1/velor-nms-transfer.1.gz ./usr/share/man/man1/velor-nms-sim.1.gz \
            ./usr/share/man/man1/velor-nms-values.1.gz \
            ./usr/share/doc/velor-nms-tools/copyright ./usr/share/doc/velor-nms-tools/changelog.gz \
            ./usr/share/doc/velor-nms-tools/README.md ./usr/share/doc/velor-nms-tools/architecture.md; do
  grep -q " $path\$" <<<"$contents" || { echo "missing in package: $path"; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 zlib1g; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; fail=1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = velor-nms-tools ] || { echo "wrong package name"; fail=1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version $(dpkg-deb -f "$deb" Version), expected $version"; fail=1; }

# Debian's own checks: no error allowed (warnings are shown).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>/dev/null || { echo "lintian reports errors"; fail=1; }
else
  echo "lintian is not installed (scripts/setup-deps.sh installs it)"; fail=1
fi

# The packaged tools run as installed ones: unpacked outside the build tree, so nothing
# takes them for a developer's build.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for page in velor-nms-transfer velor-nms-values velor-nms-sim; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "velor-nms-tools $version" || { echo "$page.1 does not carry $version"; fail=1; }
done
for tool in velor-nms-values velor-nms-sim; do
  [ "$("$root/usr/bin/$tool" --version)" = "$tool $version" ] || { echo "$tool --version is not $version"; fail=1; }
done
# The usage text (exit code 1); the logs go to the user's state folder, never beside the tool.
set +e
env -u VELOR_NMS_LOG_DIR XDG_STATE_HOME="$root/state" "$root/usr/bin/velor-nms-transfer" >"$out/usage.txt" 2>"$out/usage.err"
code=$?
set -e
[ "$code" -eq 1 ] || { echo "packaged tool exited with $code, expected 1"; fail=1; }
grep -q "Velor NMS File Transfer $title_version" "$out/usage.txt" || { echo "packaged tool printed no usage with $title_version"; fail=1; }
[ -f "$root/state/velor-nms/ComLog.txt" ] && [ -f "$root/state/velor-nms/TransferLog.txt" ] ||
  { echo "logs not in the state folder"; fail=1; }
[ ! -e "$root/usr/bin/ComLog.txt" ] || { echo "the installed tool wrote its log beside itself"; fail=1; }
[ ! -s "$out/usage.err" ] || { echo "warnings of the installed tool:"; cat "$out/usage.err"; fail=1; }
[ "$fail" -eq 0 ] && echo "package $(basename "$deb") OK"
exit "$fail"
