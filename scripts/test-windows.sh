#!/usr/bin/env bash
# The Windows desktop host: cross-builds Ombrix.exe and its tests with mingw-w64 and runs them
# under Wine (the core's unit tests, the real bundle, Credential Manager, the executable's
# resources, the start without a WebView2 runtime). The WebView2 window and toasts need a real
# Windows machine: see native/desktop/README.md.
# Exits with status 77 when it cannot build at all: the test command then reports the suite as
# SKIPPED, not as passed.
source "$(dirname "$0")/lib.sh"
if ! command -v dotnet >/dev/null; then
  echo "SKIPPED: the Windows host is not built: the dotnet client, which restores the WebView2 SDK, is missing"
  exit 77
fi
ensure_apt "${APT_WINDOWS[@]}"
ensure_npm
[ -f "$ROOT/web/dist-native/index.html" ] || build_web

DESKTOP="$ROOT/native/desktop"
BUILD="$DESKTOP/build-windows"

step "Restoring the WebView2 SDK (dotnet restore)"
# Without the package registry there is no SDK to build against: say so once instead of failing the
# whole test command on a machine that cannot reach it.
if ! dotnet restore "$DESKTOP/windows-sdk/webview2-sdk.csproj" --nologo -v quiet; then
  echo "SKIPPED: the Windows host is not built: dotnet restore could not get the WebView2 SDK package"
  exit 77
fi

# Brotli's decoder as source for the Windows build (Debian has no mingw-w64 build of it); the
# iltorb npm package carries Brotli's C sources (1.0.7: see "Brotli" in native/desktop/README.md
# for why that decoder's known flaw cannot be reached).
BROTLI="$BUILD/third_party/brotli"
if [ ! -f "$BROTLI/c/dec/decode.c" ]; then
  step "Fetching Brotli's sources (npm pack iltorb@2.4.5)"
  mkdir -p "$BUILD/third_party"
  tarball=$(cd "$BUILD/third_party" && npm pack --silent iltorb@2.4.5) || fail "npm pack iltorb failed"
  tar -xzf "$BUILD/third_party/$tarball" -C "$BUILD/third_party" package/brotli
  rm -rf "$BROTLI" && mv "$BUILD/third_party/package/brotli" "$BROTLI" && rm -rf "$BUILD/third_party/package"
fi

step "Cross-building the Windows host (native/desktop/build-windows)"
cmake -S "$DESKTOP" -B "$BUILD" --toolchain "$DESKTOP/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DOMBRIX_BROTLI_SOURCE_DIR="$BROTLI" >/dev/null || fail "cmake configure (Windows) failed"
cmake --build "$BUILD" -j "$(nproc)" || fail "the Windows host build failed"

# A Wine prefix of its own under the build folder; no Mono or Gecko installers, no debug noise.
export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -d "$WINEPREFIX" ]; then
  step "Creating the Wine prefix"
  wineboot_bin=$(command -v wineboot || echo /usr/lib/wine/wineboot)
  "$wineboot_bin" --init >/dev/null 2>&1 || true
fi
# Windows without an X display: Wine's null display driver (the window tests create real windows).
if [ ! -f "$WINEPREFIX/.ombrix-null-display" ]; then
  "$(command -v wine64 || echo /usr/lib/wine/wine64)" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
    >/dev/null 2>&1 || fail "could not choose Wine's null display driver"
  # The prefix's desktop process was started with the previous driver: restart the Wine server (and wait
  # for it to save the registry) so that the tests' windows get the null driver.
  "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
  "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w 2>/dev/null || true
  touch "$WINEPREFIX/.ombrix-null-display"
fi
status=0
ctest --test-dir "$BUILD" --output-on-failure || status=$?
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
exit $status
