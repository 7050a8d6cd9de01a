#!/usr/bin/env bash
# check_package.sh tools|studio|dev BUILD OUT VERSION TITLE_VERSION studio|no-studio
#
# tools:  builds the .debs from the build tree BUILD into OUT, then checks the tools'
#         package: its contents, its metadata against the project version VERSION (the
#         transfer tool's title shows it as TITLE_VERSION), that lintian reports nothing
#         above information, that the packaged tools run as installed tools do, and that it
#         holds and depends on nothing of Qt. With studio the studio's package must have
#         been made beside it, with no-studio (a build without the studio) it must not.
# dev:    checks the developers' package (the NMS library) made by the tools run in OUT: its
#         contents and metadata, lintian (nothing above information), and that the archive
#         kept its symbols through packaging.
# studio: checks the studio's package made by the tools run in OUT: its contents and
#         metadata, lintian (nothing above information), the AppStream metainfo
#         (appstreamcli), the desktop entry (desktop-file-validate, when installed) and that
#         the entry, the icon, the metainfo and the executable name each other.
set -euo pipefail
mode=$1
build=$2
out=$3
version=$4
title_version=$5
with_studio=$6
fail=0

# Debian's own checks; $2 lists the severities that fail the check (all tags are shown).
run_lintian() {
  if command -v lintian >/dev/null; then
    lintian --fail-on "$2" "$1" 2>/dev/null || { echo "lintian reports $2 in $(basename "$1")"; fail=1; }
  else
    echo "lintian is not installed (scripts/setup-deps.sh installs it)"; fail=1
  fi
}
# The package's contents hold every path given after the package.
check_contents() {
  local contents path
  contents=$(dpkg-deb -c "$1")
  shift
  for path in "$@"; do
    grep -q " $path\$" <<<"$contents" || { echo "missing in package: $path"; fail=1; }
  done
}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

if [ "$mode" = tools ]; then
  rm -rf "$out" && mkdir -p "$out"
  cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
  deb=$(ls "$out"/velor-nms-tools_*.deb)
  check_contents "$deb" ./usr/bin/velor-nms-transfer ./usr/bin/velor-nms-sim ./usr/bin/velor-nms-values ./usr/bin/velor-nms-fleet \
    ./usr/share/man/man1/velor-nms-transfer.1.gz ./usr/share/man/man1/velor-nms-sim.1.gz \
    ./usr/share/man/man1/velor-nms-values.1.gz ./usr/share/man/man1/velor-nms-fleet.1.gz \
    ./usr/share/doc/velor-nms-tools/copyright ./usr/share/doc/velor-nms-tools/changelog.gz \
    ./usr/share/doc/velor-nms-tools/README.md ./usr/share/doc/velor-nms-tools/architecture.md
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 zlib1g; do
    grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; fail=1; }
  done
  [ "$(dpkg-deb -f "$deb" Package)" = velor-nms-tools ] || { echo "wrong package name"; fail=1; }
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version $(dpkg-deb -f "$deb" Version), expected $version"; fail=1; }
  # The command-line tools never need Qt: nothing of the studio in the package, no Qt
  # library among its dependencies or in what its executables load.
  if grep -i 'qt' <<<"$depends"; then echo "the tools' package depends on Qt: $depends"; fail=1; fi
  if dpkg-deb -c "$deb" | grep -i 'studio\|/applications/\|/icons/\|/metainfo/'; then
    echo "the tools' package holds studio files"; fail=1
  fi
  run_lintian "$deb" error,warning

  # The packaged tools run as installed ones: unpacked outside the build tree, so nothing
  # takes them for a developer's build.
  dpkg-deb -x "$deb" "$root"
  for tool in velor-nms-transfer velor-nms-values velor-nms-sim velor-nms-fleet; do
    if objdump -p "$root/usr/bin/$tool" | grep -i 'NEEDED.*qt'; then echo "$tool links Qt"; fail=1; fi
  done
  for page in velor-nms-transfer velor-nms-values velor-nms-sim velor-nms-fleet; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "velor-nms-tools $version" || { echo "$page.1 does not carry $version"; fail=1; }
  done
  for tool in velor-nms-values velor-nms-sim velor-nms-fleet; do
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

  studio_debs=$(ls "$out"/velor-nms-studio_*.deb 2>/dev/null || true)
  if [ "$with_studio" = studio ]; then
    [ -n "$studio_debs" ] || { echo "no velor-nms-studio package was made"; fail=1; }
  else
    [ -z "$studio_debs" ] || { echo "a build without the studio made $studio_debs"; fail=1; }
  fi
  [ "$fail" -eq 0 ] && echo "package $(basename "$deb") OK"
  exit "$fail"
fi

