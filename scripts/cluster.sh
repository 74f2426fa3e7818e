#!/usr/bin/env bash
# A cluster on this machine, from Debian's packages: PostgreSQL in a folder of its own, Redis, three
# server instances and HAProxy in front (cookie stickiness, health checks). Loopback only; prints the
# one address to open; Ctrl+C stops all of it. The data stays in data-cluster/ for the next start.
#   CLUSTER_PORT=4400 (HAProxy; Redis, PostgreSQL and the instances take the next five ports)
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_SERVER[@]}" "${APT_POSTGRES[@]}" redis-server haproxy
ensure_npm
build_web web
build_server

FRONT=${CLUSTER_PORT:-4400}
REDIS_PORT=$((FRONT + 1)) PG_PORT=$((FRONT + 2))
NAMES=(a b c)
WORK="${CLUSTER_DIR:-$ROOT/data-cluster}"
mkdir -p "$WORK/pg" "$WORK/redis" "$WORK/files"

pids=()
cleanup() {
  trap - INT TERM HUP EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  stop_postgres "$WORK/pg" || true
  printf '\n\033[1m==> Stopped the cluster (data kept in %s).\033[0m\n' "$WORK"
}
trap 'cleanup; exit 0' INT TERM HUP
trap cleanup EXIT

step "PostgreSQL on 127.0.0.1:$PG_PORT (data in $WORK/pg)"
DATABASE_URL=$(start_postgres "$WORK/pg" "$PG_PORT")

step "Redis on 127.0.0.1:$REDIS_PORT"
# Only live state lives here (limits, presence, events in flight); nothing needs to survive a restart.
setsid redis-server --bind 127.0.0.1 --port "$REDIS_PORT" --save "" --appendonly no --dir "$WORK/redis" \
  --loglevel warning &
pids+=($!)

FRONT_URL="http://127.0.0.1:$FRONT"
instances=()
for i in "${!NAMES[@]}"; do
  name=${NAMES[$i]} port=$((FRONT + 3 + i))
  step "Instance $name on 127.0.0.1:$port"
  # setsid: Ctrl+C reaches this script only, which stops the instances in order.
  (cd "$ROOT/server" && OMBRIX_HOST=127.0.0.1 OMBRIX_PORT=$port OMBRIX_INSTANCE_NAME=$name \
    OMBRIX_DATABASE_URL="$DATABASE_URL" OMBRIX_REDIS_URL="redis://127.0.0.1:$REDIS_PORT" \
    OMBRIX_DATA_DIR="$WORK/files" OMBRIX_PUBLIC_URL="$FRONT_URL" OMBRIX_ORIGINS="$FRONT_URL,ombrix://app,http://ombrix.localhost" \
    OMBRIX_TRUST_PROXY=127.0.0.1 OMBRIX_DEMO=1 exec setsid node dist/main.js) &
  pids+=($!)
  instances+=("$name:$port")
done
for i in "${!NAMES[@]}"; do
  port=$((FRONT + 3 + i))
  for _ in $(seq 1 150); do
    curl -fsS "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
    kill -0 "${pids[$((i + 1))]}" 2>/dev/null || fail "instance ${NAMES[$i]} stopped during start-up (see its output above)"
    sleep 0.2
  done
done

step "HAProxy on $FRONT_URL"
haproxy_config "$FRONT" "${instances[@]}" >"$WORK/haproxy.cfg"
setsid haproxy -db -f "$WORK/haproxy.cfg" &
pids+=($!)
for _ in $(seq 1 50); do curl -fsS "$FRONT_URL/api/health" >/dev/null 2>&1 && break; sleep 0.2; done
curl -fsS "$FRONT_URL/api/health" >/dev/null 2>&1 || fail "HAProxy does not answer on $FRONT_URL"

step "Ombrix cluster is running: open $FRONT_URL/ in a browser (Ctrl+C stops all of it)"
# Any part that stops by itself ends the whole cluster, which then says so.
wait -n "${pids[@]}" || true
fail "a part of the cluster stopped by itself (see its output above)"
