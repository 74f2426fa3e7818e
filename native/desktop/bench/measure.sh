#!/usr/bin/env bash
# Prints the desktop host's figures: executable size, embedded bundle bytes, then, over RUNS
# rounds of launches in rotating order, for the host in its two drawing modes (OMBRIX_RENDERER=gpu,
# GTK's and WebKit's defaults; OMBRIX_RENDERER=software, cairo and no compositing) and for a bare
# WebKitGTK program showing a tiny sign-in page in the same two modes:
#   launch → page requested, → page received, → page parsed, → its start-up scripts run, → first
#   paint and → sign-in form on screen, CPU time from launch until SETTLE seconds after the form
#   (host and web view processes), idle CPU over IDLE seconds with the page shown, and
#   proportional memory (PSS) of the web process and of all the program's processes.
# Then the medians and the ratios: software against default, the host against the bare program.
# Needs a built tree (bash scripts/test-native.sh or scripts/lib.sh's build_native).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="${1:-$HERE/../build}"
RUNS="${RUNS:-5}"
SETTLE="${SETTLE:-2}"
IDLE="${IDLE:-5}"
if [ -z "${OMBRIX_TEST_SESSION:-}" ]; then
  cmake --build "$BUILD" --target ombrix-desktop bundle_report startup_probe bare_probe >/dev/null
  exec "$HERE/../tests/run-in-session.sh" bash "$HERE/measure.sh" "$@"
fi

# Launch times depend on what else the machine runs; the load average says how busy it was.
echo "== Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== Executable"
stat -c '%n: %s bytes' "$BUILD/ombrix-desktop"
echo "== Embedded bundle (path, stored, served)"
"$BUILD/bench/bundle_report"

TICKS=$(getconf CLK_TCK)
descendants() { local c; for c in $(pgrep -P "$1" || true); do echo "$c"; descendants "$c"; done; }
# user + system CPU of the processes, in ms (the name in /proc/pid/stat ends at the last ")")
cpu_ms() {
  local total=0 p t
  for p in "$@"; do
    t=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{print $12 + $13}') || t=0
    total=$((total + ${t:-0}))
  done
  echo $((total * 1000 / TICKS))
}
pss_kb() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# launch <variant> <command…>: one JSON line of figures for one launch.
launch() {
  local variant=$1 out start pid line
  shift
  out=$(mktemp)
  start=$(date +%s%3N)
  "$@" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 300); do [ -s "$out" ] && break; sleep 0.1; done
  line=$(cat "$out")
  if [ -z "$line" ]; then
    echo "{\"variant\":\"$variant\",\"failed\":true}"
  else
    local cpu_shown cpu_settled cpu_idle all web=0 total=0 p
    sleep "$SETTLE"
    cpu_settled=$(cpu_ms "$pid" $(descendants "$pid"))
    sleep "$IDLE"
    all="$pid $(descendants "$pid")"
    cpu_idle=$(( $(cpu_ms $all) - cpu_settled ))
    for p in $all; do
      [ "$(cat "/proc/$p/comm" 2>/dev/null)" = bwrap ] && continue  # the sandbox launcher
      kb=$(pss_kb "$p"); total=$((total + kb))
      case "$(cat "/proc/$p/comm" 2>/dev/null)" in WebKitWebProc*) web=$((web + kb)) ;; esac  # comm is cut at 15 bytes
    done
    node -e '
      const [variant, line, start, settled, idle, web, total] = process.argv.slice(1);
      const p = JSON.parse(line);
      console.log(JSON.stringify({ variant, renderer: p.renderer, detectMs: p.detectMs,
        requested: Math.round(p.timeOrigin - Number(start)),
        received: Math.round(p.timeOrigin + (p.responseEnd ?? NaN) - Number(start)),
        parsed: Math.round(p.timeOrigin + (p.domInteractive ?? NaN) - Number(start)),
        scripted: Math.round(p.timeOrigin + (p.domContentLoaded ?? NaN) - Number(start)),
        paint: Math.round(p.timeOrigin + p.firstContentfulPaint - Number(start)),
        form: p.signInShownAt - Number(start), startupCpu: Number(settled), idleCpu: Number(idle),
        webPss: Number(web), totalPss: Number(total) }));
    ' "$variant" "$line" "$start" "$cpu_settled" "$cpu_idle" "$web" "$total"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$out"
}

host=("$BUILD/bench/startup_probe")
bare=("$BUILD/bench/bare_probe")
# VARIANTS="host-software bare-software" limits a run to those launches.
read -ra variants <<<"${VARIANTS:-host-default host-software bare-default bare-software}"
run_variant() {
  case $1 in
    host-default) launch "$1" env OMBRIX_RENDERER=gpu "${host[@]}" ;;
    host-software) launch "$1" env OMBRIX_RENDERER=software "${host[@]}" ;;
    bare-default) launch "$1" "${bare[@]}" ;;
    bare-software) launch "$1" "${bare[@]}" --software ;;
  esac
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
# As for anyone who has run it before: the data folder exists, and what the page remembers a few
# seconds after it starts (the fonts this machine lacks) is stored.
SETTLE=6 IDLE=0 launch host-warm-up "${host[@]}" >/dev/null
echo "== Automatic choice (OMBRIX_RENDERER unset)"
launch host-auto env -u OMBRIX_RENDERER "${host[@]}" | tee -a "$results"
launch bare-default "${bare[@]}" >/dev/null  # warms the bare program's caches alike
echo "== $RUNS rounds (order rotates each round; SETTLE=${SETTLE}s, IDLE=${IDLE}s)"
for round in $(seq 1 "$RUNS"); do
  for i in "${!variants[@]}"; do
    run_variant "${variants[$(( (i + round) % ${#variants[@]} ))]}" | tee -a "$results"
  done
done
node "$HERE/summary.mjs" "$results"
echo "== Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
