# Shared helpers for the entry-point scripts. Source it; do not run it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export ROOT

step() { printf '\n\033[1m==> %s\033[0m\n' "$*"; }
fail() { printf '\033[31merror:\033[0m %s\n' "$*" >&2; exit 1; }

# Debian packages each layer needs; installed only when one is missing.
APT_SERVER=(python3 make g++)
APT_BROWSER=(chromium xvfb xauth fonts-dejavu-core)
APT_NATIVE=(cmake g++ pkg-config libgtest-dev libwebkitgtk-6.0-dev libgtk-4-dev libsecret-1-dev
  libglib2.0-dev-bin libbrotli-dev nlohmann-json3-dev libssl-dev clang libclang-rt-14-dev
  gnome-keyring dbus dbus-x11 webkit2gtk-driver libsecret-tools xvfb xauth procps
  dpkg-dev desktop-file-utils appstream hicolor-icon-theme xdotool)
# The deployment suite: Debian's nginx in front of the server, a mail server (aiosmtpd on Debian's own
# Python, not whichever python3 comes first on the PATH) and systemd-analyze for the service unit.
APT_DEPLOY=(nginx openssl python3-aiosmtpd curl systemd)
# The Windows host, cross-built with mingw-w64 and tested under Wine (plus what the bundle
# generator, which runs on this machine, needs).
APT_WINDOWS=(cmake g++ pkg-config libbrotli-dev nlohmann-json3-dev libssl-dev googletest
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64)

ensure_apt() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "Installing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q || fail "apt-get update failed; check the network or the package sources"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || fail "could not install ${missing[*]}"
}

# 20.19 is the first Node.js 20 that loads ES modules through require(), which the server's packages use.
ensure_node() {
  command -v node >/dev/null || fail "Node.js 20.19 or newer is required (node not found)"
  node -e 'const [major, minor] = process.versions.node.split(".").map(Number);
    process.exit(major > 20 || (major === 20 && minor >= 19) ? 0 : 1)' \
    || fail "Node.js 20.19 or newer is required (found $(node -v)); install a newer Node.js and run again"
}

# npm ci only when the lock file changed since the last install.
ensure_npm() {
  ensure_node
  local stamp="$ROOT/node_modules/.ombrix-lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$ROOT/package-lock.json"; then return 0; fi
  step "Installing npm packages (npm ci)"
  (cd "$ROOT" && npm ci --no-audit --no-fund) || fail "npm ci failed"
  cp "$ROOT/package-lock.json" "$stamp"
}

# True when a build of the interface written with `stamp` (holding `want`) is missing or older
# than any of its sources: web/ and protocol/ (outputs and test reports aside) and the lock file.
web_outdated() {
  local stamp=$1 want=$2
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] || return 0
  [ "$ROOT/package-lock.json" -nt "$stamp" ] && return 0
  # Below the top folders: web/ itself changes whenever a build or a test run makes its outputs.
  local changed
  changed=$(find "$ROOT/web" "$ROOT/protocol" -mindepth 1 \
    \( -name node_modules -o -path "$ROOT/web/dist" -o -path "$ROOT/web/dist-native" \
       -o -path "$ROOT/web/test-results" -o -path "$ROOT/web/playwright-report" \) -prune \
    -o -newer "$stamp" -print -quit)
  [ -n "$changed" ]
}

