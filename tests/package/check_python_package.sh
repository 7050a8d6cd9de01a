#!/usr/bin/env bash
# check_python_package.sh OUT VERSION PYTHON
#
# Checks the package python3-velor-nms that the tools' package test made in OUT: its
# contents (the module for Debian's interpreter and its stubs in /usr/lib/python3/dist-packages,
# copyright, changelog), its metadata against VERSION, that lintian reports nothing above
# information, and that the packaged module imports into PYTHON outside the build tree.
set -euo pipefail
out=$1
version=$2
python=$3
fail=0
deb=$(ls "$out"/python3-velor-nms_*.deb 2>/dev/null) || { echo "no python3-velor-nms package in $out"; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
site=./usr/lib/python3/dist-packages
contents=$(dpkg-deb -c "$deb")
for path in "$site/velor_nms$suffix" "$site/velor_nms.pyi" ./usr/share/doc/python3-velor-nms/copyright \
  ./usr/share/doc/python3-velor-nms/changelog.gz ./usr/share/doc/python3-velor-nms/python.md; do
  grep -q " $path\$" <<<"$contents" || { echo "missing in package: $path"; fail=1; }
done
if grep -E ' \./usr/(bin|include)/' <<<"$contents"; then echo "the Python package holds tools or headers"; fail=1; fi
[ "$(dpkg-deb -f "$deb" Package)" = python3-velor-nms ] || { echo "wrong package name"; fail=1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version $(dpkg-deb -f "$deb" Version), expected $version"; fail=1; }
[ "$(dpkg-deb -f "$deb" Section)" = python ] || { echo "section $(dpkg-deb -f "$deb" Section), expected python"; fail=1; }
depends=$(dpkg-deb -f "$deb" Depends)
for need in 'python3 (>= ' 'python3 (<< ' libc6 libstdc++6; do
  grep -qF "$need" <<<"$depends" || { echo "Depends lacks $need: $depends"; fail=1; }
done
if grep -i 'qt' <<<"$depends"; then echo "the Python package depends on Qt: $depends"; fail=1; fi
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" || { echo "lintian reports error,warning in $(basename "$deb")"; fail=1; }
else
  echo "lintian is not installed (scripts/setup-deps.sh installs it)"; fail=1
fi

# The packaged module (stripped, outside the build tree) imports and names its version.
dpkg-deb -x "$deb" "$root"
got=$(cd "$root" && PYTHONPATH="$root/usr/lib/python3/dist-packages" "$python" -c \
  'import velor_nms; print(velor_nms.__version__, velor_nms.__file__, velor_nms.Session.__doc__ is not None)')
[ "$got" = "$version $root/usr/lib/python3/dist-packages/velor_nms$suffix True" ] ||
  { echo "the packaged module does not import as $version from the package: $got"; fail=1; }
[ "$fail" -eq 0 ] && echo "package $(basename "$deb") OK"
exit "$fail"
