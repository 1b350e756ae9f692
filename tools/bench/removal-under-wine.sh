#!/usr/bin/env bash
# Times our removeTree (bench/remove_tree_tool.exe) against Wine's own `cmd /c rmdir /s /q` on two
# identical trees of 20,000 files in 2,000 folders, built with plain Unix file writes (regular
# files only, no links) inside a Wine prefix. Three rounds; prints each time, the medians and the
# ratio ours/theirs. Both times include starting one Wine program.
#
#   tools/bench/removal-under-wine.sh [CROSS_BUILD_DIR] [PREFIX]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$here/build/windows}" && pwd)"
tool="$build/bench/remove_tree_tool.exe"
[[ -f "$tool" ]] || { echo "missing $tool: build the target remove_tree_tool first" >&2; exit 2; }
source "$here/tools/wine/wine-prefix.sh"
prefix="${2:-$build/bench-prefix}"
odd_wine_use_prefix "$(realpath -m "$prefix")"
odd_wine_ensure_prefix
odd_wine_start_session
bench="$WINEPREFIX/drive_c/removal-bench"
mkdir -p "$bench"
cp "$tool" "$bench/../remove_tree_tool.exe"

plant() {
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
for outer in range(40):
    for inner in range(50):
        folder = os.path.join(root, f"d{outer}", f"e{inner}")
        os.makedirs(folder)
        for number in range(10):
            with open(os.path.join(folder, f"f{number}.txt"), "wb") as file:
                file.write(b"sixteen bytes...")
PY
}

# Milliseconds of wall time of a Wine command; fails when the tree is still there afterwards.
timed() {
  local tree="$1"
  shift
  local start end
  start=$(date +%s%N)
  wine "$@" >/dev/null
  end=$(date +%s%N)
  [[ ! -e "$tree" ]] || { echo "not removed: $tree" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

ours=()
theirs=()
for round in 1 2 3; do
  rm -rf "$bench/ours" "$bench/theirs"
  plant "$bench/ours"
  plant "$bench/theirs"
  # Alternate which goes first, so that neither always meets a cooler cache.
  if ((round % 2)); then
    ours+=("$(timed "$bench/ours" 'C:\remove_tree_tool.exe' 'C:\removal-bench' ours)")
    theirs+=("$(timed "$bench/theirs" cmd /c rmdir /s /q 'C:\removal-bench\theirs')")
  else
    theirs+=("$(timed "$bench/theirs" cmd /c rmdir /s /q 'C:\removal-bench\theirs')")
    ours+=("$(timed "$bench/ours" 'C:\remove_tree_tool.exe' 'C:\removal-bench' ours)")
  fi
  echo "round $round: removeTree ${ours[-1]} ms, rmdir /s /q ${theirs[-1]} ms"
done
rm -rf "$bench" "$bench/../remove_tree_tool.exe"
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
echo "median of 3: removeTree $m_ours ms, rmdir /s /q $m_theirs ms"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "ratio removeTree / rmdir: %.2f\n", a / b }'