# build_web [web] [native]: builds web/dist (the web version) and/or web/dist-native (the bundle the
# desktop host embeds, with OMBRIX_API_BASE as its default server), both when none is named.
# A build whose sources did not change since it was made is kept.
build_web() {
  local outputs=("$@") base="${OMBRIX_API_BASE:-http://127.0.0.1:4000/api}" todo=() out stamp want
  [ ${#outputs[@]} -gt 0 ] || outputs=(web native)
  for out in "${outputs[@]}"; do
    stamp="$ROOT/node_modules/.ombrix-build-$out"
    want=$([ "$out" = native ] && echo "$base" || echo web)
    local index="$ROOT/web/dist/index.html"
    [ "$out" = native ] && index="$ROOT/web/dist-native/index.html"
    if [ -f "$index" ] && ! web_outdated "$stamp" "$want"; then continue; fi
    todo+=("$out")
  done
  if [ ${#todo[@]} -eq 0 ]; then
    step "The web interface is up to date (${outputs[*]})"
    return 0
  fi
  step "Building the web interface (${todo[*]})"
  # Stamped from the start, so that a source edited during the build makes the next run build again.
  local started="$ROOT/node_modules/.ombrix-build-started"
  touch "$started"
  (cd "$ROOT/web" && npx tsc --noEmit -p .) || fail "the web interface does not type-check"
  for out in "${todo[@]}"; do
    if [ "$out" = native ]; then
      (cd "$ROOT/web" && OMBRIX_API_BASE="$base" npx vite build --mode native --logLevel warn) \
        || fail "the web build (web/dist-native) failed"
      echo "$base" >"$ROOT/node_modules/.ombrix-build-native"
    else
      (cd "$ROOT/web" && npx vite build --logLevel warn) || fail "the web build (web/dist) failed"
      echo web >"$ROOT/node_modules/.ombrix-build-web"
    fi
    touch -r "$started" "$ROOT/node_modules/.ombrix-build-$out"
  done
  rm -f "$started"
}

# build_native [cmake options]: the desktop host in native/desktop/build. The tests, fuzzers and
# benchmark are built too unless -DOMBRIX_BUILD_TESTS=OFF is given (the run command leaves them out).
build_native() {
  step "Building the desktop host (native/desktop/build)"
  cmake -S "$ROOT/native/desktop" -B "$ROOT/native/desktop/build" -DCMAKE_BUILD_TYPE=Release \
    -DOMBRIX_BUILD_TESTS=ON "$@" >/dev/null || fail "cmake configure failed"
  cmake --build "$ROOT/native/desktop/build" -j "$(nproc)" || fail "the desktop host build failed"
}

# A throwaway PostgreSQL (Debian's 15) for the tests and scripts/cluster.sh, in a folder of its own.
APT_POSTGRES=(postgresql-15)
PG_BIN=/usr/lib/postgresql/15/bin
# The system user the server runs as when we are root: PostgreSQL refuses to run as root.
PG_USER=ombrix-pg

# free_port: a loopback TCP port that nothing listens on right now.
free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'
}

pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$PG_USER" -- "$@"; else "$@"; fi
}

# start_postgres DIR [PORT]: a PostgreSQL in DIR (a fresh folder, e.g. from mktemp -d; made and
# initialised the first time), listening on 127.0.0.1:PORT (a free port when none is given) and on a Unix
# socket in DIR, without passwords (loopback only), tuned for throwaway data (no fsync; PG_OPTIONS adds
# "-c name=value" options). Prints its address, postgres://ombrix@127.0.0.1:PORT/ombrix, and nothing
# else on standard output. Stop it with stop_postgres DIR; starting it again keeps its data and port.
start_postgres() {
  local dir=$1 port=${2:-}
  ensure_apt "${APT_POSTGRES[@]}" >&2
  [ -n "$port" ] || port=$(cat "$dir/port" 2>/dev/null || free_port)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    id -u "$PG_USER" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$PG_USER"
    chown "$PG_USER" "$dir"
  fi
  chmod 700 "$dir"
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    pg_as_owner "$PG_BIN/initdb" -D "$dir/data" -U ombrix --auth=trust --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; fail "initdb in $dir failed"; }
  fi
  local options="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=300"
  options+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off ${PG_OPTIONS:-}"
  pg_as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$options" start >/dev/null \
    || { tail -n 20 "$dir/server.log" >&2; fail "PostgreSQL in $dir did not start"; }
  echo "$port" >"$dir/port"
  if ! pg_as_owner "$PG_BIN/psql" -h "$dir" -p "$port" -U ombrix -d postgres -qAtc "SELECT 1 FROM pg_database WHERE datname = 'ombrix'" | grep -q 1; then
    pg_as_owner "$PG_BIN/createdb" -h "$dir" -p "$port" -U ombrix ombrix || fail "could not make the database in $dir"
  fi
  echo "postgres://ombrix@127.0.0.1:$port/ombrix"
}

# stop_postgres DIR: stops the PostgreSQL that start_postgres DIR started (nothing when it is not running).
stop_postgres() {
  local dir=$1
  [ -f "$dir/data/postmaster.pid" ] || return 0
  pg_as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
}

# The server runs from its build (server/dist: plain JavaScript, no loader), made again when a source of
# it, the shared protocol or the installed packages changed since.
build_server() {
  local built="$ROOT/server/dist/main.js" started changed=""
  if [ -f "$built" ]; then
    changed=$(find "$ROOT/server/src" "$ROOT/server/build.mjs" "$ROOT/server/package.json" "$ROOT/protocol/src" \
      "$ROOT/protocol/package.json" "$ROOT/package-lock.json" -newer "$built" -print -quit)
    if [ -z "$changed" ]; then
      step "The server is up to date (server/dist)"
      return 0
    fi
  fi
  step "Building the server (server/dist)"
  # Dated from the start, so that a source edited during the build makes the next run build again.
  started=$(mktemp)
  (cd "$ROOT/server" && node build.mjs) || { rm -f "$started"; fail "the server build failed"; }
  touch -r "$started" "$built"
  rm -f "$started"
}

# haproxy_config PORT NAME:PORT...: server/deploy/haproxy/ombrix.cfg listening on 127.0.0.1:PORT in front
# of the named instances on loopback, checked every half second (a killed one leaves within a second).
haproxy_config() {
  local front=$1; shift
  local servers="" instance
  for instance in "$@"; do
    servers+="    server ${instance%%:*} 127.0.0.1:${instance#*:} check cookie ${instance%%:*}\n"
  done
  sed -e "s|^    bind .*|    bind 127.0.0.1:$front|" \
      -e "s|^    default-server .*|    default-server inter 500ms fall 2 rise 1|" \
      -e '/^    server /d' "$ROOT/server/deploy/haproxy/ombrix.cfg"
  printf '%b' "$servers"
}
