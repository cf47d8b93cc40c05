#!/usr/bin/env bash
# check.sh BUILD_DIR: installs the build into a temporary prefix, moves the
# prefix elsewhere, and checks the package from there, the way a user meets
# it:
#   - no installed file holds the path of the build or source tree (run
#     paths, the default image pool and the package files are relative);
#   - headers under include/vexel3d/, the licence and notices in
#     share/doc/vexel3d/;
#   - zelhost --version and its manual page;
#   - the consumer program (consumer.c) built twice against the prefix,
#     with find_package(vexel3d) and with pkg-config from the moved prefix,
#     each rendering a frame and loading a picture from the default pool,
#     which lies in the moved prefix;
#   - zelhost and the frei0r filter (run by ffmpeg) titling a short clip.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
# The package's own defaults are under test, not a user's overrides.
unset ZEL_IMAGEPOOL ZELOPS
staged=$work/staged
prefix=$work/moved/vexel3d
source=$(cd "$here/../.." && pwd)

echo "== install into $staged"
cmake --install "$build" --prefix "$staged" >/dev/null

echo "== no installed file names the build or source tree"
if grep -rlF -e "$build" -e "$source" "$staged"; then
  echo "check.sh: the files above hold a path into $build or $source" >&2
  exit 1
fi
for f in include/vexel3d/vexelgl.h include/vexel3d/quillon.h include/vexel3d/zel/zelimg.h \
  share/doc/vexel3d/LICENSE share/doc/vexel3d/NOTICE share/vexel3d/imagepool/grey/sys/gold_smooth.jpg; do
  [ -f "$staged/$f" ] || { echo "check.sh: no $f in the prefix" >&2; exit 1; }
done
if [ -e "$staged/include/vexelgl.h" ] || [ -e "$staged/include/zel" ]; then
  echo "check.sh: headers loose in include/" >&2
  exit 1
fi

echo "== move the prefix to $prefix"
mkdir -p "$work/moved"
mv "$staged" "$prefix"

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
"$work/cmake/consumer" | tee "$work/cmake.out"

echo "== consumer with pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror "$here/consumer.c" $(pkg-config --cflags --libs vexelgl) -o "$work/consumer-pc"
"$work/consumer-pc" | tee "$work/pc.out"
for out in "$work/cmake.out" "$work/pc.out"; do
  grep -qxF "consumer: pool $prefix/share/vexel3d/imagepool" "$out" ||
    { echo "check.sh: the consumer's image pool is not the moved prefix's" >&2; exit 1; }
done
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
