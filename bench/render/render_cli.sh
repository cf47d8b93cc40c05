#!/usr/bin/env bash
# render_cli: `zelhost render` against ffmpeg's plain transcode of the same
# clip with the same encoder settings (libx264, crf 18, preset fast,
# interlaced top field first, MP4, no audio: what zelhost writes by
# default), whole processes, fields / wall time (start-up, font building and
# encoder flush included). In each round every command of a row runs once,
# in turn, so a machine whose speed drifts affects them alike; a row prints
# the medians over the rounds and the ratio's range.
#
# The table: on 2 cores (taskset -c 0,1) and on 8 (0-7), for the 720x576
# interlaced clip and the 1920x1080 interlaced one (ffmpeg's testsrc2, 10 s
# = 500 fields each unless SECONDS_SD / SECONDS_HD say otherwise):
#   standing        the plug-in's default title
#   moving          flying in over the whole clip while it spins about x, y
#                   and z: a new layer every field
#   fly-in          fly-in over 2 s with a spin, fading out over the last 1 s
#   100 / 1000      characters of text, standing and moving (as above)
#   frei0r          the frei0r filter inside ffmpeg against zelhost with one
#                   render worker, standing and flying in over 2 s
# and then, per clip: the speed-up of the moving title from 2 to 8 cores
# beside ffmpeg's, and the peak resident memory of zelhost with one worker
# over ffmpeg's for the standing title on 2 cores (GNU time).
#
# zelhost chooses its render workers and llvmpipe threads from the cores it
# may run on (--render-workers); LP_NUM_THREADS is left unset.
#
#   bench/render/render_cli.sh [BUILD_DIR]        (default: build/)
#   RUNS (default 3), CORES (default "2 8"), SIZES (default "sd hd"),
#   SECONDS_SD, SECONDS_HD (default 10 each), CLIP (testsrc2, the default, or
#   pattern)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
filters=$build/frei0r-1
runs=${RUNS:-3}
cores=${CORES:-2 8}
sizes=${SIZES:-sd hd}
[ -x "$zelhost" ] || { echo "render_cli: no $zelhost (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "render_cli: no ffmpeg program" >&2; exit 1; }
have_frei0r=0
[ -f "$filters/quillon.so" ] && have_frei0r=1
gnu_time=$(command -v /usr/bin/time || true)
unset LP_NUM_THREADS

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT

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

# The clip: ffmpeg's testsrc2 (moving shapes and colour ramps, which cost
# the encoder what real footage costs), encoded as the transcode encodes,
# interlaced top field first. `zelhost pattern` (CLIP=pattern) makes a
# nearly still picture that the encoder codes at a fraction of the cost,
# which makes every other stage weigh more.
make_clip() {  # SIZE SECONDS OUT
  if [ "${CLIP:-testsrc2}" = pattern ]; then
    "$zelhost" pattern --format "$(format_of "$1")" --duration "${2}s" --out "$3" --quiet
    return
  fi
  local wh
  wh=$([ "$1" = sd ] && echo 720x576 || echo 1920x1080)
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$wh:rate=25:duration=$2" -vf setfield=tff \
    "${x264[@]}" "$3"
}

seconds_of() { [ "$1" = sd ] && echo "${SECONDS_SD:-10}" || echo "${SECONDS_HD:-10}"; }
format_of() { [ "$1" = sd ] && echo "720x576@25i" || echo "1920x1080@25i"; }

fields=0
rate() {  # fields per second of the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v f="$fields" -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", f / (b - a) }'
}
median() { sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }
range() { sort -n | awk '{ r[NR] = $1 } END { printf "%s-%s", r[1], r[NR] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

x264=(-c:v libx264 -crf 18 -preset fast -flags +ildct+ilme -field_order tt -pix_fmt yuv420p)

# row LABEL -- TITLE OPTIONS...: zelhost against the plain transcode.
# Leaves the median zelhost and ffmpeg rates in last_zel and last_ff.
row() {
  local label=$1
  shift 2
  local z=() f=() r=()
  for _ in $(seq "$runs"); do
    local a b
    a=$(rate "${pin[@]}" ffmpeg -nostdin -v error -y -i "$clip" -an "${x264[@]}" "$work/plain.mp4")
    b=$(rate "${pin[@]}" "$zelhost" render --in "$clip" --out "$work/out.mp4" --no-audio --quiet "$@")
    f+=("$a")
    z+=("$b")
    r+=("$(ratio "$b" "$a")")
  done
  last_zel=$(printf '%s\n' "${z[@]}" | median)
  last_ff=$(printf '%s\n' "${f[@]}" | median)
  printf '  %-40s %9s %9s %8s %-11s\n' "$label" "$last_zel" "$last_ff" "$(printf '%s\n' "${r[@]}" | median)" \
    "($(printf '%s\n' "${r[@]}" | range))"
}

# frei0r_row LABEL SETTINGS_JSON: the filter in ffmpeg against zelhost with
# one worker, the same settings.
frei0r_row() {
  local label=$1 json=$2
  local z=() f=() r=()
  local scan=tff seconds
  seconds=$(seconds_of "$size")
  for _ in $(seq "$runs"); do
    local a b
    b=$(rate "${pin[@]}" "$zelhost" render --in "$clip" --out "$work/out.mp4" --no-audio --quiet \
      --render-workers 1 --settings-json "$json")
    a=$(rate "${pin[@]}" env FREI0R_PATH="$filters" ffmpeg -nostdin -v error -y -i "$clip" -an \
      -vf "frei0r=filter_name=quillon:filter_params=$json|0.001|0|$seconds|25|$scan" "${x264[@]}" \
      "$work/frei0r.mp4")
    z+=("$b")
    f+=("$a")
    r+=("$(ratio "$a" "$b")")
  done
  printf '  %-40s %9s %9s %8s %-11s\n' "$label" "$(printf '%s\n' "${f[@]}" | median)" \
    "$(printf '%s\n' "${z[@]}" | median)" "$(printf '%s\n' "${r[@]}" | median)" "($(printf '%s\n' "${r[@]}" | range))"
}

peak_kb() { "$gnu_time" -f %M "$@" 2>&1 >/dev/null | tail -1; }

text100=$(paragraph 100 50)
text1000=$(paragraph 1000 60)

echo "render_cli: zelhost render against ffmpeg's transcode (libx264 crf 18 preset fast, interlaced tff); $(nproc) cores here, rounds=$runs"
for size in $sizes; do
  seconds=$(seconds_of "$size")
  fields=$((seconds * 50))
  clip=$work/$size.mp4
  make_clip "$size" "$seconds" "$clip"
  moving=(--fly-in from-left --fly-in-duration "${seconds}s" --spin xyz)
  flyin=(--fly-in from-left --fly-in-duration 2s --spin y --fade-out 1s)
  "$zelhost" settings --format "$(format_of "$size")" --duration "${seconds}s" \
    --save-settings-json "$work/standing.json" >/dev/null
  "$zelhost" settings --format "$(format_of "$size")" --duration "${seconds}s" --fly-in from-left \
    --fly-in-duration 2s --save-settings-json "$work/flyin.json" >/dev/null
  declare -A moving_zel=() moving_ff=()
  for c in $cores; do
    if [ "$c" -gt "$(nproc)" ]; then echo "($c cores: this machine has $(nproc))"; continue; fi
    pin=(taskset -c "0-$((c - 1))")
    echo
    echo "$(format_of "$size") ($fields fields), $c cores ($(echo "${pin[@]}"))"
    printf '  %-40s %9s %9s %8s %-11s\n' "" "zelhost" "ffmpeg" "zel/ff" "(range)"
    printf '  %-40s %9s %9s %8s %-11s\n' "" "fld/s" "fld/s" "median" ""
    row "standing" --
    row "moving every field (fly-in, spin xyz)" -- "${moving[@]}"
    moving_zel[$c]=$last_zel
    moving_ff[$c]=$last_ff
    row "fly-in 2 s + spin + fade-out" -- "${flyin[@]}"
    row "100 characters standing" -- --title "$text100" --size 40
    row "100 characters moving" -- --title "$text100" --size 40 "${moving[@]}"
    row "1000 characters standing" -- --title "$text1000" --size 25
    row "1000 characters moving" -- --title "$text1000" --size 25 "${moving[@]}"
    if [ "$have_frei0r" = 1 ]; then
      printf '  %-40s %9s %9s %8s\n' "" "frei0r" "zelhost" "fr/zel"
      printf '  %-40s %9s %9s %8s\n' "" "fld/s" "1 worker" "median"
      frei0r_row "frei0r filter, standing" "$work/standing.json"
      frei0r_row "frei0r filter, fly-in 2 s" "$work/flyin.json"
    fi
  done
  if [ -n "${moving_zel[2]:-}" ] && [ -n "${moving_zel[8]:-}" ]; then
    echo "  speed-up 2 -> 8 cores, moving title: zelhost x$(ratio "${moving_zel[8]}" "${moving_zel[2]}")," \
      "ffmpeg x$(ratio "${moving_ff[8]}" "${moving_ff[2]}")"
  fi
  if [ -n "$gnu_time" ]; then
    pin=(taskset -c 0,1)
    zk=$(peak_kb "${pin[@]}" "$zelhost" render --in "$clip" --out "$work/out.mp4" --no-audio --quiet --render-workers 1)
    fk=$(peak_kb "${pin[@]}" ffmpeg -nostdin -v error -y -i "$clip" -an "${x264[@]}" "$work/plain.mp4")
    echo "  peak resident memory, one worker, 2 cores: zelhost $zk kB, ffmpeg $fk kB, ratio $(ratio "$zk" "$fk")"
  fi
  unset moving_zel moving_ff
done
echo
echo "targets: moving >= 0.75 (2 cores) and >= 0.8 (8 cores) of ffmpeg; standing >= 0.97; speed-up 2 -> 8 at"
echo "least ffmpeg's; 1000 characters moving >= 20 fields/s on 2 cores; frei0r >= 0.85 of zelhost (1 worker, 2 cores);"
echo "memory <= 1.3 of ffmpeg's"
