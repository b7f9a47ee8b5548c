#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# KB_JOBS caps the build and test jobs (default: all cores).
jobs=${KB_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "KB_JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2; }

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
# Any C or C++ file that .clang-format would change fails the run before the long builds.
stage "format (clang-format --check)" bash scripts/format.sh --check
stage "linux release (-O3)" native build/release -DCMAKE_BUILD_TYPE=Release
# Every benchmark program of the release build runs once, briefly, so that one that no longer
# runs (a crash, a benchmark that ends in an error, a program without benchmarks) fails the run;
# its figures are not judged here. The full output stays in build/release/bench-runs/.
benchmarks() {
  local dir=build/release/bench-runs program name count=0
  rm -rf "$dir" && mkdir -p "$dir"
  for program in build/release/bin/*_bench; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    count=$((count + 1))
    if ! "$program" --benchmark_min_time=0.01 --benchmark_out="$dir/$name.json" \
      --benchmark_out_format=json >"$dir/$name.txt" 2>&1; then
      cat "$dir/$name.txt"
      echo "$name: the program failed" >&2
      return 1
    fi
    if grep -q '"error_occurred": true' "$dir/$name.json"; then
      grep 'ERROR OCCURRED' "$dir/$name.txt" >&2 || true
      echo "$name: a benchmark ended in an error" >&2
      return 1
    fi
    if ! grep -q '"name":' "$dir/$name.json"; then
      echo "$name: no benchmark ran" >&2
      return 1
    fi
    echo "$name: $(grep -c '"name":' "$dir/$name.json") benchmarks ran"
  done
  if [ "$count" -eq 0 ]; then
    echo "no benchmark program in build/release/bin" >&2
    return 1
  fi
}
stage "benchmarks (one brief run each, figures not judged)" benchmarks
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
# The three Debian packages: lintian, then installed, tried as a user and purged (as root only).
stage "debian packages" bash scripts/packages.sh
if [ -f scripts/windows.sh ]; then
  stage "windows x86 (wine32)" bash scripts/windows.sh i686
  stage "windows x64 (wine64)" bash scripts/windows.sh x86_64
fi
echo "==== all stages passed in $SECONDS s"
