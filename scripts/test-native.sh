#!/usr/bin/env bash
# Desktop host: core unit tests, the embedded bundle, bounded fuzz runs and the Linux backend
# against a real window (Xvfb), keyring and notification service, and the real executable against
# the real server through WebKitWebDriver, all through CTest.
# The integration test starts its own X display and D-Bus session when there is none.
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_NATIVE[@]}"
ensure_npm  # the end-to-end test runs the server and a WebDriver client
[ -f "$ROOT/web/dist-native/index.html" ] || build_web
build_native
ctest --test-dir "$ROOT/native/desktop/build" --output-on-failure