if [ "$mode" = dev ]; then
  deb=$(ls "$out"/velor-nms-dev_*.deb 2>/dev/null) || { echo "no velor-nms-dev package in $out (the tools' package test makes it)"; exit 1; }
  libdir=./usr/lib/$(c++ -print-multiarch)
  check_contents "$deb" "$libdir/libvelor-nms.a" "$libdir/pkgconfig/velor-nms.pc" \
    "$libdir/cmake/VelorNms/VelorNmsConfig.cmake" "$libdir/cmake/VelorNms/VelorNmsTargets.cmake" \
    ./usr/include/velor-nms/nms/session/TNmsSession.h ./usr/include/velor-nms/base/VelorVersion.h \
    ./usr/share/doc/velor-nms-dev/copyright ./usr/share/doc/velor-nms-dev/changelog.gz \
    ./usr/share/doc/velor-nms-dev/library.md ./usr/share/doc/velor-nms-dev/examples/send_file.cpp
  [ "$(dpkg-deb -f "$deb" Package)" = velor-nms-dev ] || { echo "wrong package name"; fail=1; }
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version $(dpkg-deb -f "$deb" Version), expected $version"; fail=1; }
  [ "$(dpkg-deb -f "$deb" Section)" = libdevel ] || { echo "section $(dpkg-deb -f "$deb" Section), expected libdevel"; fail=1; }
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'zlib1g-dev' <<<"$depends" || { echo "Depends lacks zlib1g-dev: $depends"; fail=1; }
  # The library is static (no runtime package to match): no shared object, no program.
  if dpkg-deb -c "$deb" | grep -E '\.so(\.|$)|/bin/'; then echo "the developers' package holds a shared library or a program"; fail=1; fi
  run_lintian "$deb" error,warning
  # Packaging strips what it installs; the archive must keep its symbols, or nothing links.
  dpkg-deb -x "$deb" "$root"
  symbols=$(nm -C --defined-only "$root/$libdir/libvelor-nms.a" 2>/dev/null || true)
  grep -q 'TNmsSession::bOpen' <<<"$symbols" || { echo "the packaged libvelor-nms.a defines no TNmsSession::bOpen"; fail=1; }
  [ "$fail" -eq 0 ] && echo "package $(basename "$deb") OK"
  exit "$fail"
fi

[ "$mode" = studio ] || { echo "usage: $0 tools|studio|dev BUILD OUT VERSION TITLE_VERSION studio|no-studio" >&2; exit 2; }
deb=$(ls "$out"/velor-nms-studio_*.deb 2>/dev/null) || { echo "no studio package in $out (the tools' package test makes it)"; exit 1; }
metainfo=./usr/share/metainfo/org.velor.nms_studio.metainfo.xml
desktop=./usr/share/applications/velor-nms-studio.desktop
check_contents "$deb" ./usr/bin/velor-nms-studio "$desktop" "$metainfo" \
  ./usr/share/icons/hicolor/scalable/apps/velor-nms-studio.svg \
  ./usr/share/man/man1/velor-nms-studio.1.gz \
  ./usr/share/doc/velor-nms-studio/copyright ./usr/share/doc/velor-nms-studio/changelog.gz
[ "$(dpkg-deb -f "$deb" Package)" = velor-nms-studio ] || { echo "wrong package name"; fail=1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version $(dpkg-deb -f "$deb" Version), expected $version"; fail=1; }
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || { echo "Depends lacks Qt's widgets: $depends"; fail=1; }
run_lintian "$deb" error,warning

dpkg-deb -x "$deb" "$root"
zcat "$root/usr/share/man/man1/velor-nms-studio.1.gz" | grep -q "velor-nms-studio $version" ||
  { echo "velor-nms-studio.1 does not carry $version"; fail=1; }
# The packaged executable finds its libraries and answers without a display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/velor-nms-studio" --version)" = "velor-nms-studio $version" ] ||
  { echo "velor-nms-studio --version is not $version"; fail=1; }
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/$metainfo" || { echo "appstreamcli finds fault with the metainfo"; fail=1; }
else
  echo "appstreamcli is not installed (scripts/setup-deps.sh installs it)"; fail=1
fi
grep -q "<release version=\"$version\"" "$root/$metainfo" || { echo "the metainfo's release is not $version"; fail=1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/$desktop" || { echo "desktop-file-validate finds fault with the desktop entry"; fail=1; }
else
  echo "desktop-file-validate is not installed: desktop entry not validated"
fi
# The launcher, the icon, the metainfo and the executable must name each other, or the
# desktop shows no icon, or a software centre no application.
grep -qx 'Exec=velor-nms-studio.*' "$root/$desktop" || { echo "the desktop entry does not start velor-nms-studio"; fail=1; }
grep -qx 'Icon=velor-nms-studio' "$root/$desktop" || { echo "the desktop entry's icon is not velor-nms-studio"; fail=1; }
grep -q '<launchable type="desktop-id">velor-nms-studio.desktop</launchable>' "$root/$metainfo" ||
  { echo "the metainfo does not launch velor-nms-studio.desktop"; fail=1; }
[ "$fail" -eq 0 ] && echo "package $(basename "$deb") OK"
exit "$fail"
