#!/usr/bin/env bash
# render_cli: fields per second of `zelhost render` on the default test
# clip (720x576, 25 frames/s, interlaced top field first, 10 s = 500
# fields) with the default title flying in from the left over 2 s.
#
#   decode+render+encode   the clip as an H.264 file, decoded, titled and
#                          encoded again (the default libx264, MP4)
#   render alone           the test pattern made in memory, titled, nothing
#                          encoded (--null)
#
# Each figure is fields / wall time of the whole run (start-up, font
# building and encoder flush included), the median of RUNS runs (default 3),
# at LP_NUM_THREADS=2 pinned to two cores (taskset -c 0,1) and at the
# default llvmpipe thread count on every core.
#
#   bench/render/render_cli.sh [BUILD_DIR]        (default: build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
runs=${RUNS:-3}
fields=500
[ -x "$zelhost" ] || { echo "render_cli: no $zelhost (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$zelhost" pattern --out "$work/pal.mp4" --quiet

title=(--fly-in from-left --fly-in-duration 2s --quiet)

# median fields/s of $runs runs of the command after the first two words
measure() {
  local rates=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    rates+=("$(awk -v f="$fields" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", f / (b - a) }')")
  done
  printf '%s\n' "${rates[@]}" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'
}

row() {
  local label=$1
  shift
  local e2e alone
  e2e=$(measure "$@" "$zelhost" render --in "$work/pal.mp4" --out "$work/out.mp4" "${title[@]}")
  alone=$(measure "$@" "$zelhost" render --null "${title[@]}")
  printf '%-34s %8s %8s %8s\n' "$label" "$e2e" "$alone" \
    "$(awk -v a="$e2e" -v b="$alone" 'BEGIN { printf "%.2f", a / b }')"
}

echo "zelhost render, 720x576 interlaced (720x288 fields), 500 fields, fly-in 2 s; $(nproc) cores here"
printf '%-34s %8s %8s %8s\n' "" "e2e" "render" "e2e/rnd"
printf '%-34s %8s %8s %8s\n' "" "fld/s" "fld/s" ""
row "LP_NUM_THREADS=2, taskset -c 0,1" env LP_NUM_THREADS=2 taskset -c 0,1
row "LP_NUM_THREADS default, all cores" env -u LP_NUM_THREADS
echo "target: e2e >= 50 fields/s on two cores"
