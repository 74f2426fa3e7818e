#!/usr/bin/env bash
# Renders the packaging icons from the interface's brand mark (web/public/icon.svg). Run by hand
# after the mark changes and commit the results; needs librsvg2-bin, icoutils and icnsutils.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mark="$here/../../../web/public/icon.svg"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$mark" -o "$tmp/$size.png"
done
cp "$tmp/32.png" "$here/32x32.png"
cp "$tmp/128.png" "$here/128x128.png"
cp "$tmp/256.png" "$here/128x128@2x.png"
icotool -c -o "$here/icon.ico" "$tmp"/{16,24,32,48,64}.png -r "$tmp/256.png"
png2icns "$here/icon.icns" "$tmp"/{32,128,256,512}.png >/dev/null
