#!/usr/bin/env bash
# Installs the Debian packages a job needs: `setup.sh demo` what the Linux demo builds with,
# `setup.sh` (or `setup.sh all`) also what the tests, the Windows builds and the packages need.
set -euo pipefail
group=${1:-all}

# The interface, the stand-in, the simulator and kbacq on Linux.
demo=(build-essential cmake ninja-build zlib1g-dev libcli11-dev nlohmann-json3-dev libboost1.81-dev)
# The tests and benchmarks on Linux: the live view's browser tests, the Debian packages.
tests=(googletest libgtest-dev libbenchmark-dev libpng-dev python3 chromium lintian help2man
       dpkg-dev fakeroot file man-db clang-format)
# The Windows builds and their loaders.
windows=(mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
         wine wine32 wine64)

case $group in
  demo) packages=("${demo[@]}") ;;
  all) packages=("${demo[@]}" "${tests[@]}" "${windows[@]}") ;;
  *) echo "usage: setup.sh [demo|all]" >&2; exit 1 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# The 32-bit Windows loader comes from the i386 architecture.
if [ "$group" = all ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
fi
$sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
