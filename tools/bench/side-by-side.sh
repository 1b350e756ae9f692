#!/usr/bin/env bash
# The program beside its peers, in one run, with the machine's load read at the start and the end:
#
# 1. Under Wine, on copies of one tree of the product's large installation folder (100,005 files,
#    tools/bench/plant-program-folder.py) inside the prefix's C: drive: the program's tree walk
#    (bench/remove_tree_tool.exe), the native API's floor (bench/nt_floor_tool.exe: per folder one
#    relative NtCreateFile, NtQueryDirectoryFile into 64 KiB, a disposition and a close; per file
#    one relative NtCreateFile with FILE_DELETE_ON_CLOSE and its NtClose), `cmd /c rmdir /s /q`,
#    Explorer's delete (bench/shell_delete_tool.exe, SHFileOperationW) and native `rm -rf` of the
#    same folder. Rounds interleaved, the order rotating; each time is the wall time of one command,
#    so each Wine method includes one program start.
# 2. Natively: the same shape removed by the tree walk on the simulated machine and by
#    std::filesystem::remove_all on the build folder's file system (bench/side_by_side_benchmark).
# 3. Under Wine on a virtual display: the time from starting the program to its visible
#    confirmation box (answered "Nein", so nothing is removed) against a minimal MessageBoxW
#    program built the same way (bench/minimal_message_box.exe).
# 4. The program's size as shipped (stripped), and the worker's peak working set during a whole
#    removal of the seeded product, once as seeded and once with the large tree in its program
#    folder (bench/peak_memory_probe.exe under tools/wine/harness.sh).
# 5. A table of the figures (medians and ratios) at the end.
#
#   tools/bench/side-by-side.sh [--rounds N] [--modules M] [--only removal,native,start-up,memory]
#                               [--methods LIST] [--prefix DIR] [--windows-build DIR]
#                               [--linux-build DIR]
#
#   --rounds N   rounds of each removal (default 3); the start-up takes 2N+1 rounds
#   --modules M  module folders of 1,000 files in the tree (default 100: 100,005 files); the
#                whole run with a large program folder gets a tenth of them, so that it stays
#                within the launcher's 100 s limit under Wine
#   --only LIST  the measurements to take (default all four)
#   --methods LIST  the removals to time (default tree-walk,nt-floor,rmdir,shell,rm-rf); the
#                tree walk and the floor are always among them
#   --prefix DIR the Wine prefix of the removals and the start-up (default: in the Windows build
#                folder); two runs at once need two
#
# Under Wine a file costs the tree walk 0.8-4 ms and rmdir twice that, depending on the machine's
# load, so one round of the three removals of 100,005 files takes 15-25 minutes and about 2 GB of
# disk; not part of CI.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
rounds=3
prefix=""
modules=100
only=removal,native,start-up,memory
methods_wanted=tree-walk,nt-floor,rmdir,shell,rm-rf
windows_build="$here/build/windows"
linux_build="$here/build/linux"
while (($#)); do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --modules) modules=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --methods) methods_wanted=tree-walk,nt-floor,$2; shift 2 ;;
    --prefix) prefix=$(realpath -m "$2"); shift 2 ;;
    --windows-build) windows_build=$2; shift 2 ;;
    --linux-build) linux_build=$2; shift 2 ;;
    *) echo "usage: side-by-side.sh [--rounds N] [--modules M] [--only LIST] [--methods LIST] [--prefix DIR] [--windows-build DIR] [--linux-build DIR]" >&2; exit 2 ;;
  esac
done
windows_build=$(cd "$windows_build" && pwd)
linux_build=$(cd "$linux_build" && pwd)
program="$windows_build/src/app/Ostrel-Dizuza-Davev-entfernen.exe"
needed=("$program" "$windows_build"/bench/{remove_tree_tool,nt_floor_tool,shell_delete_tool,minimal_message_box,peak_memory_probe}.exe
  "$windows_build"/tests/{test_child,power_shell_stand_in}.exe "$linux_build/bench/side_by_side_benchmark")
for file in "${needed[@]}"; do
  [[ -f $file ]] || { echo "missing $file: build the windows and linux presets first" >&2; exit 2; }
done
source "$here/tools/wine/wine-prefix.sh"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average at the start: $load_start ($(date -u '+%Y-%m-%d %H:%M UTC'))"

