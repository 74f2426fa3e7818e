#!/usr/bin/env bash
# Ordinary chat traffic for MINUTES (60 unless given) against one signed-in client on a local
# server, printing the client's web process memory (RSS, PSS, anonymous, from smaps_rollup), its
# DOM size, the audio contexts it holds and any message missing or doubled, every SOAK_EVERY (5)
# minutes. A benchmark, not a test: it prints figures and asserts nothing.
#   SOAK_CLIENT=desktop   the desktop host's automation build under WebKitWebDriver (the default)
#   SOAK_CLIENT=chromium  Chromium with the web version, its session resumed without a click
#   SOAK_SOUND=off        with the message sound turned off in the user's settings
#   SOAK_NOTIFY=off       with message notifications turned off in the user's settings
#   SOAK_PICTURES=off     no picture messages; SOAK_TYPING=off: no typing signals before messages
# Runs in a private desktop session (Xvfb, D-Bus, keyring), so several soaks can run side by side.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
MINUTES="${1:-60}"
BUILD="${2:-$HERE/../build}"
if [ -z "${OMBRIX_TEST_SESSION:-}" ]; then
  source "$HERE/../../../scripts/lib.sh"
  ensure_npm
  if [ "${SOAK_CLIENT:-desktop}" = chromium ]; then
    build_web web
  else
    build_web native
    [ -f "$BUILD/CMakeCache.txt" ] || build_native
    cmake --build "$BUILD" --target ombrix-desktop-automation notification_double >/dev/null
  fi
  exec "$HERE/../tests/run-in-session.sh" bash "$HERE/soak.sh" "$MINUTES" "$BUILD"
fi
exec "$HERE/../../../node_modules/.bin/tsx" "$HERE/soak.mjs" "$MINUTES" "$BUILD/tests/ombrix-desktop-automation" \
  "$BUILD/tests/notification_double"
