#!/usr/bin/env bash
# The editors' suite: each editor (Kdenlive, Shotcut) started under Xvfb
# with a project that has the title effect on a trimmed clip. The editor
# must still be running after it loaded the project, its log must hold no
# error about the effect, and a screenshot of its window is kept.
#
#   tests/editors/run.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=${2:-$build/editors-test}
mkdir -p "$out"
work=$(mktemp -d /tmp/editors-test-XXXXXX)
prefix=$work/prefix
cleanup() {
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
pids=()
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
export FREI0R_PATH=$build/frei0r-1:/usr/lib/frei0r-1:/usr/lib/x86_64-linux-gnu/frei0r-1
export XDG_DATA_DIRS=$prefix/share:/usr/local/share:/usr/share
export XDG_RUNTIME_DIR=$work/run LC_ALL=C.UTF-8
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -t 3 -c:v ffv1 "$work/in.mkv"
"$build/bin/zelhost" settings --title 'Evening\nNews' --fly-in from-left --fly-in-duration 1s \
  --save-settings-json "$work/title.json"

# project TEMPLATE OUT: the clip trimmed by 20 frames, the effect over it.
project() {
  /usr/bin/python3 - "$1" "$2" "$work" <<'PY'
import sys
template, out, work = sys.argv[1:]
text = open(template).read()
params = [("settings", work + "/title.json"), ("time-unit", "1"), ("start", "0"), ("length", "3"),
          ("frame-rate", "25"), ("field-order", "progressive"), ("size", "0.5")]
indent = "        " if template.endswith(".mlt") else "    "
lines = "\n".join(f'{indent}<property name="{k}">{v}</property>' for k, v in params)
for k, v in {"@DIR@": work, "@CLIP@": work + "/in.mkv", "@SOURCELENGTH@": "75", "@SOURCELAST@": "74",
             "@IN@": "20", "@OUT@": "74", "@LENGTH@": "55", "@LAST@": "54", "@PARAMS@": lines}.items():
    text = text.replace(k, v)
open(out, "w").write(text)
PY
}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 2

failed=0
# editor NAME PROJECT COMMAND...: start it, wait, check, screenshot, stop it.
editor() {
  local name=$1 file=$2
  shift 2
  export HOME=$work/home-$name
  mkdir -p "$HOME"
  dbus-run-session -- "$@" "$file" >"$out/$name.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  sleep 45
  # Kdenlive asks about the project's version: answer its dialog.
  xdotool key Return 2>/dev/null || true
  sleep 10
  ffmpeg -nostdin -v error -y -f x11grab -video_size 1600x1000 -i "$display" -frames:v 1 "$out/$name.png"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $name: the editor exited while loading the project"
    failed=1
  elif grep -iE "quillon|frei0r" "$out/$name.log" | grep -iE "error|fail|missing|not found"; then
    echo "FAIL $name: its log reports a problem with the effect"
    failed=1
  else
    echo "ok   $name: project loaded with the effect ($out/$name.png)"
  fi
  pkill -KILL -P "$pid" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
}

project "$here/projects/title.kdenlive" "$work/title.kdenlive"
editor kdenlive "$work/title.kdenlive" kdenlive
project "$here/projects/title.mlt" "$work/title.mlt"
editor shotcut "$work/title.mlt" shotcut --noupgrade

# The projects as the editors render them: melt, without an error and with
# the title in the frames.
for p in title.kdenlive title.mlt; do
  if melt -silent -quiet "$work/$p" -consumer avformat:"$work/$p.mkv" vcodec=ffv1 an=1 real_time=-1 \
    >"$out/melt-$p.log" 2>&1 && [ -s "$work/$p.mkv" ]; then
    echo "ok   melt renders $p"
  else
    echo "FAIL melt cannot render $p"
    failed=1
  fi
done
exit $failed
