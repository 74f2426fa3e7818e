#!/usr/bin/env bash
# The server as it is deployed: Debian's nginx in front of it with the sample configuration of
# server/deploy/nginx (TLS with a certificate made here, HTTP/2, WebSockets), a real SMTP server
# that insists on STARTTLS and a login, and Debian's Chromium through https:// and wss://.
# Everything listens on loopback only and is stopped when the suite ends.
source "$(dirname "$0")/lib.sh"
ensure_apt "${APT_DEPLOY[@]}"
[ -x /usr/bin/chromium ] || ensure_apt "${APT_BROWSER[@]}"
[ -f "$ROOT/web/dist/index.html" ] || build_web web

BASE=${DEPLOY_PORT:-4150}
HTTPS_PORT=$BASE HTTP_PORT=$((BASE + 1)) SERVER_PORT=$((BASE + 2)) DIRECT_PORT=$((BASE + 3)) SMTP_PORT=$((BASE + 4))
NAME=ombrix.test
# nginx reaches the server from this address and only it is trusted, so that the server can tell the
# proxy from the clients, which come from other loopback addresses.
PROXY_ADDRESS=127.0.0.2
WORK=$(mktemp -d /tmp/ombrix-deploy.XXXXXX)
chmod 755 "$WORK"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${KEEP_DEPLOY_WORK:-}" ]; then echo "Kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

step "Deployment: type check of the tests"
npx tsc --noEmit -p "$ROOT/server/deploy/tests/tsconfig.json" || fail "the deployment tests do not type-check"

step "Deployment: the systemd unit (server/deploy/systemd/ombrix.service)"
# Checked as written, but for where this machine keeps node; its hardening must keep its exposure
# rating at 2.0 or below (the option counts in tenths).
sed "s|^ExecStart=/usr/bin/node |ExecStart=$(command -v node) |" "$ROOT/server/deploy/systemd/ombrix.service" \
  >"$WORK/ombrix.service"
systemd-analyze verify "$WORK/ombrix.service" || fail "systemd-analyze verify rejects the unit"
systemd-analyze security --offline=yes --threshold=20 "$WORK/ombrix.service" | tail -n 1 \
  || fail "the unit's exposure rating went above 2 (systemd-analyze security)"

step "Deployment: a throwaway certificate authority and a certificate for $NAME"
mkdir -p "$WORK/tls"
(
  cd "$WORK/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Ombrix test CA" \
    -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$NAME" -keyout privkey.pem -out site.csr 2>/dev/null
  printf 'subjectAltName=DNS:%s,DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' "$NAME" >site.ext
  openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile site.ext -out cert.pem 2>/dev/null
  cat cert.pem ca.pem >fullchain.pem
  # The browser trusts exactly this key (Chromium's SPKI allow-list), Node the authority.
  openssl x509 -in cert.pem -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64 >spki.txt
  chmod 644 privkey.pem
) || fail "could not make the test certificate"

step "Deployment: nginx with server/deploy/nginx/ombrix.conf on https://$NAME:$HTTPS_PORT"
# The sample itself, with only its addresses, names and paths replaced; a replacement that no longer
# matches means the sample changed and this suite must follow.
SAMPLE="$ROOT/server/deploy/nginx/ombrix.conf"
cp "$SAMPLE" "$WORK/ombrix.conf"
replace() {
  grep -qF -- "$1" "$WORK/ombrix.conf" || fail "the sample nginx configuration no longer contains '$1'"
  FROM=$1 TO=$2 perl -0pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/g' "$WORK/ombrix.conf"
}
replace "listen [::]:80;" ""
replace "listen [::]:443 ssl http2;" ""
replace "listen 80;" "listen 127.0.0.1:$HTTP_PORT;"
replace "listen 443 ssl http2;" "listen 127.0.0.1:$HTTPS_PORT ssl http2;"
replace "/etc/letsencrypt/live/chat.example.org/" "$WORK/tls/"
replace "chat.example.org" "$NAME"
replace "server 127.0.0.1:4000;" "server 127.0.0.1:$SERVER_PORT;"
replace "root /var/www/html;" "root $WORK/www;"
mkdir -p "$WORK/www" "$WORK/nginx-tmp"
[ "$(id -u)" -eq 0 ] && chown nobody "$WORK/nginx-tmp"
cat >"$WORK/nginx.conf" <<EOF
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log warn;
worker_processes 1;
events { worker_connections 256; }
http {
  access_log $WORK/nginx-access.log;
  client_body_temp_path $WORK/nginx-tmp/body;
  proxy_temp_path $WORK/nginx-tmp/proxy;
  fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
  uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
  scgi_temp_path $WORK/nginx-tmp/scgi;
  proxy_bind $PROXY_ADDRESS;
  include $WORK/ombrix.conf;
}
EOF
/usr/sbin/nginx -t -q -c "$WORK/nginx.conf" -p "$WORK" -g "daemon off;" || fail "nginx does not accept the sample configuration"
/usr/sbin/nginx -c "$WORK/nginx.conf" -p "$WORK" -g "daemon off;" &
pids+=($!)

