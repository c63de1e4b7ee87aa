#!/usr/bin/env bash
# Recorder soak (never in CI): a headless recorder against the test host's steady
# stream for N minutes. Samples the recorder's resident memory, stops it with
# SIGTERM, and checks that the dated captures hold every line the host sent, once.
#   scripts/soak-recorder.sh [minutes=30] [rate_kbps=2048]
# MaxLines is left unset, so the recorder's own scrollback bound is what gets tested.
# Pass: after two minutes of warm-up the resident memory spreads less than 32 MB and
# grows less than 8 MB an hour; no line missing or doubled; the recorder exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
rate=${2:-2048}
BUILD_DIR=${BUILD_DIR:-build}
host_bin=$BUILD_DIR/tools/testhost/tolvek-testhost
tolvek_bin=$BUILD_DIR/src/gui/tolvek
for b in "$host_bin" "$tolvek_bin"; do
  [ -x "$b" ] || { echo "soak: $b is missing; build it first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvek-soak.XXXXXX")
chmod 700 "$work"
mkdir -m 700 "$work/config" "$work/data" "$work/bus"
printf '%s\n' 'soakpw' > "$work/password"
chmod 600 "$work/password"
port=$((20000 + RANDOM % 20000))
csv=$work/rss.csv
echo "seconds,vmrss_kb,vmhwm_kb" > "$csv"

host_pid=
rec_pid=
# shellcheck disable=SC2317 # run by the trap
cleanup() {
  if [ -n "$rec_pid" ]; then kill "$rec_pid" 2>/dev/null || true; fi
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

"$host_bin" --listen 127.0.0.1:$port --scenario stream --rate-kbps "$rate" \
  --user oper1 --password soakpw > "$work/host.out" 2> "$work/host.err" &
host_pid=$!
sleep 0.5

TOLVEK_CONFIG_DIR=$work/config TOLVEK_DATA_DIR=$work/data TOLVEK_BUS_DIR=$work/bus \
  TOLVEK_PASSWORD_FILE=$work/password QT_QPA_PLATFORM=offscreen \
  "$tolvek_bin" --headless CONoper1 IDOPER1 "HOST127.0.0.1:$port" > "$work/recorder.out" 2> "$work/recorder.err" &
rec_pid=$!

start=$(date +%s)
end=$((start + minutes * 60))
while [ "$(date +%s)" -lt "$end" ]; do
  if ! kill -0 "$rec_pid" 2>/dev/null; then
    echo "soak: the recorder ended early (see $work/recorder.err)" >&2
    exit 1
  fi
  awk -v t=$(( $(date +%s) - start )) '/^VmRSS:/ {r=$2} /^VmHWM:/ {h=$2} END {print t "," r "," h}' \
    "/proc/$rec_pid/status" >> "$csv"
  sleep 10
done

kill -TERM "$rec_pid"
rc=0
wait "$rec_pid" || rc=$?
rec_pid=
# The host prints its count once the client is gone (or on SIGTERM).
for _ in $(seq 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
kill -TERM "$host_pid" 2>/dev/null || true
wait "$host_pid" 2>/dev/null || true
host_pid=
sent=$(sed -n 's/^sent \([0-9]*\) lines.*/\1/p' "$work/host.out" | tail -1)

# Every STREAM number over all dated captures, in file order (the file names sort by date).
captures=$work/data/temp
find "$captures" -maxdepth 1 -name '*CONMON *.txt' -print0 | sort -z |
  xargs -0 -r grep -aoh 'STREAM [0-9]\{6,\}' | awk '{print $2 + 0}' > "$work/numbers"
total=$(wc -l < "$work/numbers")
dups=$(sort -n "$work/numbers" | uniq -d | wc -l)
distinct=$(sort -nu "$work/numbers" | wc -l)
highest=$(sort -n "$work/numbers" | tail -1)
highest=${highest:-0}
# A gap below the highest line received is a loss; lines above it were still in the
# sockets' buffers when the recorder was stopped, and never reached it.
missing=$(( highest - distinct ))
in_flight=$(( ${sent:-0} - highest ))
files=$(find "$captures" -maxdepth 1 -name '*CONMON *.txt' | wc -l)

# Memory after the warm-up: first, last, maximum, spread and slope (least squares, MB/h).
read -r warm last max spread slope < <(awk -F, 'NR > 1 && $1 >= 120 {
    n++; x += $1; y += $2; xx += $1 * $1; xy += $1 * $2
    if (n == 1) { first = $2; lo = $2; hi = $2 }
    if ($2 < lo) lo = $2; if ($2 > hi) hi = $2; lastv = $2
  } END {
    if (n < 2) { print "0 0 0 0 0"; exit }
    s = (n * xy - x * y) / (n * xx - x * x)
    printf "%d %d %d %d %.2f\n", first, lastv, hi, hi - lo, s * 3600 / 1024
  }' "$csv")

echo "soak: $(uname -srm), $(nproc) cores, $minutes min at $rate KiB/s"
echo "soak: recorder exit $rc; sent ${sent:-?} lines; captures: $files file(s), $total lines, $distinct distinct, $dups doubled, $missing missing, $in_flight in flight at the stop"
echo "soak: resident after warm-up ${warm} KB, at the end ${last} KB, max ${max} KB, spread ${spread} KB, slope ${slope} MB/h"
echo "soak: samples in $csv"

ok=1
[ "$rc" -eq 0 ] || { echo "soak: FAIL: the recorder exited $rc" >&2; ok=0; }
[ -n "$sent" ] || { echo "soak: FAIL: the host told no count" >&2; ok=0; }
# 16 MB of 80-byte lines is more than loopback sockets hold.
if [ "$dups" -ne 0 ] || [ "$missing" -ne 0 ] || [ "$in_flight" -lt 0 ] || [ "$in_flight" -gt 200000 ]; then
  echo "soak: FAIL: the captures do not hold every line once" >&2
  ok=0
fi
[ "$spread" -lt $((32 * 1024)) ] || { echo "soak: FAIL: memory spread over 32 MB" >&2; ok=0; }
awk -v s="$slope" 'BEGIN { exit !(s < 8) }' || { echo "soak: FAIL: memory grows 8 MB/h or more" >&2; ok=0; }
[ "$ok" -eq 1 ] && echo "soak: PASS" && exit 0
exit 1
