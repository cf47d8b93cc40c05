#!/usr/bin/env bash
# The editors' suite, on a build installed to a temporary prefix:
#   - each editor (Kdenlive, Shotcut) started under Xvfb with a project that
#     has the title effect on a trimmed clip: the editor must still be
#     running after it loaded the project, its log must hold no error about
#     the effect, and a screenshot of its window is kept;
#   - both projects rendered with melt, as the editors render them, give
#     zelhost render's frames of the same clip and settings (within 2 code
#     values under the title, the input byte for byte elsewhere);
#   - trimming the clip's start: Kdenlive's effect keeps the source's time,
#     Shotcut's starts at the clip's first frame, each as its form says;
#   - bad values in a project (settings file, font, numbers) give frames
#     unchanged or the defaults' title, with one message, never a crash or
#     a hang;
#   - the title on a transparent colour clip of its own track, composited
#     over the video below by the editors' own transitions.
# Each check prints ok or FAIL with its figures; any FAIL fails the run.
#
#   tests/editors/run.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=${2:-$build/editors-test}
mkdir -p "$out"
work=$(mktemp -d /tmp/editors-test-XXXXXX)
prefix=$work/prefix
pids=()
cleanup() {
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "${work:?}"
}
trap cleanup EXIT
py=/usr/bin/python3 # the system's, with python3-numpy
failed=0
ok() { echo "ok   $*"; }
fail() {
  echo "FAIL $*"
  failed=1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
export FREI0R_PATH=$prefix/lib/frei0r-1:/usr/lib/frei0r-1:/usr/lib/x86_64-linux-gnu/frei0r-1
export XDG_DATA_DIRS=$prefix/share:/usr/local/share:/usr/share
export XDG_RUNTIME_DIR=$work/run LC_ALL=C.UTF-8
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset ZEL_LOG_LEVEL

# The clip: 3 s of a moving pattern at 25 frames/s, losslessly RGBA, so
# melt hands the filter exactly these pixels.
frames=75 trim=20
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -t 3 -c:v ffv1 -pix_fmt bgra "$work/in.mkv"
ffmpeg -nostdin -v error -i "$work/in.mkv" -f rawvideo -pix_fmt rgba "$work/source.rgba"
"$build/bin/zelhost" settings --title 'Evening\nNews' --fly-in from-left --fly-in-duration 1s \
  --save-settings-json "$work/title.json"
# The filter's properties as the forms write them: the settings file, the
# project's rate and scan, a start at the source's first frame, a fly-in
# duration from the form.
params=(settings="$work/title.json" time-unit=1 start=0 length=3 frame-rate=25 field-order=progressive
  size=0.5 fly-in-duration=2s)

# zelhost render of the clip with the same settings, given the frames as
# the filter converts them (tests/editors/planar.c, built against the
# installed package), and once more under an empty title: where the two
# agree zelhost shows no title. Once of the whole clip, once of the clip
# from frame $trim on (zelhost's title then starts there).
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -O2 -Wall -Wextra -Werror "$here/planar.c" $(pkg-config --cflags --libs vexelgl) -o "$work/planar"
frame_bytes=$((720 * 576 * 4))
tail -c +$((trim * frame_bytes + 1)) "$work/source.rgba" >"$work/source-trimmed.rgba"
for clip in source source-trimmed; do
  "$work/planar" 720 576 <"$work/$clip.rgba" >"$work/$clip.yuv"
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 720x576 -r 25 -i "$work/$clip.yuv" -c:v ffv1 \
    "$work/$clip-zelhost-in.mkv"
  for kind in titled blank; do
    extra=()
    [ $kind = blank ] && extra=(--title ' ')
    "$build/bin/zelhost" render --in "$work/$clip-zelhost-in.mkv" --field-order progressive \
      --settings-json "$work/title.json" --fly-in-duration 2s "${extra[@]}" --null --quiet --png "$work/$clip-$kind"
    ffmpeg -nostdin -v error -i "$work/$clip-$kind/frame_%06d.png" -f rawvideo -pix_fmt rgba "$work/$clip-$kind.rgba"
  done
done

# project TEMPLATE OUT [@in=N] [NAME=VALUE...]: a project of the clip with
# the title filter's properties (tests/editors/project.py).
project() {
  local template=$1 file=$2
  shift 2
  "$py" "$here/project.py" "$here/projects/$template" "$file" "$work/in.mkv" @frames=$frames "$@"
}
# melt PROJECT RGBA: render as the editors do, to raw RGBA; the status is
# melt's (124: it hung).
melt_render() {
  timeout 120 melt -silent -quiet "$1" -consumer avformat:"$2" f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 \
    real_time=-1 2>"$2.log"
}
frames_check() { "$py" "$here/frames.py" "$@"; }

# Xvfb picks a free display and writes its number (-displayfd); qtblend and
# the editors need it.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

# editor NAME PROJECT COMMAND...: start it, wait, check, screenshot, stop it.
editor() {
  local name=$1 file=$2
  shift 2
  local home=$work/home-$name
  mkdir -p "$home"
  HOME=$home dbus-run-session -- "$@" "$file" >"$out/$name.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  sleep 45
  # Kdenlive asks about the project's version: answer its dialog.
  xdotool key Return 2>/dev/null || true
  sleep 10
  ffmpeg -nostdin -v error -y -f x11grab -video_size 1600x1000 -i "$DISPLAY" -frames:v 1 "$out/$name.png"
  if ! kill -0 "$pid" 2>/dev/null; then
    fail "$name: the editor exited while loading the project"
  elif grep -iE "quillon|frei0r" "$out/$name.log" | grep -iE "error|fail|missing|not found|warning|critical|cannot"; then
    fail "$name: its log reports a problem with the effect"
  elif [ "$name" = shotcut ] && ! grep -q 'reading filter metadata "quillon"' "$out/$name.log"; then
    fail "$name: it did not read the filter's form"
  else
    ok "$name: project loaded with the effect ($out/$name.png)"
  fi
  pkill -KILL -P "$pid" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
}

project title.kdenlive "$work/title.kdenlive" @in=$trim "${params[@]}"
project title.mlt "$work/title.mlt" @in=$trim "${params[@]}"
editor kdenlive "$work/title.kdenlive" kdenlive
# Shotcut reads filter forms only from share/shotcut/qml/filters beside its
# program: it runs from a tree of its own, a copy of the program and links
# to the system's folders, with the installed form beside the system's.
tree=$work/shotcut
mkdir -p "$tree/bin" "$tree/share/shotcut/qml/filters"
cp /usr/bin/shotcut "$tree/bin/"
for d in /usr/share/shotcut/* /usr/share/shotcut/qml/* /usr/share/shotcut/qml/filters/*; do
  case $d in /usr/share/shotcut/qml | /usr/share/shotcut/qml/filters) continue ;; esac
  ln -s "$d" "$tree/${d#/usr/}"
done
ln -s "$prefix/share/shotcut/qml/filters/quillon" "$tree/share/shotcut/qml/filters/"
editor shotcut "$work/title.mlt" "$tree/bin/shotcut" --noupgrade

# The projects rendered with melt against zelhost render, trimmed and
# untrimmed. The editors give the title different clocks:
#   - Kdenlive puts the effect on the timeline's entry with no in point of
#     its own, so MLT gives it the source's time: the trimmed clip's frame j
#     is zelhost's frame j + $trim of the whole clip, and equals the
#     untrimmed render's frame j + $trim (trimming neither restarts nor
#     shifts the title);
#   - Shotcut puts the filter on the clip's own producer with the clip's in
#     point, so MLT counts from there: the title starts at the clip's first
#     frame on the timeline, as zelhost's title over the trimmed clip does.
zelhost_check() { # RENDER SOURCE_NAME OFFSET
  frames_check zelhost "$1" "$work/$2.rgba" "$work/$2-titled.rgba" "$work/$2-blank.rgba" "$3"
}
for template in title.kdenlive title.mlt; do
  trimmed=$work/$template.rgba untrimmed=$work/$template-untrimmed.rgba
  size_in=(size=0.5) size_at_0=(size=0.5)
  # Kdenlive writes a keyframable number as keyframes from the clip's in point.
  [ $template = title.kdenlive ] && size_in=("size=00:00:0$((trim / 25)).$((trim % 25 * 40))=0.5") &&
    size_at_0=("size=00:00:00.000=0.5")
  project "$template" "$work/untrimmed-$template" "${params[@]}" "${size_at_0[@]}"
  project "$template" "$work/$template" @in=$trim "${params[@]}" "${size_in[@]}"
  if ! melt_render "$work/$template" "$trimmed" || ! melt_render "$work/untrimmed-$template" "$untrimmed"; then
    fail "melt cannot render $template: $(tail -n 3 "$trimmed.log" "$untrimmed.log")"
    continue
  fi
  if figures=$(zelhost_check "$untrimmed" source 0); then
    ok "$template, untrimmed, rendered with melt, is zelhost's render: $figures"
  else
    fail "$template, untrimmed, rendered with melt, is not zelhost's render: $figures"
  fi
  if [ $template = title.kdenlive ]; then
    if figures=$(zelhost_check "$trimmed" source $trim); then
      ok "$template, trimmed by $trim, is zelhost's render of the whole clip from frame $trim: $figures"
    else
      fail "$template, trimmed by $trim, is not zelhost's render of the whole clip from frame $trim: $figures"
    fi
    if figures=$(frames_check shifted "$trimmed" "$untrimmed" "$work/source.rgba" "$trim"); then
      ok "$template: trimming neither restarts nor shifts the title: $figures"
    else
      fail "$template: trimming changes the title's animation: $figures"
    fi
  else
    if figures=$(zelhost_check "$trimmed" source-trimmed 0); then
      ok "$template, trimmed by $trim: the title starts at the filter's in point, as zelhost's over the trimmed clip: $figures"
    else
      fail "$template, trimmed by $trim: the title does not start at the filter's in point: $figures"
    fi
  fi
done

# Bad values as a project may hold them: NAME | properties over the good
# ones (NAME=VALUE, separated by ;) | what the frames show (unchanged, or the title of the defaults)
# | the message (a part of its one line; empty: no message).
printf '' >"$work/empty.json"
bad_cases=(
  "no settings file|settings=|defaults|"
  "empty settings file|settings=$work/empty.json|unchanged|neither"
  "missing settings file|settings=$work/none.json|unchanged|none.json"
  "font not installed|font=No Such Family|unchanged|not installed"
  "size above the range|size=7|unchanged|for size"
  "size below the range|size=-1|unchanged|for size"
  "start before 0|start=-5|unchanged|for start"
  "frame rate 0|frame-rate=0|unchanged|for frame-rate"
  "unknown fly-in|fly-in=sideways|unchanged|for fly-in"
  "fly-in longer than the title|fly-in-duration=9999s|unchanged|longer than the effect"
  "wave amplitude above the range|letters=wave;wave-amplitude=300|unchanged|wave-amplitude"
  "time unit out of range|time-unit=1000000|unchanged|for time-unit"
)
# The defaults' title: the project without a settings file.
project title.mlt "$work/defaults.mlt" @in=$trim "${params[@]}" settings=@MISSING@
if ! melt_render "$work/defaults.mlt" "$work/defaults.rgba" ||
  ! frames_check titled "$work/defaults.rgba" "$work/source.rgba" $trim >/dev/null; then
  fail "melt renders no title from the defaults: $(tail -n 3 "$work/defaults.rgba.log")"
fi
n=0
for case in "${bad_cases[@]}"; do
  IFS='|' read -r name props expect message <<<"$case"
  IFS=';' read -r -a extra <<<"$props"
  for template in title.kdenlive title.mlt; do
    n=$((n + 1))
    file=$work/bad$n-$template render=$work/bad$n.rgba
    project "$template" "$file" @in=$trim "${params[@]}" "${extra[@]}"
    status=0
    melt_render "$file" "$render" || status=$?
    lines=$(grep -c '^frei0r quillon: ' "$render.log" || true)
    what="$name ($template)"
    if [ $status -eq 124 ]; then
      fail "$what: melt hung"
    elif [ $status -ne 0 ]; then
      fail "$what: melt failed with status $status: $(tail -n 3 "$render.log")"
    elif [ -n "$message" ] && { [ "$lines" -ne 1 ] || ! grep '^frei0r quillon: ' "$render.log" | grep -qF "$message"; }; then
      fail "$what: $lines messages, not one about '$message': $(grep 'quillon' "$render.log" | head -n 3)"
    elif [ -z "$message" ] && [ "$lines" -ne 0 ]; then
      fail "$what: unexpected message: $(grep 'quillon' "$render.log" | head -n 3)"
    elif [ "$expect" = unchanged ] && ! figures=$(frames_check unchanged "$render" "$work/source.rgba" $trim); then
      fail "$what: the frames are not the clip's: $figures"
    elif [ "$expect" = defaults ] && ! figures=$(frames_check equal "$render" "$work/defaults.rgba"); then
      fail "$what: the frames are not the defaults' title: $figures"
    else
      ok "$what: $expect${message:+, one message}"
    fi
  done
done

# The title as a clip: the filter over a transparent colour clip on a track
# of its own, composited over the video track below by qtblend (Kdenlive's
# track compositing) and frei0r.cairoblend (Shotcut's). The reference is
# the filter over a transparent frame alone, which must carry the title's
# own alpha (its edges partly covered).
cat >"$work/profile" <<'PROFILE'
description=PAL progressive
frame_rate_num=25
frame_rate_den=1
width=720
height=576
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=5
display_aspect_den=4
colorspace=601
PROFILE
clip_params=("${params[@]}")
timeout 120 melt -silent -quiet -profile "$work/profile" 'color:#00000000' out=$((frames - 1)) \
  -attach frei0r.quillon "${clip_params[@]}" -consumer avformat:"$work/title-alone.rgba" f=rawvideo \
  vcodec=rawvideo pix_fmt=rgba an=1 real_time=-1 2>"$work/title-alone.log"
if ! alpha=$(frames_check alpha "$work/title-alone.rgba"); then
  fail "the filter over a transparent frame gives no title alpha: $alpha"
fi
for template in titleclip.kdenlive titleclip.mlt; do
  project "$template" "$work/$template" "${clip_params[@]}"
  if ! melt_render "$work/$template" "$work/$template.rgba"; then
    fail "melt cannot render $template: $(tail -n 3 "$work/$template.rgba.log")"
  elif figures=$(frames_check over "$work/$template.rgba" "$work/source.rgba" "$work/title-alone.rgba"); then
    ok "$template: the title clip composited over the video: $figures"
  else
    fail "$template: the title clip is not the title over the video: $figures"
  fi
done
exit $failed
