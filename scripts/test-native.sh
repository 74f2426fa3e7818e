#!/usr/bin/env bash
# Desktop host: core unit tests, the embedded bundle, bounded fuzz runs and the Linux backend
# against a real window (Xvfb), keyring and notification service, all through CTest.
# The integration test starts its own X display and D-Bus session when there is none.
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_NATIVE[@]}"
build_native
ctest --test-dir "$ROOT/native/desktop/build" --output-on-failure
