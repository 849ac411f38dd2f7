# Installs the built tree into a fresh prefix and builds a small C program
# against it through the CMake package and through pkg-config, shared and
# fully static.
# Usage: run.sh BUILD_DIR MAKE_FIXTURE
set -eu
build=$1
fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tivra-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/tivra1.h bin/tivra share/man/man1/tivra.1 share/bash-completion/completions/tivra; do
    [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
ls "$prefix"/lib*/libtivra1.so.1 "$prefix"/lib*/libtivra1.a >/dev/null

"$fixture" rgb24 16 8 "$work/in.bmp"

echo "== CMake package"
cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer" "$work/in.bmp" "$work/grey1.bmp"

echo "== pkg-config"
pcdir=$(dirname "$(ls "$prefix"/lib*/pkgconfig/tivra1.pc)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tivra1)
cc -std=c11 -Wall -Werror "$here/consumer.c" $flags -o "$work/consumer-pc"
LD_LIBRARY_PATH=$(dirname "$pcdir") "$work/consumer-pc" "$work/in.bmp" "$work/grey2.bmp"
cmp "$work/grey1.bmp" "$work/grey2.bmp"

echo "== pkg-config --static"
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --static --cflags --libs tivra1)
cc -std=c11 -Wall -Werror -static "$here/consumer.c" $flags -o "$work/consumer-static"
"$work/consumer-static" "$work/in.bmp" "$work/grey3.bmp"
cmp "$work/grey1.bmp" "$work/grey3.bmp"

echo "== installed tool"
"$prefix/bin/tivra" info "$work/grey2.bmp"
echo "all checks passed"
