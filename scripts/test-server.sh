#!/usr/bin/env bash
# Server contract and realtime suites: a real server on loopback against a temporary SQLite file.
source "$(dirname "$0")/lib.sh"
cd "$ROOT/server"
npx tsc --noEmit -p .
npx vitest run
