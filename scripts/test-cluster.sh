#!/usr/bin/env bash
# Cluster mode as users would run it: three server instances (the built server), one PostgreSQL, one
# Redis and HAProxy, all real processes on loopback, started and stopped by each test file; then the
# faults (an instance killed, Redis and PostgreSQL restarted).
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_SERVER[@]}" "${APT_POSTGRES[@]}" redis-server haproxy
ensure_npm
build_server
cd "$ROOT/server"
step "Cluster: three instances behind HAProxy, PostgreSQL, Redis"
npx vitest run --config vitest.cluster.config.ts
