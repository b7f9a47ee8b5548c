#!/usr/bin/env bash
# Installs what is needed, builds, and grabs frames from the simulated camera into PNG files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake -S "$root" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
bin="$root/build/release/bin"
# The registry file names the directory that holds the simulated camera SDK.
reg="$root/build/release/demo-registry.reg"
sed "s|@SDK_DIR@|$bin|" "$root/tests/fixtures/demo.reg.in" > "$reg"
export KB_REGISTRY_FILE="$reg"
export HALCON_ACQ_PATH="$bin"
# Ten frames from the first simulated camera; further arguments go to `kbacq grab`.
exec "$bin/kbacq" grab --count 10 --out "$root/build/release/demo-frames" "$@"
