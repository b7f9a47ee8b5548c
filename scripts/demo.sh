#!/usr/bin/env bash
# Installs what the Linux demo needs, builds the interface, the HALCON stand-in, the simulated
# camera SDK and kbacq, and grabs frames from the simulated camera into PNG files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# KB_JOBS caps the build jobs (default: all cores).
jobs=${KB_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "KB_JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2; }
bash scripts/setup.sh demo
# A build directory of its own: build/release is the test suite's, configured with its tests.
build="$root/build/demo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKB_BUILD_TESTS=OFF \
  -DKB_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target hAcqKorbelanti halcon KBCAMSDK kbacq
bin="$build/bin"
# The registry file names the directory that holds the simulated camera SDK.
reg="$build/demo-registry.reg"
sed "s|@SDK_DIR@|$bin|" "$root/tests/fixtures/demo.reg.in" > "$reg"
export KB_REGISTRY_FILE="$reg"
export HALCON_ACQ_PATH="$bin"
# Each run starts with an empty folder, so that no frame of an earlier run lies among its own.
frames="$build/demo-frames"
if [ -d "$frames" ]; then
  old=$(find "$frames" -maxdepth 1 -name '*.png' | wc -l)
  case $old in
    0) ;;
    1) echo "demo: removed 1 frame of the last run from $frames" ;;
    *) echo "demo: removed the $old frames of the last run from $frames" ;;
  esac
  find "$frames" -maxdepth 1 -name '*.png' -delete
fi
# Ten frames from the first simulated camera; further arguments go to `kbacq grab`.
exec "$bin/kbacq" grab --count 10 --out "$frames" "$@"
