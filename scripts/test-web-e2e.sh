#!/usr/bin/env bash
# End-to-end tests in Debian's Chromium against the real server (Playwright starts the server itself
# and serves web/dist, so the web build must exist; one test reads the desktop build's page too).
source "$(dirname "$0")/lib.sh"
[ -x /usr/bin/chromium ] || ensure_apt "${APT_BROWSER[@]}"
[ -f "$ROOT/web/dist/index.html" ] && [ -f "$ROOT/web/dist-native/index.html" ] || build_web
cd "$ROOT/web"
npx playwright test
