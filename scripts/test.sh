#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test (plus a short benchmark smoke run).
# With --sanitize: the same tests in a second build under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize), benchmarks left out.
# With --tsan: the tests that run threads (capture writes, host look-ups, the soak) under
# ThreadSanitizer, in a third build (build-tsan) that builds only those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = "--sanitize" ]; then
  BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEK_SANITIZE=ON >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
  # Leaks are not failures here (the toolkit keeps some memory to the end on purpose);
  # any other finding ends the test that met it.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  (cd "$BUILD_DIR" && ctest --output-on-failure -j2 --timeout 600 -E '^smoke_')
  exit 0
fi
if [ "${1:-}" = "--tsan" ]; then
  BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
  TSAN_TESTS=(test_capturewriter test_capturefiles test_capture_crash test_netdiag)
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEK_TSAN=ON >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${TSAN_TESTS[@]}" bench_soak
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan/suppressions.txt"
  pattern="^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\$"
  (cd "$BUILD_DIR" && ctest --output-on-failure -j2 --timeout 600 -R "$pattern")
  # The soak at a rate the instrumented sessions keep up with, its host in their thread.
  "$BUILD_DIR/bench/bench_soak" --soak_seconds=10 --rate_kbps=256 --host_thread=0
  exit 0
fi
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest --output-on-failure -j2 --timeout 300)
