#!/usr/bin/env bash
# check.sh BUILD_DIR: installs the build into a temporary prefix and checks
# the package from there, the way a user meets it:
#   - nothing installed refers to the build tree (run paths are relative);
#   - zelhost --version and its manual page;
#   - the consumer program (consumer.c) built twice against the prefix,
#     with find_package(vexel3d) and with pkg-config, each rendering a frame;
#   - zelhost and the frei0r filter (run by ffmpeg) titling a short clip.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
prefix=$work/prefix

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== run paths stay inside the prefix"
while IFS= read -r f; do
  if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    echo "check.sh: $f has a run path into the build tree" >&2
    exit 1
  fi
done < <(find "$prefix" -type f \( -name '*.so*' -o -path '*/bin/*' \))

echo "== zelhost --version and manual"
version=$("$prefix/bin/zelhost" --version)
echo "$version"
[[ $version =~ ^zelhost\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "check.sh: bad version line" >&2; exit 1; }
man_page=$prefix/share/man/man1/zelhost.1
grep -q 'zelhost' "$man_page" && grep -q 'COMMAND RENDER' "$man_page" ||
  { echo "check.sh: $man_page lacks the program's help" >&2; exit 1; }

echo "== consumer with find_package"
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"

echo "== consumer with pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror "$here/consumer.c" $(pkg-config --cflags --libs vexelgl) -o "$work/consumer-pc"
"$work/consumer-pc"
for c in "$work/cmake/consumer" "$work/consumer-pc"; do
  if ldd "$c" | grep -E 'vexelgl|zelhost' | grep -vqF "$prefix"; then
    echo "check.sh: $c loads a library from outside the prefix" >&2
    ldd "$c" >&2
    exit 1
  fi
done

echo "== installed zelhost and frei0r filter"
"$prefix/bin/zelhost" pattern --duration 4f --out "$work/in.mkv" --codec ffv1 --quiet
"$prefix/bin/zelhost" render --in "$work/in.mkv" --out "$work/zelhost.mkv" --codec ffv1 --quiet
FREI0R_PATH=$prefix/lib/frei0r-1 ffmpeg -nostdin -v error -i "$work/in.mkv" \
  -vf "frei0r=filter_name=quillon:filter_params=|0.001|0|4f|25|tff" -c:v ffv1 "$work/frei0r.mkv"
frames() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt gray - | md5sum; }
if [ "$(frames "$work/in.mkv")" = "$(frames "$work/frei0r.mkv")" ]; then
  echo "check.sh: the installed filter drew no title" >&2
  exit 1
fi
echo "check.sh: the installed package works"
