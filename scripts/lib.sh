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
  dpkg-dev desktop-file-utils appstream hicolor-icon-theme)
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

ensure_node() {
  command -v node >/dev/null || fail "Node.js 20 or newer is required (node not found)"
  local major
  major=$(node -p 'process.versions.node.split(".")[0]')
  [ "$major" -ge 20 ] || fail "Node.js 20 or newer is required (found $(node -v))"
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

build_web() {
  step "Building the web interface (web/dist and web/dist-native)"
  (cd "$ROOT/web" && OMBRIX_API_BASE="${OMBRIX_API_BASE:-http://127.0.0.1:4000/api}" npm run build --silent) \
    || fail "the web build failed"
}

build_native() {
  step "Building the desktop host (native/desktop/build)"
  cmake -S "$ROOT/native/desktop" -B "$ROOT/native/desktop/build" -DCMAKE_BUILD_TYPE=Release >/dev/null \
    || fail "cmake configure failed"
  cmake --build "$ROOT/native/desktop/build" -j "$(nproc)" || fail "the desktop host build failed"
}
