#!/usr/bin/env bash
# Installs what is missing, builds, starts the local server and opens the desktop window
# (or prints the web address when there is no display). Ctrl+C stops everything it started.
source "$(dirname "$0")/lib.sh"
HOST=127.0.0.1
PORT="${OMBRIX_PORT:-4000}"
DATA_DIR="${OMBRIX_DATA_DIR:-$ROOT/data}"
HAS_DISPLAY=""
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && HAS_DISPLAY=1

ensure_apt "${APT_SERVER[@]}"
[ -n "$HAS_DISPLAY" ] && ensure_apt "${APT_NATIVE[@]}"
ensure_npm
OMBRIX_API_BASE="http://$HOST:$PORT/api" build_web
[ -n "$HAS_DISPLAY" ] && build_native

pids=()
cleanup() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup INT TERM EXIT

step "Starting the local server on http://$HOST:$PORT (data in $DATA_DIR)"
mkdir -p "$DATA_DIR"
(cd "$ROOT/server" && OMBRIX_HOST=$HOST OMBRIX_PORT=$PORT OMBRIX_DATA_DIR="$DATA_DIR" OMBRIX_DEMO=1 \
  exec npx tsx src/main.ts) &
pids+=($!)

for _ in $(seq 1 100); do
  curl -fsS "http://$HOST:$PORT/api/health" >/dev/null 2>&1 && break
  kill -0 "${pids[0]}" 2>/dev/null || fail "the server stopped during start-up (see its output above)"
  sleep 0.2
done
curl -fsS "http://$HOST:$PORT/api/health" >/dev/null 2>&1 || fail "the server did not answer /api/health"

HOST_BIN="$ROOT/native/desktop/build/ombrix-desktop"
if [ -n "$HAS_DISPLAY" ] && [ -x "$HOST_BIN" ]; then
  step "Opening the desktop window (close it or press Ctrl+C to stop)"
  "$HOST_BIN" &
  pids+=($!)
  wait "${pids[1]}" || true
else
  step "Ombrix is running: open http://$HOST:$PORT/ in a browser (Ctrl+C stops the server)"
  wait "${pids[0]}"
fi
