#!/usr/bin/env bash
# Builds the Debian packages (build/package), checks them with lintian, and tries them as a user
# would: install, `kbacq check` and `kbacq grab` on the simulated cameras, the manual page, then a
# purge that must leave none of their files behind. The trial installs on this machine, so it
# needs root or sudo; without either it is skipped with a message. Run it again at any time: a
# package left installed by an earlier run is purged first. `--no-trial` stops after lintian and
# the package checks, so nothing is installed on the machine; KB_JOBS caps the build's jobs
# (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
install_trial=yes
case ${1:-} in
  "") ;;
  --no-trial) install_trial=no ;;
  *) echo "usage: packages.sh [--no-trial]" >&2; exit 2 ;;
esac
jobs=${KB_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "KB_JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2; }
dir=build/package
packages=(korbelanti-interface korbelanti-tools korbelanti-simulator)

# The packaged files are built as Debian builds its own: hardened, then stripped by cpack.
# CMake reads no CPPFLAGS, so the preprocessor's go with the compiler's.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$dir/${p}_"*_amd64.deb)
  debs+=("$root/$deb")
  echo "built $deb"
done

fail() { echo "packages: $*" >&2; exit 1; }

# Errors and warnings fail; every override the packages carry states its reason beside it, and
# one that matches nothing fails as well: what it was written for is gone from the package.
# lintian tells of unused overrides at the info level, so that level is read, but not shown.
status=0
report=$(lintian --display-info --fail-on error,warning "${debs[@]}") || status=$?
sed '/^[IN]: /d; /^$/d' <<<"$report"
[ $status -eq 0 ] || fail "lintian: errors or warnings (exit $status)"
if unused=$(grep -E '^I: .*(unused|mismatched)-override' <<<"$report"); then
  echo "$unused"
  fail "lintian: an override of the packages matches nothing"
fi
echo "lintian: no errors or warnings, no unused override"
# The loader's cache follows the interface's directory in and out: the trigger rebuilds it.
[ "$(dpkg-deb --info "${debs[0]}" triggers 2>/dev/null)" = "activate-noawait ldconfig" ] ||
  fail "${debs[0]} lacks its trigger 'activate-noawait ldconfig'"

if [ "$install_trial" = no ]; then
  echo "packages: --no-trial: built and checked, not installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  echo "packages: not root and no sudo without a password: the install trial is skipped"
  exit 0
fi

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qv '^not-installed$'; }
purge() {
  local left=()
  for p in "${packages[@]}"; do
    if installed "$p"; then left+=("$p"); fi
  done
  if [ ${#left[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 purge -y -qq "${left[@]}" >/dev/null
  fi
}
trial=$(mktemp -d)
# A user who may read the packages (apt reads them as its own user) and write the frames.
chmod 755 "$trial"
trap 'purge; rm -rf "$trial"' EXIT
purge
trial_debs=()
for deb in "${debs[@]}"; do
  cp "$deb" "$trial/"
  trial_debs+=("$trial/$(basename "$deb")")
done
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
  "${trial_debs[@]}" >/dev/null
for p in "${packages[@]}"; do
  dpkg-query -L "$p" > "$trial/$p.files"
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
simulator_registry=/usr/lib/$multiarch/korbelanti/simulator/registry.reg
conffiles=$(dpkg-query -W -f='${Conffiles}' korbelanti-interface)
for f in /etc/korbelanti/registry.reg /etc/ld.so.conf.d/korbelanti-interface.conf; do
  grep -q " $f " <<<"$conffiles" || fail "$f is not a configuration file of korbelanti-interface"
done
# A user's edit of the registry file outlives a new install of the package.
edit="; edited by the package trial"
echo "$edit" | "${sudo[@]}" tee -a /etc/korbelanti/registry.reg >/dev/null
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq --reinstall \
  "${trial_debs[0]}" >/dev/null
grep -qx "$edit" /etc/korbelanti/registry.reg || fail "a new install lost the edit of registry.reg"
# The loader knows the interface by its bare name, and never the stand-in kbacq brings along.
# (Read whole before grep: under pipefail a grep that stops early fails ldconfig's write.)
cache=$(/sbin/ldconfig -p)
grep -q "libhAcqKorbelanti.so .*=> /usr/lib/$multiarch/korbelanti/interface/" <<<"$cache" ||
  fail "the loader's cache does not name the installed interface"
if grep -q 'libhalcon\.so' <<<"$cache"; then
  fail "the HALCON stand-in is on the loader's search path"
fi

# As a user: another account when root, in a directory outside the build tree, with a bare
# environment in which nothing names the build.
user=()
if [ "$(id -u)" -eq 0 ]; then
  user=(runuser -u nobody --)
  chown nobody "$trial"
fi
as_user() {
  (cd "$trial" && "${user[@]}" env -i PATH=/usr/bin:/bin HOME="$trial" LC_ALL=C.UTF-8 "$@")
}
[ "$(as_user sh -c 'command -v kbacq')" = /usr/bin/kbacq ] || fail "kbacq is not /usr/bin/kbacq"

# The interface's own registry file is the template: kbacq check finds it by default and names
# the placeholder "SdkPath" as the problem (exit 13: the SDK does not load).
set +e
as_user kbacq check > "$trial/default-check.txt" 2>&1
code=$?
set -e
cat "$trial/default-check.txt"
[ $code -eq 13 ] || fail "kbacq check on the template: exit $code, 13 expected"
grep -q '^registry file /etc/korbelanti/registry.reg (default path' "$trial/default-check.txt" ||
  fail "kbacq check did not read /etc/korbelanti/registry.reg by default"
grep -q '<SDK_DIRECTORY>' "$trial/default-check.txt" ||
  fail "kbacq check on the template does not show the placeholder"

as_user KB_REGISTRY_FILE="$simulator_registry" kbacq check | tee "$trial/check.txt"
grep -q "^interface .*libhAcqKorbelanti.so (the loader's search path" "$trial/check.txt" ||
  fail "kbacq check did not take the interface from the loader's search path"
as_user KB_REGISTRY_FILE="$simulator_registry" kbacq grab --count 3 --out "$trial/frames"
frames=("$trial"/frames/*.png)
[ ${#frames[@]} -eq 3 ] || fail "kbacq grab wrote ${#frames[@]} files, 3 expected"
for f in "${frames[@]}"; do
  [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$f is no PNG file"
done

[ "$(as_user man -w kbacq)" = /usr/share/man/man1/kbacq.1.gz ] || fail "man -w kbacq finds no page"
# Every subcommand kbacq offers has its section in the page.
as_user MANWIDTH=100 man kbacq > "$trial/kbacq.txt" 2>/dev/null
for command in $(as_user kbacq --help | awk '/^[^ ].*:$/ { inside = ($0 == "Subcommands:"); next }
                                              inside && /^  [a-z]/ { print $1 }'); do
  grep -q "^ *kbacq $command " "$trial/kbacq.txt" || fail "the manual page lacks kbacq $command"
done
grep -q -- '--count' "$trial/kbacq.txt" || fail "the manual page lacks the grab options"
for section in EXAMPLES FILES; do
  grep -q "^$section" "$trial/kbacq.txt" || fail "the manual page lacks its $section section"
done
grep -q "$simulator_registry" "$trial/kbacq.txt" || fail "the manual page does not name $simulator_registry"
if grep -q -- '--no-files{' "$trial/kbacq.txt"; then fail "the manual page shows CLI11's --no-files{false}"; fi
# check's exit codes, each a term of its own as the other commands' are.
grep -qE '^ +10 +no registry file' "$trial/kbacq.txt" || fail "the manual page runs check's exit codes together"
# The bash completion offers what the installed kbacq's help lists, and the parameters and
# cameras of the simulator's set-up. That every option it offers is taken by kbacq is the test
# CompletionOptions of test_kbacq, which runs it against the built kbacq.
completion() {
  as_user KB_REGISTRY_FILE="$simulator_registry" bash -c 'source /usr/share/bash-completion/completions/kbacq
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kbacq; echo "${COMPREPLY[*]}"' completion "$@"
}
while IFS='|' read -r words expected; do
  read -ra line <<<"$words"
  [ "${words: -1}" != " " ] || line+=("")
  got=$(completion "${line[@]}")
  [ "$got" = "$expected" ] || fail "completion of '$words': '$got', '$expected' expected"
done <<'EOF'
kbacq gr|grab
kbacq grab --co|--color-space --count
kbacq --interface Korbelanti grab --color-space |Gray BGR24
kbacq grab --async --bits |8 10 12 16
kbacq grab --no|--no-files
kbacq get shu|shutter
kbacq set GP|GPO0= GPO1= GPO2= GPO3=
kbacq grab --set trigger_m|trigger_mode=
kbacq params --device KB-G|KB-GE-500M@ETH192.0.2.10
EOF
echo "installed packages: kbacq check passes, kbacq grab wrote 3 PNG files, man -w kbacq finds the page, bash completes"

purge
for p in "${packages[@]}"; do
  ! installed "$p" || fail "$p is still installed after the purge"
  while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # A directory that other packages share stays; nothing else of the packages may.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    fail "$path of $p is left after the purge"
  done < "$trial/$p.files"
done
[ ! -e /etc/korbelanti ] || fail "/etc/korbelanti is left after the purge"
cache=$(/sbin/ldconfig -p)
if grep -q libhAcqKorbelanti <<<"$cache"; then
  fail "the loader's cache still names the interface after the purge"
fi
echo "purged: none of the packages' files is left, nor /etc/korbelanti"
