#!/usr/bin/env bash
# Builds the Windows DLLs and tests with mingw-w64 and runs every test program on Wine.
# Usage: windows.sh i686|x86_64
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

arch=${1:?usage: windows.sh i686|x86_64}
case "$arch" in
  i686)   build="$root/build/win32"; winearch=win32; loader=/usr/lib/wine/wine ;;
  x86_64) build="$root/build/win64"; winearch=win64; loader=/usr/lib/wine/wine64 ;;
  *) echo "unknown architecture '$arch'" >&2; exit 2 ;;
esac
wineserver=/usr/lib/wine/wineserver

# Runs one step, prints its time and answers its status.
step() {
  local name=$1; shift
  local start=$SECONDS status=0
  echo "---- $arch: $name"
  "$@" || status=$?
  echo "---- $arch: $name: $((SECONDS - start)) s"
  return $status
}

configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKB_BUILD_BENCH=OFF >/dev/null
}

compile() {
  cmake --build "$build" -j "$jobs"
}

# A prefix of its own for every run, so nothing left by an earlier run is read back.
export WINEPREFIX="$build/wineprefix"
export WINEARCH=$winearch
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is created, and a crashing program ends
# at once instead of waiting in the debugger.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

stop_wine() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}

# The tests read the texts of the message boxes they provoke and close them, which needs windows
# that exist: Wine's null display driver gives them without an X server. Every test program
# closes each box as it opens, so none waits for a click.
create_prefix() {
  stop_wine
  rm -rf "$WINEPREFIX"
  "$loader" wineboot -i >/dev/null 2>&1 &&
    "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
    # The desktop picks its driver when it starts: the next server starts it anew.
    "$wineserver" -w
}

# The Windows form of a directory on the prefix's Z: drive (Z: is the Unix root).
windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

# The registry of a deployed system: the demo fixture, with its SDK directory in the
# escaped form that .reg files use for backslashes.
import_registry() {
  local sdk_dir reg
  sdk_dir=$(windows_path "$build/bin")
  reg="$build/registry.reg"
  sed "s|@SDK_DIR@|${sdk_dir//\\/\\\\\\\\}|" "$root/tests/fixtures/demo.reg.in" > "$reg" &&
    "$loader" reg import "$(windows_path "$reg")" >/dev/null 2>&1 &&
    "$loader" reg query 'HKLM\Software\Korbelanti\Settings' /v SdkPath
}

# A program that hangs (a box nobody closes, a deadlock) fails after two minutes.
run_tests() {
  (cd "$build" && ctest --output-on-failure --timeout 120 -j "$jobs")
}

trap stop_wine EXIT
step "configure" configure
step "build" compile
step "wine prefix" create_prefix
step "registry import" import_registry
step "tests" run_tests
