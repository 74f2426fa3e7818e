#!/usr/bin/env bash
# Server contract and realtime suites: a real server on loopback against a temporary SQLite file.
# Expects the npm packages in place (scripts/test.sh installs them first).
source "$(dirname "$0")/lib.sh"
cd "$ROOT/server"
step "Server and protocol: type check"
npx tsc --noEmit -p .
npx tsc --noEmit -p ../protocol
step "Server: layering (routes -> services -> storage)"
npx depcruise src --config .dependency-cruiser.cjs
step "Server: contract and realtime tests"
npx vitest run
