#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time and fails on any finding.
#   tests/fuzz/run-fuzzers.sh [BUILD_DIR]      (default build/fuzz)
# FUZZ_SECONDS: time per target (default 20). FUZZ_JOBS: targets run at once (default: the
# processors, at most 4), so the step takes about FUZZ_SECONDS x targets / FUZZ_JOBS. Each target
# starts from its committed seeds and the inputs it found in earlier runs (kept in
# BUILD_DIR/fuzz-work/NAME/corpus); a finding is written beside them and named in the output,
# with the lines that tell what failed.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-20}
# The processors this script may use: those it may run on, fewer when a container's CPU quota
# allows less (cgroup v2 cpu.max, or v1 cfs quota and period), rounded up.
processors() {
  local count quota period
  count=$(nproc)
  if [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period </sys/fs/cgroup/cpu.max || true
  elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us && -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]]; then
    quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
    period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  if [[ ${quota:-max} =~ ^[0-9]+$ && ${period:-0} =~ ^[1-9][0-9]*$ ]]; then
    local allowed=$(((quota + period - 1) / period))
    ((allowed >= 1 && allowed < count)) && count=$allowed
  fi
  echo "$count"
}
jobs=${FUZZ_JOBS:-$(processors)}
((jobs > 4)) && jobs=4
((jobs < 1)) && jobs=1
list="$build/fuzz-targets.txt"
[[ -f $list ]] || { echo "no fuzz build in $build (cmake --preset fuzz)" >&2; exit 2; }

run_one() {
  local name=$1 seeds=$2
  local work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus" "$work/findings"
  rm -f "$work"/findings/* "$work/status"
  local status=0
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" \
    >"$work/log" 2>&1 || status=$?
  echo "$status" >"$work/status"
}

# Start the targets, at most `jobs` at once.
started=$SECONDS
names=()
while read -r name seeds; do
  [[ -n $name ]] || continue
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$name" "$seeds" &
  names+=("$name")
done <"$list"
wait

failed=0
for name in "${names[@]}"; do
  work="$build/fuzz-work/$name"
  status=$(cat "$work/status" 2>/dev/null || echo "none")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -1 || true)
  executions=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$done_line")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$done_line")
  if [[ $status != 0 ]] || compgen -G "$work/findings/*" >/dev/null; then
    failed=1
    echo "FAIL $name (exit $status): $(ls "$work"/findings/ 2>/dev/null | tr '\n' ' ')"
    grep -E 'property does not hold|ERROR:|SUMMARY:|runtime error' "$work/log" | head -20 || true
    echo "  log: $work/log"
  else
    echo "ok   $name: ${executions:-?} executions in ${seconds} s, cov ${cov:-?}, ft ${ft:-?}"
  fi
done
echo "${#names[@]} targets, $jobs at once, $((SECONDS - started)) s"
exit "$failed"
