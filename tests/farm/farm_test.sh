#!/usr/bin/env bash
# farm_test.sh BUILD_DIR: the render farm on a real Slurm. Starts a
# one-machine cluster in a temporary folder (tests/farm/cluster.sh), submits
# 4-piece renders of a 20-second interlaced clip with audio through
# contrib/slurm/zelhost-slurm, and checks what the join wrote against a
# render of the whole clip on this machine:
#   - FFV1: the joined video decodes to exactly the frames of the single
#     render, with the same times, count and field order, while one piece,
#     stopped half way once, is requeued by Slurm;
#   - libx264: the joined video decodes to exactly the pieces' own decodes,
#     with the single render's times, count and field order;
#   - both: the audio decodes to exactly the input's samples;
#   - a join that fails while writing leaves nothing; bad ranges (a gap, an
#     overlap, a piece past the end, a missing last piece) are refused with
#     one line naming them.
# The cluster is stopped and the folder removed whatever happens. Needs root
# and slurm-wlm, munge (scripts/bootstrap farm); scripts/test farm runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: farm_test.sh BUILD_DIR}" && pwd)
zelhost=$build/bin/zelhost
submit=$src/contrib/slurm/zelhost-slurm
[ "$(id -u)" -eq 0 ] || { echo "farm_test.sh: needs root (slurmd runs the jobs)" >&2; exit 1; }