wanted() { [[ ,$only, == *,$1,* ]]; }
files=$((modules * 1000 + 5))
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
table=()
row() { table+=("$(printf '%-58s %s' "$1" "$2")"); }

# A display of our own: the first number without a lock or socket whose server then comes up.
xvfb_pid=""
start_display() {
  local number tries
  for number in $(seq 150 250); do
    [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for tries in $(seq 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1; then
        export DISPLAY=":$number"
        return 0
      fi
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "no virtual display could be started" >&2
  return 1
}

prefix=${prefix:-$windows_build/side-by-side-prefix}
bench="$prefix/drive_c/side-by-side"
cleanup() {
  if [[ -n ${WINEPREFIX:-} ]]; then odd_wine_stop_session; fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$bench"
}
trap cleanup EXIT

odd_wine_use_prefix "$prefix"
odd_wine_ensure_prefix
start_display
odd_wine_stop_session
odd_wine_start_session
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
rm -rf "$bench"
mkdir -p "$bench"
cp "$program" "$windows_build"/bench/{remove_tree_tool,nt_floor_tool,shell_delete_tool,minimal_message_box}.exe "$bench/"

# --- 1. Removal under Wine -------------------------------------------------------------------
if wanted removal; then
echo "planting the master tree of $files files …"
"$here/tools/bench/plant-program-folder.py" "$bench/master/Velmorant" "$modules"
# Wine walks a Unix link as a folder: nothing below the bench folder may be one.
[[ -z $(find "$bench" -type l -print -quit) ]] || { echo "Unix links below $bench" >&2; exit 1; }

# Milliseconds of wall time of one Wine command; fails when the tree is still there afterwards.
timed() {
  local tree="$1" start end
  shift
  start=$(date +%s%N)
  wine "$@" </dev/null >/dev/null 2>"$bench/stderr" || { cat "$bench/stderr" >&2; exit 1; }
  end=$(date +%s%N)
  [[ ! -e $tree ]] || { echo "not removed: $tree ($*)" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}
# The same for native rm -rf of the copy's Unix path (no link below it, checked above).
timed_natively() {
  local tree="$1" start end
  start=$(date +%s%N)
  rm -rf -- "$tree"
  end=$(date +%s%N)
  [[ ! -e $tree ]] || { echo "not removed: $tree (rm -rf)" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}
remove_with() {
  case "$1" in
    tree-walk) timed "$bench/tree-walk/Velmorant" 'C:\side-by-side\remove_tree_tool.exe' 'C:\side-by-side\tree-walk' Velmorant ;;
    nt-floor) timed "$bench/nt-floor/Velmorant" 'C:\side-by-side\nt_floor_tool.exe' 'C:\side-by-side\nt-floor' Velmorant ;;
    rmdir) timed "$bench/rmdir/Velmorant" cmd /c rmdir /s /q 'C:\side-by-side\rmdir\Velmorant' ;;
    shell) timed "$bench/shell/Velmorant" 'C:\side-by-side\shell_delete_tool.exe' 'C:\side-by-side\shell\Velmorant' ;;
    rm-rf) timed_natively "$bench/rm-rf/Velmorant" ;;
  esac
}
declare -A label=([tree-walk]="tree walk" [nt-floor]="minimal NT loop"
  [rmdir]="cmd /c rmdir /s /q" [shell]="SHFileOperationW FO_DELETE" [rm-rf]="native rm -rf")
methods=()
for method in tree-walk nt-floor rmdir shell rm-rf; do
  [[ ,$methods_wanted, == *,$method,* ]] && methods+=("$method")
