#!/usr/bin/env bash
# Desktop host: core unit tests through CTest.
source "$(dirname "$0")/lib.sh"
ctest --test-dir "$ROOT/native/desktop/build" --output-on-failure