# shellcheck source=tests/farm/cluster.sh
source "$here/cluster.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vexel3d-farm.XXXXXX")
cleanup() {
  cluster_stop
  rm -rf "${work:?}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failed=0
pass() { echo "  ok: $*"; }
fail() {
  echo "  FAILED: $*" >&2
  failed=1
}
expect() { # expect DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

title=(--title 'Evening\nNews' --fly-in from-left --fly-in-duration 2s --spin y --fade-out 1s)

echo "== a 20-second 1080i clip (top field first) with audio"
clip=$work/clip.mkv
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 20 -vf setfield=tff -c:v libx264 -preset veryfast -flags +ildct+ilme -x264-params tff=1 -g 50 \
  -pix_fmt yuv420p -c:a flac -shortest "$clip"

echo "== one-machine cluster (4 CPUs)"
cluster_start "$work/cluster" 4
sinfo

# Decoded video as framemd5 lines (stream, dts, pts, duration, size, hash),
# with the file's own times (-copyts: a piece starts at its first frame's).
video_md5() { ffmpeg -v error -copyts -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
audio_md5() { ffmpeg -v error -copyts -i "$1" -map 0:a -f framemd5 - | grep -v '^#'; }
# Every frame's scan as the decoder sees it (without its side data: a
# libx264 piece's first frame carries the encoder's settings).
frame_scan() {
  ffprobe -v error -select_streams v -show_entries frame=interlaced_frame,top_field_first -of csv "$1" |
    grep -o '^frame,[01],[01]'
}
field_order() { ffprobe -v error -select_streams v -show_entries stream=field_order -of csv=p=0 "$1"; }
# The pts column of framemd5 lines.
times_of() { cut -d, -f3 "$1"; }

# submit_and_wait NAME CODEC_OPTIONS... : renders the clip through Slurm
# into $work/NAME/joined.mkv; sets job and join_job.
submit_render() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  local ids
  ids=$("$submit" submit --in "$clip" --out "$work/$name/joined.mkv" --pieces 4 --zelhost "$zelhost" \
    -- "$@" --progress "${title[@]}")
  echo "$ids"
  job=$(sed -n 's/^render_job=//p' <<<"$ids")
  join_job=$(sed -n 's/^join_job=//p' <<<"$ids")
}

# Stops task 1's render half way through its frames, once; Slurm queues the
# task again (piece.sbatch) and holds it back for its usual delay, which the
# test cuts short. Not to nothing: the requeue revoked the credential of the
# task's first run on the node, and slurmd refuses to launch the task with
# a credential issued in the same second or earlier ("Job credential
# revoked"; the task then fails without running and the join is
# cancelled). Slurm's own delay exists for this; the test's start, two
# seconds after the task was seen queued again, is late enough.
stop_task_half_way() {
  local log=$work/$1/joined.mkv.pieces/log-piece-1.txt range frames at= requeued=0
  range=$(sed -n 2p "$work/$1/joined.mkv.pieces/plan")
  frames=$((${range#*:} - ${range%:*}))
  for _ in $(seq 1200); do
    at=$({ grep -o '^frame=[0-9]*' "$log" 2>/dev/null || true; } | tail -n 1 | cut -d= -f2)
    [ -n "$at" ] && [ "$at" -ge $((frames / 2)) ] && break
    sleep 0.1
  done
  echo "  task 1 at frame ${at:-?} of $frames: stopping its render"
  scancel --signal=TERM "${job}_1"
  # Queued again and done with on the node (PENDING, no longer COMPLETING).
  for _ in $(seq 600); do
    if scontrol -o show job "${job}_1" | grep -q 'Restarts=1' && [ "$(job_state "${job}_1")" = PENDING ]; then
      requeued=1
      break
    fi
    sleep 0.1
  done
  expect "task 1 queued again after its stop" [ "$requeued" -eq 1 ]
  scontrol update JobId="${job}_1" StartTime=now+2
}

echo "== FFV1 in 4 pieces, one stopped half way and requeued"
submit_render ffv1 --codec ffv1
stop_task_half_way ffv1
state=$(job_wait "$join_job" 900)
expect "join job $state" [ "$state" = COMPLETED ]
expect "task 1 ran twice" grep -q 'Restarts=1' <(scontrol -o show job "${job}_1")
expect "task 1 said it was queued again" grep -q 'queued again' "$work/ffv1/joined.mkv.pieces/log-piece-1.txt"
"$zelhost" render --in "$clip" --codec ffv1 --out "$work/ffv1/single.mkv" --quiet "${title[@]}"
video_md5 "$work/ffv1/joined.mkv" >"$work/ffv1/joined.md5"
video_md5 "$work/ffv1/single.mkv" >"$work/ffv1/single.md5"
audio_md5 "$clip" >"$work/input-audio.md5"
expect "FFV1: 500 frames" [ "$(wc -l <"$work/ffv1/joined.md5")" -eq 500 ]
expect "FFV1: every frame and time as the single render's" cmp -s "$work/ffv1/joined.md5" "$work/ffv1/single.md5"
expect "FFV1: every frame interlaced, top field first" \
  cmp -s <(frame_scan "$work/ffv1/joined.mkv") <(yes frame,1,1 | head -n 500)
expect "FFV1: field order tt" [ "$(field_order "$work/ffv1/joined.mkv")" = tt ]
expect "FFV1: the input's audio samples" cmp -s <(audio_md5 "$work/ffv1/joined.mkv") "$work/input-audio.md5"
expect "FFV1: pieces carry no audio" \
  [ -z "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 \
    "$work/ffv1/joined.mkv.pieces/piece-00000.mkv")" ]

echo "== libx264 in 4 pieces"
submit_render x264 --codec libx264
state=$(job_wait "$join_job" 900)
expect "join job $state" [ "$state" = COMPLETED ]
"$zelhost" render --in "$clip" --codec libx264 --out "$work/x264/single.mkv" --quiet "${title[@]}"
video_md5 "$work/x264/joined.mkv" >"$work/x264/joined.md5"
video_md5 "$work/x264/single.mkv" >"$work/x264/single.md5"
for p in "$work"/x264/joined.mkv.pieces/piece-*.mkv; do video_md5 "$p"; done >"$work/x264/pieces.md5"
expect "libx264: 500 frames" [ "$(wc -l <"$work/x264/joined.md5")" -eq 500 ]
expect "libx264: every frame as the pieces' own decodes" cmp -s "$work/x264/joined.md5" "$work/x264/pieces.md5"
expect "libx264: the single render's times" \
  cmp -s <(times_of "$work/x264/joined.md5") <(times_of "$work/x264/single.md5")
expect "libx264: every frame interlaced, top field first" \
  cmp -s <(frame_scan "$work/x264/joined.mkv") <(yes frame,1,1 | head -n 500)
expect "libx264: field order as the single render's" \
  [ "$(field_order "$work/x264/joined.mkv")" = "$(field_order "$work/x264/single.mkv")" ]
expect "libx264: the input's audio samples" cmp -s <(audio_md5 "$work/x264/joined.mkv") "$work/input-audio.md5"

echo "== a join that fails while writing leaves nothing"
pieces=("$work"/ffv1/joined.mkv.pieces/piece-*.mkv)
mkdir "$work/failing"
status=0
# A file size limit of 4 MB: the output's writes fail part way (with the
# signal ignored, a write past the limit fails with EFBIG).
(
  ulimit -f 4096
  trap '' XFSZ
  exec "$zelhost" join "${pieces[@]}" --out "$work/failing/joined.mkv" --quiet
) 2>"$work/failing.err" || status=$?
expect "the join failed ($(head -c 200 "$work/failing.err"))" [ "$status" -ne 0 ]
expect "nothing is left in the output's folder" [ -z "$(ls -A "$work/failing")" ]

echo "== bad ranges are refused with one line"
plan=$work/ffv1/joined.mkv.pieces/plan
r1=$(sed -n 2p "$plan")
r3=$(sed -n 4p "$plan")
# A short piece across the end of piece 0, and piece 3 tagged past the end.
"$zelhost" render --in "$clip" --codec ffv1 --frames "$((${r1%:*} - 10)):$((${r1%:*} + 10))" --no-audio \
  --out "$work/overlap.mkv" --quiet "${title[@]}"
ffmpeg -v error -i "${pieces[3]}" -c copy -metadata VEXEL3D_FRAMES="${r3%:*}:520" "$work/beyond.mkv"
one_line_with() { [ "$(wc -l <"$2")" -eq 1 ] && grep -qF "$1" "$2"; }
refuse() { # refuse NAME EXPECTED_TEXT PIECES...
  local name=$1 text=$2 status=0
  shift 2
  "$zelhost" join "$@" --out "$work/refused.mkv" 2>"$work/refused.err" || status=$?
  expect "$name: refused" [ "$status" -eq 1 ]
  expect "$name: one line naming it: $(cat "$work/refused.err")" one_line_with "$text" "$work/refused.err"
  expect "$name: no output" [ ! -e "$work/refused.mkv" ]
}
refuse gap "frames $r1 are in no piece" "${pieces[0]}" "${pieces[2]}" "${pieces[3]}"
refuse overlap "frames $((${r1%:*} - 10)):${r1%:*} are in two pieces" "${pieces[@]}" "$work/overlap.mkv"
refuse "past the end" "frames 500:520 of $work/beyond.mkv are past the end of the input (500 frames)" \
  "${pieces[0]}" "${pieces[1]}" "${pieces[2]}" "$work/beyond.mkv"
refuse "missing end" "frames $r3 are in no piece" "${pieces[0]}" "${pieces[1]}" "${pieces[2]}"

if [ "$failed" -ne 0 ]; then
  echo "farm_test.sh: FAILED; the ends of the pieces' logs:" >&2
  for f in "$work"/*/joined.mkv.pieces/log-*.txt; do
    echo "--- $f" >&2
    tail -n 5 "$f" >&2
  done
  exit 1
fi
echo "farm_test.sh: all checks passed"
