#!/usr/bin/env bash
# Sets up, builds and runs tolvek. Without TOLVEK_HOST it starts the bundled test host on loopback
# and connects to it; without a display it runs under xvfb-run.
# `run.sh --headless` runs the console recorder against the test host instead, with the demo
# password in a temporary owner-only file (never on the command line, where other users see it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
args=("$@")
if [ -z "${TOLVEK_HOST:-}" ] && [ -x "$BUILD_DIR/tools/testhost/tolvek-testhost" ]; then
  port=${TOLVEK_DEMO_PORT:-2323}
  "$BUILD_DIR/tools/testhost/tolvek-testhost" --listen 127.0.0.1:$port --scenario demo &
  host_pid=$!
  trap 'kill $host_pid 2>/dev/null || true' EXIT
  sleep 0.5
  if [ "${args[0]:-}" = "--headless" ] && [ ${#args[@]} -eq 1 ]; then
    pwfile=$(mktemp)
    chmod 600 "$pwfile"
    printf '%s\n' demo >"$pwfile"
    trap 'kill $host_pid 2>/dev/null || true; rm -f "$pwfile"' EXIT
    TOLVEK_PASSWORD_FILE="$pwfile" "$BUILD_DIR/src/gui/tolvek" --headless CONUSER1 IDUSER1 "HOST127.0.0.1:$port" || rc=$?
    exit "${rc:-0}"
  fi
  # Without arguments the demo logs on by itself and starts the console monitor.
  [ ${#args[@]} -gt 0 ] || args=("CONUSER1/demo")
  args=("HOST127.0.0.1:$port" "${args[@]}")
elif [ -n "${TOLVEK_HOST:-}" ]; then
  args=("HOST$TOLVEK_HOST" "${args[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD_DIR/src/gui/tolvek" "${args[@]}"
else
  exec "$BUILD_DIR/src/gui/tolvek" "${args[@]}"
fi
