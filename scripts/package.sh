#!/usr/bin/env bash
# Builds the Debian package (tolvek_<version>_amd64.deb, left in the top folder) from
# ./build (or $BUILD_DIR), then checks it with lintian (no errors allowed),
# desktop-file-validate and appstreamcli, each where installed (scripts/setup.sh
# installs them). --no-check skips the checks.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target tolvek velkan tolvek-testhost package_docs
rm -rf "$BUILD_DIR/package"
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
debs=("$BUILD_DIR"/package/tolvek_*_amd64.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "package: cpack made no tolvek_*_amd64.deb" >&2; exit 1; }
rm -f tolvek_*_amd64.deb
cp "$deb" .
deb=$(basename "$deb")
echo "package: $deb"
[ "${1:-}" = "--no-check" ] && exit 0

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
  echo "package: lintian found no errors"
else
  echo "package: lintian not installed, not checked"
fi
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$tree"/usr/share/applications/*.desktop
  echo "package: desktop-file-validate passed"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
fi