# The compiled server when the server package can build one, as production runs it; else through tsx.
SERVER_CMD=(node --import tsx src/main.ts)
if (cd "$ROOT/server" && node -e 'process.exit(require("./package.json").scripts?.build ? 0 : 1)'); then
  step "Deployment: building the server"
  (cd "$ROOT" && npm run build -w server >/dev/null) || fail "the server build failed"
  SERVER_CMD=(node dist/main.js)
fi

SMTP_USER=ombrix
SMTP_PASSWORD=$(openssl rand -hex 12)
common_env=(OMBRIX_HOST=127.0.0.1 OMBRIX_WEB_DIR="$ROOT/web/dist" OMBRIX_ARGON2_MEMORY_KIB=64 OMBRIX_ARGON2_TIME_COST=1)
start_server() {
  local log=$1; shift
  (cd "$ROOT/server" && exec env "${common_env[@]}" "$@" "${SERVER_CMD[@]}") >"$WORK/$log" 2>&1 &
  pids+=($!)
}
step "Deployment: the server behind nginx (port $SERVER_PORT) and one reached directly (port $DIRECT_PORT)"
start_server server-proxied.log OMBRIX_PORT="$SERVER_PORT" OMBRIX_DATA_DIR="$WORK/data-proxied" \
  OMBRIX_PUBLIC_URL="https://$NAME:$HTTPS_PORT" OMBRIX_TRUST_PROXY="$PROXY_ADDRESS" \
  OMBRIX_SMTP_URL="smtp://$SMTP_USER:$SMTP_PASSWORD@localhost:$SMTP_PORT?requireTLS=true" \
  OMBRIX_MAIL_FROM="Ombrix <no-reply@$NAME>" NODE_EXTRA_CA_CERTS="$WORK/tls/ca.pem"
start_server server-direct.log OMBRIX_PORT="$DIRECT_PORT" OMBRIX_DATA_DIR="$WORK/data-direct"

for url in "http://127.0.0.1:$SERVER_PORT" "http://127.0.0.1:$DIRECT_PORT" "https://$NAME:$HTTPS_PORT"; do
  for _ in $(seq 1 150); do
    curl -fsS --cacert "$WORK/tls/ca.pem" --resolve "$NAME:$HTTPS_PORT:127.0.0.1" "$url/api/health" >/dev/null 2>&1 && break
    sleep 0.2
  done
  curl -fsS --cacert "$WORK/tls/ca.pem" --resolve "$NAME:$HTTPS_PORT:127.0.0.1" "$url/api/health" >/dev/null \
    || { tail -n 20 "$WORK"/*.log >&2; fail "$url/api/health did not answer"; }
done

step "Deployment: tests in Chromium through https:// and wss://"
status=0
(
  cd "$ROOT/server/deploy/tests"
  export DEPLOY_NAME=$NAME DEPLOY_HTTPS_PORT=$HTTPS_PORT DEPLOY_HTTP_PORT=$HTTP_PORT DEPLOY_SERVER_PORT=$SERVER_PORT DEPLOY_DIRECT_PORT=$DIRECT_PORT \
    DEPLOY_SMTP_PORT=$SMTP_PORT DEPLOY_SMTP_USER=$SMTP_USER DEPLOY_SMTP_PASSWORD=$SMTP_PASSWORD \
    DEPLOY_TLS_DIR="$WORK/tls" DEPLOY_WORK="$WORK" DEPLOY_SPKI="$(cat "$WORK/tls/spki.txt")" \
    DEPLOY_PROXY_ADDRESS=$PROXY_ADDRESS
  npx playwright test -c "$ROOT/server/deploy/tests/playwright.config.ts" "$@"
) || status=$?
if [ $status -ne 0 ]; then
  for log in "$WORK"/*.log; do echo "--- $(basename "$log") (last lines)"; tail -n 30 "$log"; done
fi
exit $status
