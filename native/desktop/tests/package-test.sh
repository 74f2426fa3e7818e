#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it, checks its layout, desktop entry and AppStream
# metadata with the freedesktop validators, and starts the unpacked program under a display.
#   package-test.sh <build dir>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = ombrix-desktop ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0 ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q libwebkitgtk-6.0 || fail "dependencies not computed: $(dpkg-deb -f "$deb" Depends)"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
id=app.taluse.desktop
share="$root/usr/share"
for f in usr/bin/ombrix "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml"; do
  [ -f "$root/$f" ] || fail "missing $f"
done
[ -x "$root/usr/bin/ombrix" ] || fail "ombrix is not executable"
# Each icon is a PNG of the size its folder names (width and height from the PNG header).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $2*65536+$3*256+$4 "x" $6*65536+$7*256+$8}'; }
for pair in 32x32:32x32 128x128:128x128 128x128@2:256x256 256x256:256x256; do
  icon="$share/icons/hicolor/${pair%%:*}/apps/$id.png"
  [ -f "$icon" ] || fail "missing icon $icon"
  [ "$(png_size "$icon")" = "${pair#*:}" ] || fail "$icon is $(png_size "$icon"), not ${pair#*:}"
done
grep -qx "Exec=ombrix" "$share/applications/$id.desktop" || fail "Exec is not ombrix"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "Icon is not $id"
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

[ "$("$root/usr/bin/ombrix" --version)" = "Ombrix 1.0.0" ] || fail "--version"
status=0
"$root/usr/bin/ombrix" --automation 2>/dev/null || status=$?
[ $status -eq 2 ] || fail "the packaged program accepted --automation (status $status)"

# Started under a display it opens its web view (whose content process appears), keeps its window
# open until asked to close, then ends with 0.
"$here/run-in-session.sh" sh -c '
  "$0" 2>"$1" & pid=$!
  for _ in $(seq 1 300); do
    pgrep -P $pid -f WebKitWebProcess >/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  kill -0 $pid 2>/dev/null || { echo "ombrix ended early:"; cat "$1"; exit 1; }
  pgrep -P $pid -f WebKitWebProcess >/dev/null || { echo "no web view was started"; exit 1; }
  kill -TERM $pid
  wait $pid' "$root/usr/bin/ombrix" "$tmp/stderr" || { cat "$tmp/stderr"; fail "the unpacked program did not run"; }
if grep -q "error while running" "$tmp/stderr"; then cat "$tmp/stderr"; fail "errors on standard error"; fi
echo "package $(basename "$deb") passed"
