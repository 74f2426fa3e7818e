#!/usr/bin/env bash
# Server contract and realtime suites: a real server on loopback against a temporary SQLite file, then the
# same suite again with every server on a database of its own in a throwaway PostgreSQL.
# Expects the npm packages in place (scripts/test.sh installs them first).
source "$(dirname "$0")/lib.sh"
cd "$ROOT/server"
step "Server and protocol: type check"
npx tsc --noEmit -p .
npx tsc --noEmit -p ../protocol
step "Server: layering (routes -> services -> storage)"
npx depcruise src --config .dependency-cruiser.cjs
step "Server: contract and realtime tests (SQLite)"
npx vitest run

step "Server: contract and realtime tests again on PostgreSQL (the SQLite-only files are left out: see vitest.config.ts)"
pg_dir=$(mktemp -d)
trap 'stop_postgres "$pg_dir" || true; rm -rf "$pg_dir"' EXIT
pg_url=$(start_postgres "$pg_dir")
started=$SECONDS
OMBRIX_TEST_DATABASE_URL=$pg_url npx vitest run
echo "PostgreSQL pass: $((SECONDS - started)) s"
