#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: a private HOME, an X display (Xvfb) when
# there is none, a D-Bus session bus and an unlocked GNOME keyring serving the Secret Service.
set -euo pipefail

if [ -z "${OMBRIX_TEST_SESSION:-}" ]; then
  export OMBRIX_TEST_SESSION=1
  tmp=$(mktemp -d)
  # A web view's helper process may still be writing its shader cache for a moment after the
  # program under test has ended, so removal is retried and never decides the outcome.
  trap 'for _ in 1 2 3 4 5; do rm -rf "$tmp" 2>/dev/null && break; sleep 0.5; done; true' EXIT
  export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
    XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # Containers without user namespaces cannot run WebKit's bubblewrap sandbox; the tests load
  # only the host's own fixture pages, so they run the web view unsandboxed there.
  if ! bwrap --ro-bind / / true >/dev/null 2>&1; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  fi
  # Accessibility bus and GVfs are not needed and only slow start-up down.
  export NO_AT_BRIDGE=1 GTK_A11Y=none GIO_USE_VFS=local
  wrap=(dbus-run-session --)
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
    wrap=(xvfb-run -a -s "-screen 0 1920x1080x24" "${wrap[@]}")
  fi
  status=0
  "${wrap[@]}" "$0" "$@" || status=$?
  exit $status
fi

# Inside the session: start an unlocked keyring (its login collection is the default one).
printf 'ombrix-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill $keyring 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
"$@"
