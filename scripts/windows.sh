#!/usr/bin/env bash
# Builds the Windows DLLs and tests with mingw-w64 and runs every test program on Wine.
# Usage: windows.sh i686|x86_64
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# KB_JOBS caps the build and test jobs (default: all cores).
jobs=${KB_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "KB_JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2; }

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
  local boot=${1:-$loader}
  stop_wine
  rm -rf "$WINEPREFIX"
  "$boot" wineboot -i >/dev/null 2>&1 &&
    "$boot" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
    # The desktop picks its driver when it starts: the next server starts it anew.
    "$wineserver" -w
}

# The Windows form of a directory on the prefix's Z: drive (Z: is the Unix root).
windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

# Fills the .reg template $1 ($2 the placeholder of the SDK directory) with the Windows form of
# directory $3, in the escaped form that .reg files use for backslashes, writes it to $4 and
# imports it into the current prefix.
import_filled_registry() {
  local template=$1 placeholder=$2 sdk_dir reg=$4
  sdk_dir=$(windows_path "$3")
  sed "s|$placeholder|${sdk_dir//\\/\\\\\\\\}|" "$template" > "$reg" &&
    "$loader" reg import "$(windows_path "$reg")" >/dev/null 2>&1 &&
    "$loader" reg query 'HKLM\Software\Korbelanti\Settings' /v SdkPath
}

# The registry of a deployed system: the demo fixture with the build's SDK directory.
import_registry() {
  import_filled_registry "$root/tests/fixtures/demo.reg.in" @SDK_DIR@ "$build/bin" "$build/registry.reg"
}

# A program that hangs (a box nobody closes, a deadlock) fails after two minutes.
run_tests() {
  (cd "$build" && ctest --output-on-failure --timeout 120 -j "$jobs")
}

# ---- kbacq.exe against the Linux build ------------------------------------------------------

# The native build answers what kbacq.exe must print and reads its PNG files back with libpng:
# the Linux kbacq, the frame checker and the simulator they share (a no-op after
# build-and-test.sh's release stage).
native="$root/build/release"
build_native() {
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$native" -j "$jobs" --target kbacq kb_frame_check kb_view_check hAcqKorbelanti KBCAMSDK &&
    sed "s|@SDK_DIR@|$native/bin|" "$root/tests/fixtures/demo.reg.in" > "$build/linux-registry.reg"
}

# Both builds use the simulator's built-in cameras, and the stand-in finds the interface beside
# the program.
unset KB_CAMSIM_CAMERAS HALCON_ACQ_PATH

linux_kbacq() {
  KB_REGISTRY_FILE="$build/linux-registry.reg" HALCON_ACQ_PATH="$native/bin" "$native/bin/kbacq" "$@"
}

# A message box that nobody closes would wait for ever: a run fails after two minutes.
wine_kbacq() {
  (cd "$build/bin" && timeout 120 "$loader" kbacq.exe "$@")
}

# One command on both: the same exit code, the same standard output and the same standard
# error, Windows' CR LF line ends aside. Answers the exit code of kbacq.exe.
same_as_linux() {
  local out="$build/kbacq-out" linux_rc=0 wine_rc=0
  mkdir -p "$out"
  linux_kbacq "$@" >"$out/linux.stdout" 2>"$out/linux.stderr" || linux_rc=$?
  wine_kbacq "$@" >"$out/wine.stdout" 2>"$out/wine.stderr" || wine_rc=$?
  sed -i 's/\r$//' "$out/wine.stdout" "$out/wine.stderr"
  if [ "$linux_rc" != "$wine_rc" ]; then
    echo "kbacq $*: exit $wine_rc on Wine, $linux_rc on Linux" >&2
    cat "$out/wine.stderr" >&2
    return 1
  fi
  diff -u "$out/linux.stdout" "$out/wine.stdout" && diff -u "$out/linux.stderr" "$out/wine.stderr" ||
    { echo "kbacq $*: output differs from Linux" >&2; return 1; }
  echo "kbacq $*: exit $wine_rc, output as on Linux"
  return "$wine_rc"
}

