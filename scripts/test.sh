#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test (plus a short benchmark smoke run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
(cd "$BUILD_DIR" && ctest --output-on-failure -j2 --timeout 300)
