#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the Windows builds need.
set -euo pipefail

packages=(build-essential cmake ninja-build googletest libgtest-dev libbenchmark-dev libpng-dev
          zlib1g-dev libcli11-dev python3 mingw-w64 g++-mingw-w64-i686-posix
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine32 wine64)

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
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
