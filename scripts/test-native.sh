#!/usr/bin/env bash
# Desktop host: core unit tests (also under ASan and UBSan), the embedded bundle, the page script
# in Node, bounded fuzz runs, the Linux backend against a real window (Xvfb), keyring and
# notification service, the real executable against the real server through WebKitWebDriver, and
# the Debian package (built with CPack, unpacked, validated, started), all through CTest.
# The integration test starts its own X display and D-Bus session when there is none.
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_NATIVE[@]}"
ensure_npm  # the end-to-end test runs the server and a WebDriver client
[ -f "$ROOT/web/dist-native/index.html" ] || build_web
build_native
ctest --test-dir "$ROOT/native/desktop/build" --output-on-failure
