#!/usr/bin/env bash
# The delivery benchmark on SQLite (one instance) and on PostgreSQL with Redis (one instance, and three
# behind HAProxy): prints figures, asserts nothing. See server/README.md, "Cluster mode".
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_SERVER[@]}" "${APT_POSTGRES[@]}" redis-server haproxy
ensure_npm
build_server
cd "$ROOT/server" && npx tsx bench/cluster.ts
