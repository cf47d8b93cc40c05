#!/usr/bin/env bash
# batch_cli: many titles through one `zelhost batch` against one `zelhost
# render` process per title, side by side in one run, at LP_NUM_THREADS=2
# pinned to two cores (taskset -c 0,1):
#
#   lower thirds  N (default 100) one-second lower thirds at 360x288@25p
#                 (the lower-third template, a name per row, libx264 or FFV1
#                 as zelhost picks), N render processes one after another
#                 against one batch of N rows; the ratio is the batch's
#                 speed-up (target >= 3)
#   PAL rows      M (default 10) five-second rows at 720x576@25i (the
#                 name-role template), where rendering and encoding weigh
#                 more than start-up: the same ratio, reported
#   memory        a batch of R (default 1000) lower thirds with --progress:
#                 the resident set after row 10, 100 and R
#   row cost      build/bin/batch_bench: a batch row against the same render
#                 repeated in one process (target <= 1.1)
#
#   bench/batch/batch_cli.sh [BUILD_DIR]     (N, M, R from the environment)
#
# BASE=/path/to/other/zelhost also times that program's batch of the same
# rows in the same run (an earlier build, for a before and after).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
zelhost=$build/bin/zelhost
n=${N:-100} m=${M:-10} r=${R:-1000}
[ -x "$zelhost" ] || { echo "batch_cli: no $zelhost (build it first)" >&2; exit 1; }
export LP_NUM_THREADS=2
pin=(taskset -c 0,1)

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
ext=mp4
"$zelhost" render --format 64x64@25p --duration 1f --out "$work/probe.mp4" --quiet 2>/dev/null || ext=mkv

jobs() {  # jobs FILE ROWS: a CSV of ROWS names
  { echo "out,name,role"; for i in $(seq 1 "$2"); do echo "t$i.$ext,Name Number $i,Role $i"; done; } >"$1"
}
now() { date +%s.%N; }
span() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

compare() {  # compare LABEL ROWS TEMPLATE FORMAT DURATION
  local label=$1 rows=$2 tmpl=$3 format=$4 duration=$5 start sep bat base
  jobs "$work/$label.csv" "$rows"
  mkdir -p "$work/$label-sep" "$work/$label-bat"
  start=$(now)
  for i in $(seq 1 "$rows"); do
    role=()  # the lower third has no role slot
    [ "$tmpl" = lower-third ] || role=(--set "role=Role $i")
    "${pin[@]}" "$zelhost" render --template "$tmpl" --format "$format" --duration "$duration" --quiet \
      --set "name=Name Number $i" "${role[@]}" --out "$work/$label-sep/t$i.$ext"
  done
  sep=$(span "$start" "$(now)")
  start=$(now)
  if [ "$tmpl" = lower-third ]; then cut -d, -f1,2 "$work/$label.csv" >"$work/$label-2.csv"; else cp "$work/$label.csv" "$work/$label-2.csv"; fi
  "${pin[@]}" "$zelhost" batch "$work/$label-2.csv" --template "$tmpl" --format "$format" --duration "$duration" \
    --out-dir "$work/$label-bat" --quiet 2>/dev/null
  bat=$(span "$start" "$(now)")
  printf '%-14s %4d rows  separate %7.2f s  batch %7.2f s  separate/batch %s\n' "$label" "$rows" "$sep" "$bat" \
    "$(ratio "$sep" "$bat")"
  if [ -n "${BASE:-}" ]; then
    mkdir -p "$work/$label-base"
    start=$(now)
    "${pin[@]}" "$BASE" batch "$work/$label-2.csv" --template "$tmpl" --format "$format" --duration "$duration" \
      --out-dir "$work/$label-base" --quiet 2>/dev/null
    base=$(span "$start" "$(now)")
    printf '%-14s %4d rows  BASE batch %7.2f s  separate/BASE batch %s  BASE/batch %s\n' "$label" "$rows" \
      "$base" "$(ratio "$sep" "$base")" "$(ratio "$base" "$bat")"
  fi
}

echo "batch_cli: LP_NUM_THREADS=2 on cores 0,1; output .$ext"
compare "lower-thirds" "$n" lower-third 360x288@25p 1s
compare "PAL-5s" "$m" name-role 720x576@25i 5s

jobs "$work/mem.csv" "$r"
cut -d, -f1,2 "$work/mem.csv" >"$work/mem-2.csv"
"${pin[@]}" "$zelhost" batch "$work/mem-2.csv" --template lower-third --format 360x288@25p --duration 1s \
  --out-dir "$work/mem" --quiet --progress 2>/dev/null |
  awk -v r="$r" -F= '$1 == "rows_done" { done = $2 } $1 == "rss_kb" && (done == 10 || done == 100 || done == r) {
      rss[done] = $2 }
    END { printf "memory         resident after row 10: %d kB, row 100: %d kB, row %d: %d kB (%+d kB from 100 to %d)\n",
      rss[10], rss[100], r, rss[r], rss[r] - rss[100], r }'
rm -rf "${work:?}/mem"

[ -x "$build/bin/batch_bench" ] && "${pin[@]}" "$build/bin/batch_bench" 20 3 2>/dev/null | tail -3
