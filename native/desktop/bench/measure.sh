#!/usr/bin/env bash
# Prints the desktop host's figures: executable size, embedded bundle bytes, time from launch
# to the page's first paint and to the sign-in form, and resident memory with the sign-in page
# shown (host process and the web view's processes separately). Needs a built tree
# (bash scripts/test-native.sh or scripts/lib.sh's build_native).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="${1:-$HERE/../build}"
RUNS="${RUNS:-5}"
if [ -z "${OMBRIX_TEST_SESSION:-}" ]; then
  cmake --build "$BUILD" --target ombrix-desktop bundle_report startup_probe >/dev/null
  exec "$HERE/../tests/run-in-session.sh" bash "$HERE/measure.sh" "$@"
fi

echo "== Executable"
stat -c '%n: %s bytes' "$BUILD/ombrix-desktop"
echo "== Embedded bundle (path, stored, served)"
"$BUILD/bench/bundle_report"

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() { local c; for c in $(pgrep -P "$1" || true); do echo "$c"; descendants "$c"; done; }
echo "== Start-up ($RUNS launches; the first one creates the data folder)"
for run in $(seq 1 "$RUNS"); do
  out=$(mktemp)
  start=$(date +%s%3N)
  "$BUILD/bench/startup_probe" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 300); do [ -s "$out" ] && break; sleep 0.05; done
  line=$(cat "$out")
  [ -n "$line" ] || { echo "run $run: the sign-in page did not appear"; kill "$pid"; continue; }
  sleep 2  # let the page settle before sampling memory
  host=$(rss_kb "$pid")
  web=0
  details=""
  for cpid in $(descendants "$pid"); do
    name=$(cat "/proc/$cpid/comm" 2>/dev/null || echo gone)
    [ "$name" = bwrap ] && continue  # the sandbox launcher, not a web view process
    kb=$(rss_kb "$cpid"); web=$((web + kb)); details="$details $name=$((kb / 1024))MiB"
  done
  RUN=$run node -e '
    const [line, start, host, web, details] = process.argv.slice(1);
    const p = JSON.parse(line);
    const paint = p.timeOrigin + p.firstContentfulPaint - Number(start);
    console.log(`run ${process.env.RUN}: launch to first paint ${paint.toFixed(0)} ms, to sign-in form ${p.signInShownAt - Number(start)} ms; ` +
      `RSS host ${(host / 1024).toFixed(1)} MiB, web view processes ${(web / 1024).toFixed(1)} MiB (${details.trim()})`);
  ' "$line" "$start" "$host" "$web" "$details"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -f "$out"
done
