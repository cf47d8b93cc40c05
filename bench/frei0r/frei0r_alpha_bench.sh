#!/usr/bin/env bash
# frei0r_alpha_bench: the cost of a transparent input frame against an
# opaque one. ffmpeg runs the filter over 500 frames (1000 fields,
# 720x576, 25 frames/s, top field first, the title flying in from the left
# over 2 s) of flat black, transparent (black@0: every field is rendered a
# second time, over white) and opaque (black: one render), writing nothing
# (-f null). It also times ffmpeg without the filter on each source. The
# two sources run in turns; each figure is fields / wall time, the median
# of RUNS runs (default 5), at LP_NUM_THREADS=2 pinned to two cores.
#
#   bench/frei0r/frei0r_alpha_bench.sh [BUILD_DIR]        (default: build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
runs=${RUNS:-5}
frames=500
[ -f "$build/frei0r-1/quillon.so" ] || { echo "frei0r_alpha_bench: no $build/frei0r-1/quillon.so" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
"$zelhost" settings --fly-in from-left --fly-in-duration 2s --save-settings-json "$work/title.json"
export FREI0R_PATH=$build/frei0r-1 LP_NUM_THREADS=2
filter="frei0r=filter_name=quillon:filter_params=$work/title.json|0.001|0|20|25|tff"

# fields/s of one ffmpeg run over colour $1 with video filters $2
rate() {
  local start end
  start=$(date +%s.%N)
  taskset -c 0,1 ffmpeg -nostdin -v error -f lavfi -i "color=c=$1:size=720x576:rate=25,format=rgba" \
    -frames:v $frames -vf "$2" -f null - >/dev/null
  end=$(date +%s.%N)
  echo "$end $start" | awk -v n=$((2 * frames)) '{ printf "%.1f\n", n / ($1 - $2) }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A got
for ((r = 0; r < runs; ++r)); do
  for src in black black@0; do
    got[$src]+="$(rate "$src" "$filter") "
    got[$src-plain]+="$(rate "$src" null) "
  done
done
m() { tr ' ' '\n' <<<"${got[$1]}" | grep . | median; }
printf '%-22s %12s %12s\n' "fields/s (2 cores)" "with filter" "no filter"
printf '%-22s %12s %12s\n' "opaque (black)" "$(m black)" "$(m black-plain)"
printf '%-22s %12s %12s\n' "transparent (black@0)" "$(m black@0)" "$(m black@0-plain)"
awk -v o="$(m black)" -v t="$(m black@0)" 'BEGIN { printf "transparent / opaque with the filter: %.2f\n", t / o }'
