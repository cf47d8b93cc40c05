#!/usr/bin/env bash
# alpha_bench: the title alone and the video's own format, side by side in
# one run, each figure fields / wall time of the whole run (median of RUNS,
# default 3; the rows of a pair take turns):
#
#   alone      `zelhost render --alpha` of the default title over nothing
#              (720x576 interlaced, 10 s = 500 fields), against the same
#              title over the test clip (the same size, rate and length):
#              with --null (rendering only), and encoded with FFV1 both in
#              its default 4:4:4 10-bit with alpha and in 8-bit 4:2:0 with
#              alpha (the clip's own sampling)
#   4:2:2      the title over a 4:2:2 10-bit interlaced clip written as
#              ProRes 422 HQ (its own format kept), against ffmpeg's plain
#              transcode of the clip with the same encoder and profile
#   memory     the resident set of `zelhost render --alpha --null` over
#              FIELDS fields (default 100000, 352x288 interlaced), sampled
#              every 10 % of the run: flat means no growth per field
#
# LP_NUM_THREADS (default 2) is stated in the output; the runs are pinned to
# cores 0-1 with it at 2.
#
#   bench/alpha/alpha_bench.sh [BUILD_DIR]        (default: build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
runs=${RUNS:-3}
long=${FIELDS:-100000}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
[ -x "$zelhost" ] || { echo "alpha_bench: no $zelhost (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "alpha_bench: no ffmpeg program" >&2; exit 1; }
pin=()
if [ "$LP_NUM_THREADS" = 2 ] && command -v taskset >/dev/null; then pin=(taskset -c 0,1); fi

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
"$zelhost" pattern --out "$work/pal.mp4" --quiet
ffmpeg -nostdin -v error -y -i "$work/pal.mp4" -an -vf format=yuv422p10le -c:v prores_ks -profile:v hq \
  -flags +ildct+ilme "$work/pal422.mov"

fields=500
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
median() { sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }
fps() { awk -v f="$fields" -v s="$1" 'BEGIN { printf "%.1f", f / s }'; }

# pair LABEL_A LABEL_B -- COMMAND_A... -- COMMAND_B...
pair() {
  local la=$1 lb=$2
  shift 2
  [ "$1" = "--" ] && shift
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local ta=() tb=() ratio=()
  for _ in $(seq "$runs"); do
    local x y
    x=$(seconds "${pin[@]}" "${a[@]}")
    y=$(seconds "${pin[@]}" "${b[@]}")
    ta+=("$x")
    tb+=("$y")
    ratio+=("$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.2f", y / x }')")
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-40s %8s fld/s   %-36s %8s fld/s   a/b %s\n' "$la" "$(fps "$ma")" "$lb" "$(fps "$mb")" \
    "$(printf '%s\n' "${ratio[@]}" | median)"
}

echo "alpha_bench: 720x576 interlaced, 500 fields, default title, LP_NUM_THREADS=$LP_NUM_THREADS, runs=$runs, $(nproc) cores here"
pair "alone, --null" "over the test clip, --null" -- \
  "$zelhost" render --alpha --null --quiet -- \
  "$zelhost" render --in "$work/pal.mp4" --null --quiet
pair "alone, ffv1 (yuva444p10le)" "over the test clip, ffv1 (yuv420p)" -- \
  "$zelhost" render --alpha --out "$work/alone.mkv" --quiet -- \
  "$zelhost" render --in "$work/pal.mp4" --codec ffv1 --out "$work/over.mkv" --quiet
pair "alone, ffv1 --pix-fmt yuva420p" "over the test clip, ffv1 (yuv420p)" -- \
  "$zelhost" render --alpha --pix-fmt yuva420p --out "$work/alone420.mkv" --quiet -- \
  "$zelhost" render --in "$work/pal.mp4" --codec ffv1 --out "$work/over.mkv" --quiet
pair "over 4:2:2 10-bit, ProRes 422 HQ" "ffmpeg transcode, ProRes 422 HQ" -- \
  "$zelhost" render --in "$work/pal422.mov" --codec prores_ks --out "$work/titled.mov" --quiet -- \
  ffmpeg -nostdin -v error -y -i "$work/pal422.mov" -an -c:v prores_ks -profile:v hq -flags +ildct+ilme \
  "$work/plain.mov"
echo "zelhost's ProRes: $(ffprobe -v error -select_streams v:0 -show_entries stream=profile,pix_fmt,field_order -of compact=p=0:nk=1 "$work/titled.mov")"
echo "targets: alone at least as fast as over the clip (a/b >= 1.00); 4:2:2 ProRes zelhost/ffmpeg >= 0.6 (a/b)"

# The resident set over a long run, sampled at tenths of it.
frames=$((long / 2))
"${pin[@]}" "$zelhost" render --alpha --null --format 352x288@25i --duration "${frames}f" --progress --quiet \
  >"$work/progress" &
pid=$!
samples=()
next=$((long / 10))
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
  done_fields=$( (grep "^field=" "$work/progress" 2>/dev/null || true) | tail -1 | cut -d= -f2)
  if [ -n "$done_fields" ] && [ "$done_fields" -ge "$next" ]; then
    rss=$(awk '/VmRSS/ { print $2 }' /proc/"$pid"/status 2>/dev/null || true)
    [ -n "$rss" ] && samples+=("$done_fields:${rss}kB")
    next=$((next + long / 10))
  fi
  sleep 0.5
done
wait "$pid"
end=$(date +%s)
echo "memory, --alpha --null, 352x288 interlaced, $long fields in $((end - start)) s: resident set at field:size ${samples[*]}"
