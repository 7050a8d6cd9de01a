#!/usr/bin/env bash
# Builds the .deb from the build tree $1 into $2, then checks its contents and metadata,
# and that the packaged tool runs from a staging folder.
set -euo pipefail
build=$1
out=$2
rm -rf "$out" && mkdir -p "$out"
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
fail=0
for path in ./usr/bin/velor-nms-transfer ./usr/bin/velor-nms-sim \
            ./usr/share/man/man1/velor-nms-transfer.1 ./usr/share/man/man1/velor-nms-sim.1 \
            ./usr/share/man/man1/velor-nms-values.1 ./usr/bin/velor-nms-values \
            ./usr/share/doc/velor-nms-tools/README.md ./usr/share/doc/velor-nms-tools/architecture.md; do
  grep -q " $path\$" <<<"$contents" || { echo "missing in package: $path"; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 zlib1g; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; fail=1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = velor-nms-tools ] || { echo "wrong package name"; fail=1; }
# The packaged executable runs: unpack and ask it for its usage text (exit code 1).
dpkg-deb -x "$deb" "$out/root"
set +e
VELOR_NMS_LOG_DIR="$out" "$out/root/usr/bin/velor-nms-transfer" >"$out/usage.txt"
code=$?
set -e
[ "$code" -eq 1 ] || { echo "packaged tool exited with $code, expected 1"; fail=1; }
grep -q "Velor NMS File Transfer v1.06.0" "$out/usage.txt" || { echo "packaged tool printed no usage"; fail=1; }
[ "$fail" -eq 0 ] && echo "package $(basename "$deb") OK"
exit "$fail"
