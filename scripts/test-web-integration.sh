#!/usr/bin/env bash
# The interface's client core against the real server: real HTTP and Socket.IO on loopback,
# a temporary data folder per test file, two users.
source "$(dirname "$0")/lib.sh"
cd "$ROOT/web"
npx tsc --noEmit -p e2e-core
npx vitest run --config e2e-core/vitest.config.ts
