#!/usr/bin/env bash
# render_cli: fields per second of `zelhost render` on the default test
# clip (720x576, 25 frames/s, interlaced top field first, 10 s = 500
# fields) against ffmpeg's plain transcode of the same clip with the same
# encoder settings (libx264, crf 18, preset fast, interlaced top field
# first, MP4, no audio: what zelhost writes by default).
#
#   e2e        the clip decoded, titled and encoded again
#   ffmpeg     the clip decoded and encoded again, no title
#   e2e/ffmpeg the ratio of the two, run by run (they take turns, so a
#              machine whose speed drifts affects both alike): median and
#              range over the runs
#   render     the test pattern made in memory, titled, nothing encoded
#              (--null)
#
# Titles: the plug-in's default (standing still), the same flying in over
# the whole clip while it turns (a new layer every field), and 100 and 1000
# characters standing still. Each figure is fields / wall time of the whole
# run (start-up, font building and encoder flush included), the median of
# RUNS runs (default 3), at LP_NUM_THREADS=2 pinned to two cores (taskset
# -c 0,1) and at LP_NUM_THREADS=8 on eight cores (0-7).
#
#   bench/render/render_cli.sh [BUILD_DIR]        (default: build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
runs=${RUNS:-3}
fields=500
[ -x "$zelhost" ] || { echo "render_cli: no $zelhost (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "render_cli: no ffmpeg program" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
"$zelhost" pattern --out "$work/pal.mp4" --quiet

# A lorem-like text of exactly N characters in lines of at most L, with
# \n between lines as --title takes them.
paragraph() {
  awk -v n="$1" -v l="$2" 'BEGIN {
    split("lorem ipsum dolor sit amet Quillon Solvane sed do magna aliqua minim veniam nostrud", w, " ")
    nw = length(w); text = ""; line = ""; i = 0
    while (length(text) + length(line) + (text != "" ? 1 : 0) < n) {
      word = w[(i * 7 + int(i / 5)) % nw + 1]; i++
      if (line != "" && length(line) + 1 + length(word) > l) { text = text (text != "" ? "\n" : "") line; line = word }
      else line = (line == "" ? word : line " " word)
    }
    text = substr(text (text != "" ? "\n" : "") line, 1, n)
    sub(/\n+$/, "", text); gsub(/\n/, "\\n", text); printf "%s", text
  }'
}

rate() {  # fields per second of the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v f="$fields" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", f / (b - a) }'
}

median() { sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }

ffmpeg_transcode=(ffmpeg -nostdin -v error -y -i "$work/pal.mp4" -an -c:v libx264 -crf 18 -preset fast
  -flags +ildct+ilme -field_order tt -pix_fmt yuv420p "$work/plain.mp4")

# row LABEL PREFIX... -- TITLE OPTIONS...
row() {
  local label=$1
  shift
  local prefix=()
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  local e2e=() plain=() ratio=() alone=()
  for _ in $(seq "$runs"); do
    local f z
    f=$(rate "${prefix[@]}" "${ffmpeg_transcode[@]}")
    z=$(rate "${prefix[@]}" "$zelhost" render --in "$work/pal.mp4" --out "$work/out.mp4" --quiet "$@")
    plain+=("$f")
    e2e+=("$z")
    ratio+=("$(awk -v a="$z" -v b="$f" 'BEGIN { printf "%.2f", a / b }')")
    alone+=("$(rate "${prefix[@]}" "$zelhost" render --null --quiet "$@")")
  done
  local rs
  rs=$(printf '%s\n' "${ratio[@]}" | sort -n | awk '{ r[NR] = $1 } END { printf "%s-%s", r[1], r[NR] }')
  printf '%-44s %8s %8s %8s %-11s %8s\n' "$label" "$(printf '%s\n' "${e2e[@]}" | median)" \
    "$(printf '%s\n' "${plain[@]}" | median)" "$(printf '%s\n' "${ratio[@]}" | median)" "($rs)" \
    "$(printf '%s\n' "${alone[@]}" | median)"
}

two=(env LP_NUM_THREADS=2 taskset -c 0,1)
if [ "$(nproc)" -ge 8 ]; then eight=(env LP_NUM_THREADS=8 taskset -c 0-7); else eight=(env LP_NUM_THREADS="$(nproc)"); fi
moving=(--fly-in from-left --fly-in-duration 10s --spin y)
text100=$(paragraph 100 50)
text1000=$(paragraph 1000 60)

echo "zelhost render against ffmpeg's transcode, 720x576 interlaced (720x288 fields), 500 fields, libx264 crf 18 preset fast; $(nproc) cores here, runs=$runs"
printf '%-44s %8s %8s %8s %-11s %8s\n' "" "e2e" "ffmpeg" "e2e/ff" "(range)" "render"
printf '%-44s %8s %8s %8s %-11s %8s\n' "" "fld/s" "fld/s" "median" "" "fld/s"
row "2 cores: default title" "${two[@]}" --
row "2 cores: default title moving all along" "${two[@]}" -- "${moving[@]}"
row "2 cores: 100 characters (--size 40)" "${two[@]}" -- --title "$text100" --size 40
row "2 cores: 1000 characters (--size 25)" "${two[@]}" -- --title "$text1000" --size 25
row "8 cores: default title" "${eight[@]}" --
row "8 cores: default title moving all along" "${eight[@]}" -- "${moving[@]}"
echo "targets: e2e/ffmpeg >= 0.6 on two cores and on eight (goal 0.77); 100 characters >= 50 fields/s and 1000 >= 20 on two cores"
