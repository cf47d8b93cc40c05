#!/usr/bin/env bash
# frei0r_bench: the frei0r filter inside ffmpeg against zelhost render, in
# fields per second, on the default test clip (720x576, 25 frames/s,
# interlaced top field first, 10 s = 500 fields, H.264) with the title
# flying in from the left over 2 s. Both decode the clip and encode with
# libx264 (preset fast, crf 18, interlaced), without audio:
#
#   zelhost render --in clip --settings-json title.json --out out.mp4
#   ffmpeg -i clip -vf frei0r=quillon:title.json|0.001|0|10|25|tff -c:v libx264 ... out.mp4
#
# Each figure is fields / wall time of the whole run (start-up, font
# building and encoder flush included), the median of RUNS runs (default
# 3, the two programs in turns), at LP_NUM_THREADS=2 pinned to two cores (taskset -c 0,1) and at the
# default llvmpipe thread count on every core. Target: ffmpeg/zelhost >= 0.8
# on two cores.
#
#   bench/frei0r/frei0r_bench.sh [BUILD_DIR]        (default: build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
filters=$build/frei0r-1
runs=${RUNS:-3}
fields=500
[ -x "$zelhost" ] || { echo "frei0r_bench: no $zelhost (build it first)" >&2; exit 1; }
[ -f "$filters/quillon.so" ] || { echo "frei0r_bench: no $filters/quillon.so (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
"$zelhost" pattern --out "$work/pal.mp4" --quiet
"$zelhost" settings --fly-in from-left --fly-in-duration 2s --save-settings-json "$work/title.json"

x264=(-c:v libx264 -preset fast -crf 18 -flags +ildct+ilme -field_order tt)

# fields/s of one run of a command
rate() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v f="$fields" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", f / (b - a) }'
}

median() { sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }

# The two programs run in turns, so that both meet the same load on a shared
# machine; the ratio is the median of each turn's ratio.
row() {
  local label=$1
  shift
  local zels=() ffs=() rgbas=() ratios=()
  for _ in $(seq "$runs"); do
    local zel ff rgba
    zel=$(rate "$@" "$zelhost" render --in "$work/pal.mp4" --settings-json "$work/title.json" --no-audio \
      --quiet --out "$work/zelhost.mp4")
    ff=$(rate "$@" env FREI0R_PATH="$filters" ffmpeg -nostdin -v error -y -i "$work/pal.mp4" -an \
      -vf "frei0r=filter_name=quillon:filter_params=$work/title.json|0.001|0|10|25|tff" "${x264[@]}" \
      "$work/ffmpeg.mp4")
    # ffmpeg's own RGBA conversions around a filter, without one: the most
    # the filter could reach in ffmpeg.
    rgba=$(rate "$@" ffmpeg -nostdin -v error -y -i "$work/pal.mp4" -an -vf format=rgba "${x264[@]}" \
      "$work/rgba.mp4")
    zels+=("$zel")
    rgbas+=("$rgba")
    ffs+=("$ff")
    ratios+=("$(awk -v a="$ff" -v b="$zel" 'BEGIN { printf "%.2f", a / b }')")
  done
  printf '%-34s %8s %8s %8s %8s   (ratios: %s)\n' "$label" "$(printf '%s\n' "${zels[@]}" | median)" \
    "$(printf '%s\n' "${ffs[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${rgbas[@]}" | median)" "${ratios[*]}"
}

echo "720x576 interlaced (720x288 fields), 500 fields, fly-in 2 s, libx264 fast crf 18; $(nproc) cores here"
printf '%-34s %8s %8s %8s %8s\n' "" "zelhost" "ffmpeg" "ffmpeg/" "ffmpeg"
printf '%-34s %8s %8s %8s %8s\n' "" "fld/s" "fld/s" "zelhost" "rgba only"
row "LP_NUM_THREADS=2, taskset -c 0,1" env LP_NUM_THREADS=2 taskset -c 0,1
row "LP_NUM_THREADS default, all cores" env -u LP_NUM_THREADS
echo "target: ffmpeg/zelhost >= 0.8 on two cores"