expect_exit() {
  local expected=$1 status=0; shift
  "$@" || status=$?
  [ "$status" = "$expected" ] || { echo "$*: exit $status, expected $expected" >&2; return 1; }
}

# Grabs with kbacq.exe ($1: directory of the frames, $2 camera, $3 format, $4 count, $5 file
# prefix, the rest kbacq's arguments) and compares every PNG file with the simulator's frame.
grab_and_check() {
  local dir=$1 camera=$2 format=$3 count=$4 prefix=$5; shift 5
  rm -rf "$dir"
  "$@" --count "$count" --out "$(windows_path "$dir")" &&
    "$native/bin/kb_frame_check" "$dir" "$camera" "$format" "$count" "$prefix"
}

# Settings that kbacq.exe saves and loads, each step a new process on a fresh camera: every
# value comes back, and each file equals the Linux kbacq's but for the date it was saved.
settings_round_trip() {
  local dir="$build/kbacq-settings" device fixture name
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  for name in colour:KB-U3-130C mono:KB-GE-500M@ETH192.0.2.10; do
    device=${name#*:}; name=${name%%:*}; fixture="$root/tests/fixtures/settings-$name.json"
    wine_kbacq save "$(windows_path "$dir/$name-first.json")" --device "$device" \
        --settings "$(windows_path "$fixture")" &&
      expect_exit 0 wine_kbacq load "$(windows_path "$dir/$name-first.json")" --device "$device" &&
      wine_kbacq save "$(windows_path "$dir/$name-second.json")" --device "$device" \
        --settings "$(windows_path "$dir/$name-first.json")" &&
      linux_kbacq save "$dir/$name-linux.json" --device "$device" --settings "$fixture" >/dev/null &&
      diff <(grep -v '"saved"' "$dir/$name-first.json") <(grep -v '"saved"' "$dir/$name-second.json") &&
      diff <(grep -v '"saved"' "$dir/$name-linux.json") <(grep -v '"saved"' "$dir/$name-first.json") ||
      { echo "settings of $device: no round trip through kbacq.exe" >&2; return 1; }
  done
}

run_kbacq() {
  local frames="$build/kbacq-frames"
  # The tests rewrite the registry; kbacq.exe reads the one a deployment would have.
  import_registry >/dev/null &&
    expect_exit 0 same_as_linux info &&
    expect_exit 0 same_as_linux params --json &&
    expect_exit 5 same_as_linux set horizontal_mirror_enable=on &&
    grep -q "status 5326" "$build/kbacq-out/wine.stderr" &&
    expect_exit 2 same_as_linux get no_such_parameter &&
    expect_exit 1 same_as_linux grab --bits 9 &&
    grab_and_check "$frames/gray8" 0 gray8 3 KB-U3-130C wine_kbacq grab &&
    grab_and_check "$frames/gray16" 1 gray16 2 KB-GE-500M@ETH192.0.2.10 \
      wine_kbacq grab --device KB-GE-500M@ETH192.0.2.10 --bits 16 --async &&
    grab_and_check "$frames/bgr24" 0 bgr24 3 KB-U3-130C wine_kbacq grab --color-space BGR24 &&
    settings_round_trip
}

# Frame files are renamed into place over what lies at their names: a link is replaced, never
# written through, whether its target exists or not, and no temporary file stays. Standard output
# that cannot be written fails the run (exit 9).
run_files_and_output() {
  local dir="$build/kbacq-links" name=KB-U3-130C
  rm -rf "$dir" "$dir-target" "$dir-nothing" && mkdir -p "$dir" && echo target > "$dir-target" &&
    ln -s "$dir-target" "$dir/${name}_000001.png" && ln -s "$dir-nothing" "$dir/${name}_000002.png" &&
    wine_kbacq grab --count 2 --out "$(windows_path "$dir")" >/dev/null &&
    "$native/bin/kb_frame_check" "$dir" 0 gray8 2 "$name" &&
    [ "$(cat "$dir-target")" = target ] && [ ! -e "$dir-nothing" ] && [ ! -L "$dir/${name}_000001.png" ] &&
    [ "$(ls -A "$dir" | wc -l)" = 2 ] || { ls -la "$dir" >&2; return 1; }
  expect_exit 9 wine_kbacq params --json >/dev/full && expect_exit 9 wine_kbacq info >&- &&
    echo "kbacq.exe: links replaced, not followed; lost standard output is exit 9"
}

# Ctrl-C: Wine hands a SIGINT to a console program as its console's Ctrl-C event. The run must
# end with exit 130 and the summary's "interrupted" line, well within the bound (a loaded
# machine's margin over the second a user waits), leaving only whole frames behind. $1 the
# directory of the frames, $2 what shows that the run is under way, the rest kbacq's command.
interrupt_bound_ms=5000
interrupted_run() {
  local dir=$1 started=$2; shift 2
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  # --foreground: timeout hands the one SIGINT on and sends no second one to its process group,
  # which Wine would deliver as a second Ctrl-C event after the program's watch has ended (and
  # end the program with exit code 0, as Wine's default Ctrl-C handling does).
  (cd "$build/bin" && exec timeout --foreground 120 "$loader" kbacq.exe "$@" --out "$(windows_path "$dir")") \
    >"$dir.log" 2>&1 &
  local pid=$! status=0
  # Until the grab runs: kbacq.exe has started (a Wine start takes a second or two) and, when
  # frames come, written one.
  local waited=0
  until [ "$waited" -ge 200 ] || { [ "$started" = frames ] && ls "$dir"/*.png >/dev/null 2>&1; } ||
        { [ "$started" = wait ] && [ "$waited" -ge 40 ]; }; do
    sleep 0.1; waited=$((waited + 1))
  done
  local start end
  start=$(date +%s%N)
  kill -INT "$pid"
  wait "$pid" || status=$?
  end=$(date +%s%N)
  local ms=$(((end - start) / 1000000))
  echo "kbacq.exe $*: ended $ms ms after Ctrl-C, exit $status"
  [ "$status" = 130 ] && grep -q "^interrupted" "$dir.log" && [ "$ms" -lt "$interrupt_bound_ms" ] ||
    { cat "$dir.log" >&2; return 1; }
}

run_interrupts() {
  local frames="$build/kbacq-interrupted"
  # A grab waiting without limit for a hardware trigger that never comes.
  interrupted_run "$frames/waiting" wait grab --set trigger_mode=2 --timeout -1 --count 3 || return 1
  [ -z "$(ls -A "$frames/waiting")" ] || { echo "files written without a frame" >&2; return 1; }
  # A free-running run: what was written before the Ctrl-C is whole and in frame order.
  interrupted_run "$frames/running" frames grab --async --count 100000 || return 1
  local count
  count=$(ls "$frames/running" | wc -l)
  "$native/bin/kb_frame_check" "$frames/running" 0 gray8 "$count" KB-U3-130C >/dev/null || return 1
  # A recording: the writers finish what the ring holds, and the index lists exactly the frames
  # on disk, each whole.
  interrupted_run "$frames/recording" frames record --count 100000 || return 1
  count=$(ls "$frames/recording" | grep -c '\.png$')
  check_index "$frames/recording" "$count" KB-U3-130C "1280 1024 gray 8" png &&
    "$native/bin/kb_frame_check" "$frames/recording" 0 gray8 "$count" KB-U3-130C >/dev/null &&
    echo "kbacq.exe record: $count frames whole and indexed after Ctrl-C"
}

# kbacq.exe view, reached from the Linux side over loopback as a browser would: the page with its
# token and not without, one frame that is the simulator's, and Ctrl-C ending it with 130 and the
# camera closed.
run_view() {
  local dir="$build/kbacq-view" url="" status=0 waited=0
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  # --foreground: one Ctrl-C, as for grab above.
  (cd "$build/bin" && exec timeout --foreground 120 "$loader" kbacq.exe view --port 0) >"$dir/view.log" 2>&1 &
  local pid=$!
  until [ -n "$url" ] || [ "$waited" -ge 300 ]; do
    sleep 0.1; waited=$((waited + 1))
    url=$(grep -o 'http://[^ ]*' "$dir/view.log" | tr -d '\r' || true)
  done
  [ -n "$url" ] || { kill "$pid"; cat "$dir/view.log" >&2; return 1; }
  echo "kbacq.exe view: $url"
  node --experimental-websocket "$root/tests/browser/fetch_frame.mjs" "$url" "$dir/frame.raw" &&
    "$native/bin/kb_view_check" canvas 0 gray8 "$dir/frame.raw" 1280 1024 0 65535 ||
    { kill "$pid"; cat "$dir/view.log" >&2; return 1; }
  kill -INT "$pid"
  wait "$pid" || status=$?
  echo "kbacq.exe view: exit $status after Ctrl-C"
  [ "$status" = 130 ] && grep -q "^camera *closed" "$dir/view.log" || { cat "$dir/view.log" >&2; return 1; }
}

# ---- kbacq.exe selftest, record and replay ----------------------------------------------------

# The names of the cases that a sweep's JSON ($1) gives as failed, joined by commas in its order.
failed_cases() {
  node -e 'const sweep = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
           console.log(sweep.cases.filter(c => c.result === "fail").map(c => c.name).join(","))' "$1"
}

# A small camera with a planted fault ($2, camsim's fault word) written to file $1: the camera of
# the selftest's own table test.
write_fault_camera() {
  printf 'camera KB-SELFTEST\nport USB3\nsensor 640 480\ntype mono\nbits 8 12\nframe-rate 60\n%s\n%s\n%s\n' \
    'preset 640 480 binsum 2' 'preset 320 240' "fault $2" > "$1"
}

# Each planted fault and the cases of the quick sweep that must fail on it, none other.
selftest_faults=(
  "repeat-frame:frames unique"
  "late-frame:frame rate"
  "double-trigger:software trigger"
  "lost-trigger:grab sync,software trigger"
  "gamma-misread:set gamma"
  "region-size:region custom"
  "wait-hangs:hardware trigger time-out,abort"
)

# One planted fault through a kbacq.exe runner ($1 the runner, $2 the directory of its files,
# $3 "fault:cases"): exit 18 and exactly the cases expected failed.
planted_fault() {
  local run=$1 dir=$2 fault=${3%%:*} expected=${3#*:} status=0 failed
  write_fault_camera "$dir/$fault.txt" "$fault"
  KB_CAMSIM_CAMERAS=$(windows_path "$dir/$fault.txt") "$run" selftest --quick --json \
    >"$dir/$fault.json" 2>"$dir/$fault.err" || status=$?
  failed=$(failed_cases "$dir/$fault.json") || { cat "$dir/$fault.json" "$dir/$fault.err" >&2; return 1; }
  echo "kbacq.exe selftest, fault $fault: exit $status, failed: $failed"
  [ "$status" = 18 ] && [ "$failed" = "$expected" ] ||
    { echo "expected exit 18 and failed: $expected" >&2; cat "$dir/$fault.err" >&2; return 1; }
}

# The full sweep passes on both default cameras, and each planted fault fails its cases.
run_selftest() {
  local dir="$build/kbacq-selftest" device status fault
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  for device in KB-U3-130C KB-GE-500M@ETH192.0.2.10; do
    status=0
    wine_kbacq selftest --device "$device" >"$dir/$device.txt" 2>&1 || status=$?
    tr -d '\r' < "$dir/$device.txt" | grep '^result'
    [ "$status" = 0 ] && tr -d '\r' < "$dir/$device.txt" | grep -q '^result .* 0 failed, .*; camera left as found$' ||
      { echo "kbacq.exe selftest --device $device: exit $status" >&2; cat "$dir/$device.txt" >&2; return 1; }
  done
  for fault in "${selftest_faults[@]}"; do
    planted_fault wine_kbacq "$dir" "$fault" || return 1
  done
}

# A recording's index ($1 the folder, $2 frames, $3 file prefix, $4 "WIDTH HEIGHT COLOUR BITS",
# $5 png|raw) against what lies in the folder: frame numbers 1 to N, times not falling, every
# file named and present, no drop, and nothing in the folder but the frames, the index and the
# settings (no temporary file left).
check_index() {
  local dir=$1 count=$2 prefix=$3 form=$4 extension=$5 index
  index=$(tr -d '\r' < "$dir/index.txt") || return 1
  awk -v count="$count" -v prefix="$prefix" -v form="$form" -v ext="$extension" '
    NR == 1 { if ($0 != "kbacq-recording 1") bad = "first line " $0; next }
    /^#/ { next }
    {
      n++
      name = sprintf("%s_%06d.%s", prefix, n, ext)
      if ($1 != n) bad = "line " NR ": frame " $1 ", expected " n
      else if ($2 < last) bad = "line " NR ": the time falls"
      else if ($4 " " $5 " " $6 " " $7 != form) bad = "line " NR ": " $4 " " $5 " " $6 " " $7
      else if ($8 != name) bad = "line " NR ": file " $8 ", expected " name
      else if ($9 != 0) bad = "line " NR ": " $9 " dropped before"
      last = $2
    }
    END {
      if (bad == "" && n != count) bad = n " frames, expected " count
      if (bad != "") { print "index.txt: " bad > "/dev/stderr"; exit 1 }
    }' <<< "$index" || return 1
  [ "$(ls -A "$dir" | wc -l)" = $((count + 2)) ] && [ -f "$dir/settings.json" ] &&
    [ "$(ls "$dir" | grep -c "^${prefix}_[0-9]\{6\}\.$extension\$")" = "$count" ] ||
    { echo "$dir: not $count frames, the index and the settings" >&2; ls -A "$dir" >&2; return 1; }
}

# $1 runner, $2 folder, $3 frames, the rest record's options: a recording that ends well.
record_into() {
  local run=$1 dir=$2 count=$3 status=0; shift 3
  "$run" record --count "$count" --out "$(windows_path "$dir")" "$@" >"$dir.log" 2>&1 || status=$?
  tr -d '\r' < "$dir.log" | grep '^frames'
  [ "$status" = 0 ] || { echo "kbacq.exe record $*: exit $status" >&2; cat "$dir.log" >&2; return 1; }
}

# A replay camera named KB-REPLAY ($2 its description file) of the recording in folder $3,
# written as its description names it ($1: the folder as written), grabbed by name with a
# software trigger a frame ($4 frames into $5, the rest the grab's options).
replay_grab() {
  local run=$1 description=$2 named=$3 count=$4 out=$5 status=0; shift 5
  printf 'camera KB-REPLAY\nport USB3\nreplay %s\nreplay-end stop\n' "$named" > "$description"
  rm -rf "$out"
  KB_CAMSIM_CAMERAS=$(windows_path "$description") "$run" grab --device KB-REPLAY \
    --trigger software --count "$count" --out "$(windows_path "$out")" "$@" >"$out.log" 2>&1 ||
    status=$?
  [ "$status" = 0 ] || { echo "kbacq.exe grab --device KB-REPLAY: exit $status" >&2; cat "$out.log" >&2; return 1; }
}

# The replayed PNG files ($1, KB-REPLAY_...) are the recorded ones ($2, prefix $3), byte for byte:
# the same pixels through the same writer.
same_frames() {
  local replayed=$1 recorded=$2 prefix=$3 count=$4 n name
  for ((n = 1; n <= count; n++)); do
    name=$(printf '%06d.png' "$n")
    cmp -s "$replayed/KB-REPLAY_$name" "$recorded/${prefix}_$name" ||
      { echo "replayed frame $n differs from the recorded one" >&2; return 1; }
  done
  echo "replay: $count frames as recorded, in order"
}

# kbacq.exe record: every frame written whole, as the simulator sent it, in an index true to the
# folder, through the Windows paths, threads and renames; a second recording into the same folder
# replaces every file in place. The recordings then play back as a camera opened by name: the
# gray one named by a path relative to its description, the 16-bit raw one by a Windows path.
run_record_replay() {
  local dir="$build/kbacq-record" gray colour deep
  gray="$dir/gray8"; colour="$dir/bgr24"; deep="$dir/gray16-raw"
  rm -rf "$dir" && mkdir -p "$gray" "$colour" "$deep" || return 1
  record_into wine_kbacq "$gray" 30 &&
    record_into wine_kbacq "$gray" 30 &&
    check_index "$gray" 30 KB-U3-130C "1280 1024 gray 8" png &&
    "$native/bin/kb_frame_check" "$gray" 0 gray8 30 KB-U3-130C >/dev/null &&
    expect_exit 0 wine_kbacq load "$(windows_path "$gray/settings.json")" >/dev/null &&
    record_into wine_kbacq "$colour" 10 --color-space BGR24 &&
    check_index "$colour" 10 KB-U3-130C "1280 1024 rgb 8" png &&
    "$native/bin/kb_frame_check" "$colour" 0 bgr24 10 KB-U3-130C >/dev/null &&
    record_into wine_kbacq "$deep" 4 --device KB-GE-500M@ETH192.0.2.10 --bits 16 --raw &&
    check_index "$deep" 4 KB-GE-500M@ETH192.0.2.10 "2448 2048 gray 12" raw || return 1
  [ "$(stat -c %s "$deep/KB-GE-500M@ETH192.0.2.10_000001.raw")" = $((2448 * 2048 * 2)) ] ||
    { echo "a raw frame is not 2448x2048 16-bit samples" >&2; return 1; }
  replay_grab wine_kbacq "$dir/replay-gray.txt" gray8 30 "$dir/replayed-gray" &&
    same_frames "$dir/replayed-gray" "$gray" KB-U3-130C 30 &&
    replay_grab wine_kbacq "$dir/replay-colour.txt" bgr24 10 "$dir/replayed-colour" --color-space BGR24 &&
    same_frames "$dir/replayed-colour" "$colour" KB-U3-130C 10 &&
    replay_grab wine_kbacq "$dir/replay-deep.txt" "$(windows_path "$deep")" 4 "$dir/replayed-deep" --bits 16 &&
    "$native/bin/kb_frame_check" "$dir/replayed-deep" 1 gray16 4 KB-REPLAY >/dev/null &&
    echo "replay: the 16-bit raw recording as the simulator's frames" || return 1
  # A folder whose name lies outside ASCII, as many a user's profile folder does: the frames of
  # grab and record, the index and the settings land in it, and a description beside the
  # recording plays it back. The name reaches Wine as UTF-8 whatever the caller's locale.
  local named="$dir/Jürgen"
  (export LC_ALL=C.UTF-8
    mkdir -p "$named" &&
      grab_and_check "$named/grab" 0 gray8 2 KB-U3-130C wine_kbacq grab >/dev/null &&
      record_into wine_kbacq "$named/recording" 5 &&
      check_index "$named/recording" 5 KB-U3-130C "1280 1024 gray 8" png &&
      replay_grab wine_kbacq "$named/replay.txt" recording 5 "$named/replayed" &&
      same_frames "$named/replayed" "$named/recording" KB-U3-130C 5) &&
    echo "grab, record and replay in $named"
}

# ---- The install kit, as a user sets it up ----------------------------------------------------

kit_dir="$build/kit-trial"
kit_root="$kit_dir/hAcqKorbelanti-$winearch"

make_kit() {
  rm -f "$build/hAcqKorbelanti-$winearch.zip"
  (cd "$build" && cpack -G ZIP >/dev/null) &&
    rm -rf "$kit_dir" && mkdir -p "$kit_dir" &&
    (cd "$kit_dir" && cmake -E tar xf "$build/hAcqKorbelanti-$winearch.zip") &&
    (cd "$kit_root" && find . -type f | sort) &&
    # The stand-in lies only in tools, never beside the interface that goes to HALCON's folder.
    [ "$(cd "$kit_root" && find . -iname halcon.dll)" = "./tools/halcon.dll" ]
}

# The kit's README followed word by word on a machine that never saw the build: its command lines
# (the lines indented by seven blanks) become a batch file, each line stopping the batch with its
# number when it fails, run by a 32-bit or a 64-bit command prompt in the kit's folder. The
# user's part is done first: HALCON's folder exists and its variables are set, Korbelanti.reg
# names the kit's tools folder (the simulated cameras), every backslash written twice.
halcon_arch=$([ "$arch" = x86_64 ] && echo x64-win64 || echo x86sse2-win32)

# $1: "/reg:32" to leave out, for a 32-bit Windows that has one registry view only.
write_readme_batch() {
  local leave_out=${1:-} bat="$kit_dir/readme.bat" n=0 line
  {
    printf '@echo off\r\nset HALCONROOT=C:\\halcon\r\nset HALCONARCH=%s\r\n' "$halcon_arch"
    printf 'mkdir "%%HALCONROOT%%\\bin\\%%HALCONARCH%%" 2>nul\r\n'
    while IFS= read -r line; do
      line=${line%$'\r'}
      n=$((n + 1))
      [[ "$line" =~ ^"       "[^\ ] ]] || continue
      line=${line#       }
      [ -z "$leave_out" ] || line=${line// $leave_out/}
      printf '%s\r\nif errorlevel 1 exit /b %d\r\n' "$line" "$n"
    done < "$kit_root/README.txt"
  } > "$bat"
  grep -v '^if errorlevel' "$bat" | tr -d '\r'
}

# The README's Korbelanti.reg as the user fills it in.
fill_kit_registry() {
  local sdk_dir
  sdk_dir=$(windows_path "$kit_root/tools")
  sed -i "s|<SDK_DIRECTORY>|${sdk_dir//\\/\\\\\\\\}|" "$kit_root/Korbelanti.reg"
}

# A fresh prefix of the given architecture ($1 win32|win64, $2 the loader that boots it).
kit_prefix() {
  stop_wine
  export WINEPREFIX="$build/kit-prefix-$1" WINEARCH=$1
  create_prefix "$2"
}

# $1 the command prompt's loader, $2 its cmd.exe, $3 what the README says to leave out. The batch
# runs every line: install, import, try (check, grab, selftest, record), remove. The frames and
# the recording are the simulator's; after the removal the interface finds no base key (check's
# 12).
follow_readme() {
  local prompt=$1 cmd=$2 leave_out=${3:-} frames recording status=0
  make_kit && fill_kit_registry && write_readme_batch "$leave_out" || return 1
  (cd "$kit_root" && timeout 300 "$prompt" "$cmd" /c "$(windows_path "$kit_dir/readme.bat")") ||
    status=$?
  [ "$status" = 0 ] || { echo "README line $status failed ($prompt $cmd)" >&2; return 1; }
  frames=$(find "$WINEPREFIX/drive_c/users" -maxdepth 2 -type d -name kbacq-frames | head -1)
  [ -n "$frames" ] && "$native/bin/kb_frame_check" "$frames" 0 gray8 3 KB-U3-130C || return 1
  rm -rf "$frames"
  recording=$(find "$WINEPREFIX/drive_c/users" -maxdepth 2 -type d -name kbacq-recording | head -1)
  [ -n "$recording" ] && check_index "$recording" 30 KB-U3-130C "1280 1024 gray 8" png &&
    "$native/bin/kb_frame_check" "$recording" 0 gray8 30 KB-U3-130C >/dev/null || return 1
  rm -rf "$recording"
  # Removed: the DLL is gone from HALCON's folder, and check names the missing key.
  [ ! -e "$WINEPREFIX/drive_c/halcon/bin/$halcon_arch/hAcqKorbelanti.dll" ] || return 1
  expect_exit 12 kit_kbacq check >/dev/null
}

# kbacq.exe from the kit, run from the kit's folder as its README says.
kit_kbacq() {
  (cd "$kit_root" && HALCON_ACQ_PATH="$(windows_path "$kit_root")" timeout 120 "$loader" tools/kbacq.exe "$@")
}

# Run from inside tools\ without HALCON_ACQ_PATH, check says where the interface lies.
kit_from_tools() {
  make_kit && fill_kit_registry &&
    "$loader" reg import "$(windows_path "$kit_root/Korbelanti.reg")" >/dev/null 2>&1 || return 1
  local out="$kit_dir/from-tools.txt" status=0
  (cd "$kit_root/tools" && timeout 120 "$loader" kbacq.exe check) >"$out" 2>&1 || status=$?
  tr -d '\r' < "$out" | tail -2
  [ "$status" = 15 ] && tr -d '\r' < "$out" | grep -q "one folder up"
}

# The 64-bit kit's keys imported by a 32-bit reg.exe without "/reg:64" lie under WOW6432Node,
# where 64-bit HALCON does not read them: check's fix line gives the import that puts them right.
kit_wow6432node() {
  make_kit && fill_kit_registry || return 1
  local reg32='C:\windows\syswow64\reg.exe' out="$kit_dir/wow6432node.txt" status=0
  "$wine32" "$reg32" import "$(windows_path "$kit_root/Korbelanti.reg")" >/dev/null 2>&1 || return 1
  kit_kbacq check >"$out" 2>&1 || status=$?
  "$wine32" "$reg32" delete 'HKLM\Software\Korbelanti' /f >/dev/null 2>&1
  "$wine32" "$reg32" delete 'HKLM\Software\Zazizozu Dorazo' /f >/dev/null 2>&1
  tr -d '\r' < "$out" | tail -2
  [ "$status" = 12 ] && grep -q 'reg import Korbelanti.reg /reg:64' "$out"
}

# The kit's kbacq.exe as the README's trial leaves it: the quick sweep passes on both simulated
# cameras and fails on a planted fault with exit 18; a recording plays back as the camera
# KB-REPLAY, opened by name, frame for frame.
kit_sweep_and_replay() {
  local dir="$kit_dir/trial" device status
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  for device in KB-U3-130C KB-GE-500M@ETH192.0.2.10; do
    status=0
    kit_kbacq selftest --quick --device "$device" >"$dir/$device.txt" 2>&1 || status=$?
    tr -d '\r' < "$dir/$device.txt" | grep '^result'
    [ "$status" = 0 ] || { echo "kit: selftest --device $device: exit $status" >&2; cat "$dir/$device.txt" >&2; return 1; }
  done
  planted_fault kit_kbacq "$dir" "gamma-misread:set gamma" &&
    record_into kit_kbacq "$dir/recording" 10 &&
    check_index "$dir/recording" 10 KB-U3-130C "1280 1024 gray 8" png &&
    replay_grab kit_kbacq "$dir/replay.txt" recording 10 "$dir/replayed" &&
    same_frames "$dir/replayed" "$dir/recording" KB-U3-130C 10
}

wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
kit_64bit_prompt() { follow_readme "$wine64" cmd.exe; }
kit_32bit_prompt() { follow_readme "$wine32" 'C:\windows\syswow64\cmd.exe'; }
kit_32bit_windows() { follow_readme "$wine32" cmd.exe /reg:32; }

trap stop_wine EXIT
step "configure" configure
step "build" compile
step "wine prefix" create_prefix
step "registry import" import_registry
step "tests" run_tests
step "native build for kbacq checks" build_native
step "kbacq.exe" run_kbacq
step "kbacq.exe: frame files, standard output" run_files_and_output
step "kbacq.exe: Ctrl-C" run_interrupts
step "kbacq.exe view" run_view
step "kbacq.exe selftest" run_selftest
step "kbacq.exe record and replay" run_record_replay
step "install kit" make_kit
step "kit: fresh 64-bit prefix" kit_prefix win64 "$wine64"
step "kit: README from a 64-bit command prompt" kit_64bit_prompt
step "kit: README from a 32-bit command prompt" kit_32bit_prompt
[ "$arch" != x86_64 ] || step "kit: keys under WOW6432Node" kit_wow6432node
step "kit: kbacq.exe run from tools\\" kit_from_tools
step "kit: selftest, record and replay" kit_sweep_and_replay
if [ "$arch" = i686 ]; then
  step "kit: fresh 32-bit prefix" kit_prefix win32 "$wine32"
  step "kit: README on 32-bit Windows" kit_32bit_windows
fi
echo "---- $arch: every step passed in $SECONDS s"
