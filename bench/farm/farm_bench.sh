#!/usr/bin/env bash
# farm_bench.sh BUILD_DIR [SECONDS] [ROUNDS]: what splitting a render over
# Slurm gains on one node. Starts a one-machine cluster of 4 CPUs (Slurm
# binds each task to its CPUs) and renders a SECONDS-long (default 60)
# 1920x1080i25 clip with audio through contrib/slurm/zelhost-slurm, ROUNDS
# times (default 1) each, side by side:
#   - 1 piece of 1 CPU,
#   - 4 pieces of 1 CPU each,
#   - 1 piece of 4 CPUs (llvmpipe's and the encoder's threads instead of pieces),
# and prints for each the wall time from submit to the joined file, the
# speed-up over 1 piece of 1 CPU, and the join's own time (from its summary
# line) as a share of the render's wall time. Needs root and slurm-wlm,
# munge (scripts/bootstrap farm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: farm_bench.sh BUILD_DIR [SECONDS] [ROUNDS]}" && pwd)
seconds=${2:-60}
rounds=${3:-1}
zelhost=$build/bin/zelhost
[ "$(id -u)" -eq 0 ] || { echo "farm_bench.sh: needs root (slurmd runs the jobs)" >&2; exit 1; }
# shellcheck source=tests/farm/cluster.sh
source "$src/tests/farm/cluster.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vexel3d-farmbench.XXXXXX")
cleanup() {
  cluster_stop
  rm -rf "${work:?}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

clip=$work/clip.mkv
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t "$seconds" -vf setfield=tff -c:v libx264 -preset veryfast -flags +ildct+ilme -x264-params tff=1 -g 50 \
  -pix_fmt yuv420p -c:a flac -shortest "$clip"
cluster_start "$work/cluster" 4
title=(--title 'Evening\nNews' --fly-in from-left --fly-in-duration 2s --spin y --fade-out 1s)

# run NAME PIECES CPUS: prints "wall join" seconds.
run() {
  local name=$1 pieces=$2 cpus=$3 ids join_job t0 t1 state
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  t0=$(date +%s.%N)
  ids=$("$src/contrib/slurm/zelhost-slurm" submit --in "$clip" --out "$work/$name/joined.mkv" --pieces "$pieces" \
    --cpus "$cpus" --zelhost "$zelhost" -- --codec libx264 --quiet "${title[@]}")
  join_job=$(sed -n 's/^join_job=//p' <<<"$ids")
  while [ ! -e "$work/$name/joined.mkv" ]; do
    state=$(job_state "$join_job")
    case $state in FAILED | CANCELLED | TIMEOUT) echo "farm_bench.sh: $name: join $state" >&2; exit 1 ;; esac
    sleep 0.05
  done
  t1=$(date +%s.%N)
  job_wait "$join_job" 60 >/dev/null
  local join
  join=$(sed -n 's/.* in \([0-9.]*\) s$/\1/p' "$work/$name/joined.mkv.pieces/log-join.txt" | tail -n 1)
  echo "$(awk "BEGIN { print $t1 - $t0 }") ${join:-0}"
}

echo "farm_bench: ${seconds} s of 1920x1080i25 (libx264, FLAC audio), one node of 4 CPUs, LP_NUM_THREADS = CPUs of a piece"
printf '%-22s %10s %10s %10s %12s\n' case wall_s speedup join_s join_share
for ((r = 1; r <= rounds; r++)); do
  read -r base_wall base_join < <(run one_1cpu 1 1)
  read -r four_wall four_join < <(run four_1cpu 4 1)
  read -r wide_wall wide_join < <(run one_4cpu 1 4)
  for c in "1 piece x 1 CPU:$base_wall:$base_join" "4 pieces x 1 CPU:$four_wall:$four_join" \
    "1 piece x 4 CPUs:$wide_wall:$wide_join"; do
    IFS=: read -r name wall join <<<"$c"
    awk -v n="$name" -v w="$wall" -v b="$base_wall" -v j="$join" \
      'BEGIN { printf "%-22s %10.2f %9.2fx %10.3f %11.2f%%\n", n, w, b / w, j, 100 * j / w }'
  done
done
