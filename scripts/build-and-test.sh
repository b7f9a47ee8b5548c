#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "==== $name"
  "$@"
  echo "==== $name: $((SECONDS - start)) s"
}

native() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

stage "setup" bash scripts/setup.sh
stage "linux release (-O3)" native build/release -DCMAKE_BUILD_TYPE=Release
# kbacq view in Debian's chromium, headless, driven by playwright-core from npm (no browser is
# downloaded), against the release build.
browser() {
  npm ci --no-audit --no-fund --loglevel=error
  KB_BUILD_DIR="$root/build/release" node --test --test-concurrency=1 tests/browser/
}
stage "browser (chromium: kbacq view)" browser
# Any sanitizer report ends the run with a failure.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage "linux asan+ubsan" native build/sanitize -DCMAKE_BUILD_TYPE=Release -DKB_SANITIZE=ON -DKB_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS
# The simulator's camera threads, and grabs that other threads abort (through the stand-in, the
# interface and the simulator), under ThreadSanitizer.
tsan() {
  cmake -S "$root" -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DKB_SANITIZE_THREAD=ON \
    -DKB_BUILD_BENCH=OFF >/dev/null
  cmake --build build/tsan -j "$jobs" --target test_camsim test_interface
  TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/test_camsim
  (cd build/tsan/bin &&
    TSAN_OPTIONS=halt_on_error=1 ./test_interface --gtest_filter='GrabAbort*:Table/GrabAbort*')
}
stage "linux tsan (simulator, grab aborts)" tsan
if [ -f scripts/windows.sh ]; then
  stage "windows x86 (wine32)" bash scripts/windows.sh i686
  stage "windows x64 (wine64)" bash scripts/windows.sh x86_64
fi
echo "==== all stages passed in $SECONDS s"
