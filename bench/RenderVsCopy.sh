#!/usr/bin/env bash
# tesk-render 0-313 (one figure of eight, 314 frames to new files) beside `cp -r` of the 314 files
# it wrote, in interleaved rounds on one processor, each target removed and the disk synced
# outside the timing; prints each round and the best of each.
#   bench/RenderVsCopy.sh [TESK-RENDER [ROUNDS [PROCESSOR]]]
set -euo pipefail
cd "$(dirname "$0")/.."
render=$(realpath "${1:-build/release/tools/tesk-render}")
rounds=${2:-7}
cpu=${3:-$(($(nproc) - 1))}
work=$(mktemp -d /tmp/tesk-render-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd data && "$render" --out "$work/frames" 0-313 >/dev/null)
micros() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
best_render=0 best_copy=0
for ((i = 1; i <= rounds; ++i)); do
  rm -rf "$work/rendered" "$work/copied" && sync
  r=$(cd data && micros taskset -c "$cpu" "$render" --out "$work/rendered" 0-313)
  rm -rf "$work/rendered" && sync
  c=$(micros taskset -c "$cpu" cp -r "$work/frames" "$work/copied")
  echo "round $i: tesk-render $r us, cp -r $c us"
  ((best_render == 0 || r < best_render)) && best_render=$r
  ((best_copy == 0 || c < best_copy)) && best_copy=$c
done
echo "best: tesk-render $best_render us, cp -r $best_copy us, ratio" \
  "$(awk "BEGIN { printf \"%.2f\", $best_render / $best_copy }")"