done
declare -A times=()
for ((round = 1; round <= rounds; round++)); do
  for method in "${methods[@]}"; do
    rm -rf "${bench:?}/$method"
    mkdir -p "$bench/$method"
    cp -r "$bench/master/Velmorant" "$bench/$method/"
  done
  # Every copy on disk before any timing, so that no method meets another's write-back.
  sync
  line="round $round:"
  for ((turn = 0; turn < ${#methods[@]}; turn++)); do
    method=${methods[$(((round - 1 + turn) % ${#methods[@]}))]}
    took=$(remove_with "$method")
    times[$method]+=" $took"
    line+=" $method $took ms,"
  done
  echo "${line%,}"
done
declare -A wine_median
for method in "${methods[@]}"; do
  # shellcheck disable=SC2086
  wine_median[$method]=$(median ${times[$method]})
  row "Wine, $files files: ${label[$method]} (median of $rounds)" "${wine_median[$method]} ms"
done
for method in "${methods[@]}"; do
  [[ $method == tree-walk ]] && continue
  row "  ratio tree walk / ${label[$method]}" "$(ratio "${wine_median[tree-walk]}" "${wine_median[$method]}")"
done
[[ -n ${wine_median[rm-rf]:-} ]] &&
  row "  ratio minimal NT loop / native rm -rf" "$(ratio "${wine_median[nt-floor]}" "${wine_median[rm-rf]}")"
rm -rf "${bench:?}/master" "$bench"/{tree-walk,nt-floor,rmdir,shell,rm-rf}
fi

# --- 2. Natively ------------------------------------------------------------------------------
if wanted native; then
echo "native removals …"
native_json="$linux_build/side-by-side-benchmark.json"
ODD_BENCH_FOLDER="$linux_build" "$linux_build/bench/side_by_side_benchmark" \
  --benchmark_out="$native_json" --benchmark_out_format=json >/dev/null
read -r native_sim native_real < <(python3 - "$native_json" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def med(name):
    times = [r["real_time"] for r in runs if r["run_name"].startswith(name) and r["run_type"] == "iteration"]
    return statistics.median(times)
print(f'{med("removeWithTreeWalkOnSimulatedMachine"):.1f} {med("removeWithStdFilesystemRemoveAll"):.1f}')
PY
)
echo "simulated tree walk $native_sim ms, remove_all $native_real ms"
row "Native, 100,005 files: tree walk on the simulated machine (median of 5)" "$native_sim ms"
row "Native, 100,005 files: std::filesystem::remove_all on ext4" "$native_real ms"
row "  ratio simulated / remove_all" "$(ratio "$native_sim" "$native_real")"
fi

# --- 3. Start-up to the confirmation box ----------------------------------------------------
if wanted start-up; then
title="Ostrel Dizuza Davev entfernen"
pattern="^$title\$"
# Milliseconds from the start of a Wine command to its visible box, which is then answered with
# "n" (Nein); the exit code the program then ends with goes to $bench/exit-code. INPUT is what
# the program reads on its standard input.
to_box() {  # INPUT WINDOWS_PROGRAM [ARGUMENTS...]
  local input=$1 start seen window="" pid
  shift
  start=$(date +%s%N)
  wine "$@" <"$input" >/dev/null 2>&1 &
  pid=$!
  while [[ -z $window ]]; do
    window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1) || true
    (($(date +%s%N) - start < 30000000000)) || { echo "no box from $* within 30 s" >&2; exit 1; }
  done
  seen=$(date +%s%N)
  xdotool windowfocus --sync "$window"
  xdotool key n
  local code=0
  wait "$pid" || code=$?
  echo "$code" >"$bench/exit-code"
  echo $(((seen - start) / 1000000))
}
# The launcher ends with 0 when the worker was declined, the worker with 2, the minimal program
# with IDNO (7).
expect_code() {
  [[ $(cat "$bench/exit-code") == "$1" ]] || { echo "$2 ended with $(cat "$bench/exit-code"), not $1" >&2; exit 1; }
}
# The worker alone, given the launcher's handshake line, shows how much of the program's time is
# the launcher and its start of the worker.
printf '%s\n' "$(sed -n 's/^ODD_HANDSHAKE_LINE:STRING=//p' "$windows_build/CMakeCache.txt")" >"$bench/handshake"
[[ -s $bench/handshake ]] || { echo "no handshake line in $windows_build/CMakeCache.txt" >&2; exit 1; }
program_box=() minimal_box=() worker_box=()
box_of() {
  case "$1" in
    program) program_box+=("$(to_box /dev/null 'C:\side-by-side\Ostrel-Dizuza-Davev-entfernen.exe')")
      expect_code 0 program ;;
    worker) worker_box+=("$(to_box "$bench/handshake" 'C:\side-by-side\Ostrel-Dizuza-Davev-entfernen.exe' --worker)")
      expect_code 2 worker ;;
    minimal) minimal_box+=("$(to_box /dev/null 'C:\side-by-side\minimal_message_box.exe')")
      expect_code 7 "minimal box" ;;
  esac
}
kinds=(program worker minimal)
for ((round = 1; round <= 2 * rounds + 1; round++)); do
  for ((turn = 0; turn < 3; turn++)); do box_of "${kinds[$(((round - 1 + turn) % 3))]}"; done
  echo "round $round: program ${program_box[-1]} ms, worker alone ${worker_box[-1]} ms, minimal box ${minimal_box[-1]} ms"
done
m_program=$(median "${program_box[@]}")
m_minimal=$(median "${minimal_box[@]}")
row "Start to confirmation box: program (median of $((2 * rounds + 1)))" "$m_program ms"
row "Start to box: the worker alone, handshake piped in" "$(median "${worker_box[@]}") ms"
row "Start to box: minimal MessageBoxW program" "$m_minimal ms"
row "  ratio program / minimal" "$(ratio "$m_program" "$m_minimal")"
row "Program size as shipped (stripped)" "$(stat -c %s "$program") bytes"
row "Minimal MessageBoxW program, built the same way" "$(stat -c %s "$windows_build/bench/minimal_message_box.exe") bytes"
fi
odd_wine_stop_session
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# --- 4. Peak working set of the worker during a whole run -----------------------------------
if wanted memory; then
source "$here/tests/wine/whole-run.sh"
# Sets peak_bytes to the worker's peak in a whole run, with the large tree added to the product's
# program folder or not.
peak_run() {  # NAME EXTRA_TREE(yes|no)
  local name=$1 extra=$2 artefacts="$windows_build/side-by-side-artefacts/$1"
  local run_prefix="$windows_build/side-by-side-whole-run-prefix"
  rm -rf "$artefacts"
  mkdir -p "$artefacts"
  whole_run_seed "$run_prefix" "$windows_build/tests/power_shell_stand_in.exe" '{}' "$artefacts"
  local velmorant="$run_prefix/drive_c/Program Files/Velmorant"
  if [[ $extra == yes ]]; then
    "$here/tools/bench/plant-program-folder.py" "$run_prefix/drive_c/side-by-side-extra" \
      $(((modules + 9) / 10))
    cp -r "$run_prefix/drive_c/side-by-side-extra"/module* "$velmorant/"
    rm -rf "$run_prefix/drive_c/side-by-side-extra"
  fi
  mkdir -p "$run_prefix/drive_c/odd-bench"
  cp "$program" "$run_prefix/drive_c/odd-bench/"
  local started=$SECONDS
  "$here/tools/wine/harness.sh" --prefix "$run_prefix" --artefacts "$artefacts" --timeout 300 \
    --background "$windows_build/tests/test_child.exe out started sleep 600000" \
    --background-from 'C:\Program Files\Velmorant\Velmorant-Status.exe' \
    --answer "$whole_run_title=y" --answer "$whole_run_title=Return" \
    "$windows_build/bench/peak_memory_probe.exe" 'C:\odd-bench\Ostrel-Dizuza-Davev-entfernen.exe' \
    >"$artefacts/harness.log" || fail "harness failed (see $artefacts)"
  whole_run_check "$run_prefix" "$artefacts" 0 "Die geprüften lokalen Ostrel-Komponenten sind entfernt."
  [[ ! -e $velmorant ]] || fail "the program folder is still there"
  peak_bytes=$(tr -d '\r' <"$artefacts/stderr" | sed -n 's/^worker peak working set: //p')
  [[ -n $peak_bytes ]] || fail "no peak from the probe: $(cat "$artefacts/stderr")"
  echo "$name: worker peak working set ${peak_bytes:-?} bytes, the run took $((SECONDS - started)) s"
}
echo "whole runs with the peak memory probe …"
peak_run seeded no
peak_seeded=${peak_bytes:-0}
peak_run large yes
peak_large=${peak_bytes:-0}
((whole_run_failures == 0)) || { echo "the whole runs failed" >&2; exit 1; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
row "Worker peak working set, whole run of the seeded product" "$(mib "$peak_seeded")"
row "Worker peak working set, same with $((modules * 100)) files more" "$(mib "$peak_large")"
fi

load_end=$(cut -d' ' -f1-3 /proc/loadavg)
echo
echo "Side by side and start-up, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo "load average (1, 5, 15 min): $load_start at the start, $load_end at the end"
printf '%s\n' "${table[@]}"
