#!/usr/bin/env bash
# Installs what is missing, builds what it runs, starts the local server and opens the desktop
# window (or prints the web address when there is no display). Ctrl+C stops everything it started.
source "$(dirname "$0")/lib.sh"

HOST=127.0.0.1
PORT="${OMBRIX_PORT:-4000}"
DATA_DIR="${OMBRIX_DATA_DIR:-$ROOT/data}"
HAS_DISPLAY=""
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && HAS_DISPLAY=1

ensure_apt "${APT_SERVER[@]}"
[ -n "$HAS_DISPLAY" ] && ensure_apt "${APT_NATIVE[@]}"
ensure_npm
if [ -n "$HAS_DISPLAY" ]; then
  OMBRIX_API_BASE="http://$HOST:$PORT/api" build_web native
  # Only the executable: the test command builds the tests, fuzzers and benchmark.
  build_native -DOMBRIX_BUILD_TESTS=OFF
else
  build_web web
fi
build_server

pids=()
stopping=""  # what the closing line names, set as each part starts
cleanup() {
  trap - INT TERM HUP EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$stopping" ] && printf '\n\033[1m==> Stopped %s.\033[0m\n' "$stopping"
  return 0
}
trap 'cleanup; exit 0' INT TERM HUP
trap cleanup EXIT

mkdir -p "$DATA_DIR"
step "Starting the local server on http://$HOST:$PORT (data in $DATA_DIR)"
if [ -z "${OMBRIX_SMTP_URL:-}" ]; then
  echo "No mail server is configured (OMBRIX_SMTP_URL), so mail is shown in this terminal: registration"
  echo "codes and password-reset links appear below as framed blocks."
fi
# One process (no npm, npx or TypeScript loader), so stopping it stops the server. setsid keeps
# Ctrl+C from reaching it directly: this script stops it, so the closing line comes after it ended.
(cd "$ROOT/server" && OMBRIX_HOST=$HOST OMBRIX_PORT=$PORT OMBRIX_DATA_DIR="$DATA_DIR" OMBRIX_DEMO=1 \
  exec setsid node dist/main.js) &
pids+=($!)
stopping="the local server"

for _ in $(seq 1 100); do
  curl -fsS "http://$HOST:$PORT/api/health" >/dev/null 2>&1 && break
  kill -0 "${pids[0]}" 2>/dev/null || { stopping=""; fail "the server stopped during start-up (see its output above)"; }
  sleep 0.2
done
curl -fsS "http://$HOST:$PORT/api/health" >/dev/null 2>&1 || fail "the server did not answer /api/health"

HOST_BIN="$ROOT/native/desktop/build/ombrix-desktop"
if [ -n "$HAS_DISPLAY" ] && [ -x "$HOST_BIN" ]; then
  step "Opening the desktop window (close it or press Ctrl+C to stop)"
  setsid "$HOST_BIN" &
  pids+=($!)
  stopping="the desktop window and the local server"
  wait "${pids[1]}" || true
  stopping="the local server (the desktop window was closed)"
else
  step "Ombrix is running: open http://$HOST:$PORT/ in a browser (Ctrl+C stops the server)"
  wait "${pids[0]}" || true
  stopping=""
  fail "the local server stopped by itself (see its output above)"
fi
