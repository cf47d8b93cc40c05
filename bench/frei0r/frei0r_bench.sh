#!/usr/bin/env bash
# frei0r_bench: the frei0r filter inside ffmpeg against zelhost render, in
# fields per second, on a detailed test clip (ffmpeg's testsrc2, 720x576,
# 25 frames/s, interlaced top field first, 10 s = 500 fields, H.264), with
# the title standing and flying in from the left over 2 s. Both decode the
# clip and encode with libx264 (preset fast, crf 18, interlaced), without
# audio:
#
#   zelhost render --in clip --settings-json title.json --render-workers 1 --out out.mp4
#   ffmpeg -i clip -vf frei0r=quillon:title.json|0.001|0|10|25|tff -c:v libx264 ... out.mp4
#
# Each figure is fields / wall time of the whole run (start-up, font
# building and encoder flush included), the median of RUNS runs (default
# 5, the programs in turns), pinned to two cores (CORES, default 0,1: pick
# two no one else uses) with zelhost rendering in one process, and on
# every core with zelhost's default render workers. LP_NUM_THREADS is left
# to each program (zelhost shares the CPUs out over its workers; llvmpipe
# in ffmpeg takes the CPUs it may run on). "rgba only" is ffmpeg with the
# filter's RGBA conversions and no filter: the most the filter could reach
# in ffmpeg. Target: ffmpeg/zelhost >= 0.8 (better 0.85) on two cores.
#
#   bench/frei0r/frei0r_bench.sh [BUILD_DIR]        (default: build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
filters=$build/frei0r-1
runs=${RUNS:-5}
cores=${CORES:-0,1}
fields=500
[ -x "$zelhost" ] || { echo "frei0r_bench: no $zelhost (build it first)" >&2; exit 1; }
[ -f "$filters/quillon.so" ] || { echo "frei0r_bench: no $filters/quillon.so (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
x264=(-c:v libx264 -preset fast -crf 18 -flags +ildct+ilme -field_order tt -pix_fmt yuv420p)
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=10 -vf setfield=tff "${x264[@]}" \
  "$work/clip.mp4"
"$zelhost" settings --format 720x576@25i --duration 10s --save-settings-json "$work/standing.json"
"$zelhost" settings --format 720x576@25i --duration 10s --fly-in from-left --fly-in-duration 2s \
  --save-settings-json "$work/flyin.json"

# fields/s of one run of a command
rate() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v f="$fields" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", f / (b - a) }'
}

median() { sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }

# row LABEL TITLE ZELHOST_OPTIONS PREFIX...: the programs run in turns, so
# that all meet the same load on a shared machine; the ratio is the median
# of each turn's ratio.
row() {
  local label=$1 json=$2 zelopts=$3
  shift 3
  local zels=() ffs=() rgbas=() ratios=()
  for _ in $(seq "$runs"); do
    local zel ff rgba
    # shellcheck disable=SC2086
    zel=$(rate "$@" "$zelhost" render --in "$work/clip.mp4" --settings-json "$json" --no-audio --quiet \
      $zelopts --out "$work/zelhost.mp4")
    ff=$(rate "$@" env FREI0R_PATH="$filters" ffmpeg -nostdin -v error -y -i "$work/clip.mp4" -an \
      -vf "frei0r=filter_name=quillon:filter_params=$json|0.001|0|10|25|tff" "${x264[@]}" "$work/ffmpeg.mp4")
    rgba=$(rate "$@" ffmpeg -nostdin -v error -y -i "$work/clip.mp4" -an -vf format=rgba "${x264[@]}" \
      "$work/rgba.mp4")
    zels+=("$zel")
    rgbas+=("$rgba")
    ffs+=("$ff")
    ratios+=("$(awk -v a="$ff" -v b="$zel" 'BEGIN { printf "%.2f", a / b }')")
  done
  printf '%-40s %8s %8s %8s %8s   (ratios: %s)\n' "$label" "$(printf '%s\n' "${zels[@]}" | median)" \
    "$(printf '%s\n' "${ffs[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${rgbas[@]}" | median)" "${ratios[*]}"
}

echo "testsrc2 720x576 interlaced (720x288 fields), 500 fields, libx264 fast crf 18; $(nproc) cores here, $runs runs"
printf '%-40s %8s %8s %8s %8s\n' "" "zelhost" "ffmpeg" "ffmpeg/" "ffmpeg"
printf '%-40s %8s %8s %8s %8s\n' "" "fld/s" "fld/s" "zelhost" "rgba only"
row "standing, taskset -c $cores, 1 worker" "$work/standing.json" "--render-workers 1" taskset -c "$cores"
row "fly-in 2 s, taskset -c $cores, 1 worker" "$work/flyin.json" "--render-workers 1" taskset -c "$cores"
row "standing, all cores" "$work/standing.json" "" env
row "fly-in 2 s, all cores" "$work/flyin.json" "" env
echo "target: ffmpeg/zelhost >= 0.8 (better 0.85) on two cores"
