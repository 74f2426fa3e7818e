#!/usr/bin/env bash
# End-to-end tests in Debian's Chromium against the real server (Playwright starts the server itself).
source "$(dirname "$0")/lib.sh"
cd "$ROOT/web"
npx playwright test
