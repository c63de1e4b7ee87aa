#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs them:
#   scripts/fuzz.sh                 every target, 20 s each (the CI form)
#   scripts/fuzz.sh TARGET [SECS]   one target (fuzz_receive, fuzz_profile, ...)
#   scripts/fuzz.sh all SECS        every target, SECS each
# Every input kept in fuzz/regressions/<target>/ is replayed first. A finding fails the
# run; its input is copied into fuzz/regressions/<target>/ to be committed with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
TARGETS=(fuzz_receive fuzz_profile fuzz_codetables fuzz_password fuzz_macros fuzz_summary)
WHICH=${1:-all}
SECS=${2:-20}

# The normal build's packages, plus clang and its fuzzer runtime, installed only when missing.
bash scripts/setup.sh
missing=()
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue
  # A versioned runtime (e.g. libclang-rt-14-dev) serves as well.
  [ "$p" = libclang-rt-dev ] && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 && continue
  missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "fuzz: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$WHICH" = all ]; then
  RUN=("${TARGETS[@]}")
else
  RUN=("$WHICH")
fi

cmake -S . -B "$BUILD_DIR" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEK_FUZZ=ON >/dev/null
nice -n 10 cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${RUN[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Seeds: the checked-in corpus, the test fixtures and the test host's texts; the
# working corpus grows in the build folder between runs.
seed() {
  local t=$1 dir=$2
  mkdir -p "$dir"
  cp -n fuzz/corpus/"$t"/* "$dir"/ 2>/dev/null || true
  case $t in
    fuzz_profile) for f in tests/fixtures/profile/*; do cp -n "$f" "$dir/fixture-$(basename "$f")"; done ;;
    fuzz_codetables)
      find tests/fixtures/codes -type f | while read -r f; do
        printf '\001' | cat - "$f" >"$dir/fixture-runlist-$(basename "$f")"
        printf '\000' | cat - "$f" >"$dir/fixture-cobol-$(basename "$f")"
      done ;;
    fuzz_receive)
      for f in tests/fixtures/telnetd/* tools/testhost/HostScript.cpp; do
        printf '\001\005' | cat - "$f" >"$dir/fixture-$(basename "$f")"
      done ;;
  esac
}

failed=()
summary=()
for t in "${RUN[@]}"; do
  bin=$BUILD_DIR/fuzz/$t
  reg=fuzz/regressions/$t
  if [ -d "$reg" ] && [ -n "$(ls -A "$reg")" ]; then
    echo "fuzz: $t: replaying $(ls "$reg" | wc -l) kept input(s)"
    "$bin" -runs=1 "$reg"/* >"$BUILD_DIR/$t.replay.log" 2>&1 || { cat "$BUILD_DIR/$t.replay.log"; failed+=("$t (kept input)"); continue; }
  fi
  corpus=$BUILD_DIR/corpus/$t
  seed "$t" "$corpus"
  findings=$BUILD_DIR/findings/$t
  mkdir -p "$findings"
  log=$BUILD_DIR/$t.log
  echo "fuzz: $t for ${SECS}s"
  status=0
  nice -n 10 "$bin" "$corpus" -dict=fuzz/tolvek.dict -max_total_time="$SECS" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  summary+=("$t: ${runs:-?} executions, ${cov:-no coverage line}, corpus $(ls "$corpus" | wc -l) inputs")
  if [ $status -ne 0 ]; then
    tail -60 "$log"
    mkdir -p "$reg"
    for a in "$findings"/*; do
      [ -e "$a" ] && cp "$a" "$reg/" && echo "fuzz: $t: finding kept as $reg/$(basename "$a")"
    done
    failed+=("$t")
  fi
done

printf 'fuzz: %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
