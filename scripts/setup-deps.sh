#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# ser2net is the serial device server the network port tests run against; lintian checks the
# .deb in the package test. Further packages come as arguments: scripts/fuzz.sh adds clang and
# libclang-rt-14-dev. Qt 6 Widgets (and the GL headers its CMake files ask for) build the desktop
# components and the studio; appstreamcli and desktop-file-validate check the studio's metainfo and
# .desktop file in the package test; Qt's translation tools (lupdate, lrelease, their CMake
# package) turn the .ts files of the interface into the .qm files the studio embeds; Qt's
# private headers let the accessibility tests turn Qt's accessibility on, as a screen reader
# does, to see the events the widgets send. nlohmann-json3-dev reads the fleet tool's job files.
# Debian's Python headers, pybind11 and pytest build the Python module velor_nms and run its
# tests. ansible-core runs the tests of the Ansible collection velor.nms.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev zlib1g-dev libbenchmark-dev pkg-config dpkg-dev file ser2net lintian ccache qt6-base-dev libgl-dev appstream desktop-file-utils qt6-l10n-tools qt6-tools-dev qt6-base-private-dev nlohmann-json3-dev python3-dev pybind11-dev python3-pytest ansible-core "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
