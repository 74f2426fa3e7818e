#!/usr/bin/env bash
# Desktop host: core unit tests (also under ASan and UBSan), the embedded bundle, the page script
# in Node, bounded fuzz runs, the Linux backend against a real window (Xvfb), keyring and
# notification service, the real executable against the real server through WebKitWebDriver, and
# the Debian package (built with CPack, unpacked, validated, started), all through CTest.
# A cross-client test has the host talk to a person in Chromium using the web version.
# The integration test starts its own X display and D-Bus session when there is none.
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_NATIVE[@]}" "${APT_BROWSER[@]}"
ensure_npm  # the end-to-end tests run the server, a WebDriver client and Playwright
build_web
build_native
ctest --test-dir "$ROOT/native/desktop/build" --output-on-failure
