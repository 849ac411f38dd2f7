# Installs the built tree into a fresh prefix and builds a small C program
# against it through the CMake package (a project of C alone, linking the
# shared and the static library) and through pkg-config, shared and fully
# static; then builds the manual's examples (examples/) both ways and runs
# each on sample pictures, both builds giving the same output.
# Usage: run.sh BUILD_DIR MAKE_FIXTURE
set -eu
build=$1
fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tivra-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/tivra1.h bin/tivra share/man/man1/tivra.1 share/man/man3/tivra1.3 \
        share/bash-completion/completions/tivra; do
    [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
# lib, lib64 or a multiarch folder such as lib/x86_64-linux-gnu
libdir=$(dirname "$(find "$prefix"/lib* -name libtivra1.so.1)")
ls "$libdir/libtivra1.a" >/dev/null

"$fixture" rgb24 16 8 "$work/in.bmp"

echo "== CMake package"
cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer" "$work/in.bmp" "$work/grey1.bmp"
# The static library from C alone: no libtivra1.so among what it needs.
"$work/cmake-build/consumer_static" "$work/in.bmp" "$work/grey0.bmp"
cmp "$work/grey1.bmp" "$work/grey0.bmp"
if ldd "$work/cmake-build/consumer_static" | grep -q libtivra1; then
    echo "FAIL: consumer_static needs the shared library" >&2
    exit 1
fi

echo "== pkg-config"
pcdir=$libdir/pkgconfig
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tivra1)
cc -std=c11 -Wall -Werror "$here/consumer.c" $flags -o "$work/consumer-pc"
LD_LIBRARY_PATH=$(dirname "$pcdir") "$work/consumer-pc" "$work/in.bmp" "$work/grey2.bmp"
cmp "$work/grey1.bmp" "$work/grey2.bmp"

echo "== pkg-config --static"
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --static --cflags --libs tivra1)
cc -std=c11 -Wall -Werror -static "$here/consumer.c" $flags -o "$work/consumer-static"
"$work/consumer-static" "$work/in.bmp" "$work/grey3.bmp"
cmp "$work/grey1.bmp" "$work/grey3.bmp"

echo "== examples: built with the CMake package and with pkg-config, run on samples"
examples=$here/../../examples
cmake -S "$examples" -B "$work/examples-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples-cmake" >/dev/null
mkdir "$work/examples-pc"
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tivra1)
for c in identify grey crop_rotate dib; do
    cc -std=c11 -Wall -Wextra -Werror "$examples/$c.c" $flags -o "$work/examples-pc/$c"
done
c++ -std=c++17 -Wall -Wextra -Werror "$examples/record.cpp" $flags -o "$work/examples-pc/record"

# Samples: a colour, a palette and a 1-bit picture, and a file that is no BMP.
samples=$work/samples
mkdir "$samples"
"$fixture" rgb24 40 30 "$samples/colour.bmp"
"$fixture" pal8 24 16 "$samples/palette.bmp"
"$fixture" mono 33 9 "$samples/mono.bmp"
"$fixture" gif "$samples/other.gif"

# run LOG COMMAND...: runs COMMAND, adding what it prints to LOG; a failure
# shows LOG and ends the test.
run() {
    local log=$1
    shift
    "$@" >>"$log" 2>&1 || { cat "$log"; echo "FAIL: $*" >&2; exit 1; }
}

# run_examples DIR: runs every example built in DIR, its outputs in DIR/out
# and what it prints in DIR.txt, to be compared between the two builds.
run_examples() {
    local bin=$1 out=$1/out log=$1.txt
    mkdir "$out"
    (cd "$samples" && run "$log.identify" "$bin/identify" .)
    sort "$log.identify" >>"$log"
    # grey reports the GIF and goes on; its status says a file failed.
    if "$bin/grey" "$out" "$samples"/*.bmp "$samples/other.gif" >>"$log" 2>&1; then
        cat "$log"
        echo "FAIL: grey succeeded with a GIF among its inputs" >&2
        exit 1
    fi
    for s in colour palette mono; do
        run "$log" "$bin/crop_rotate" "$samples/$s.bmp" "$out/turned-$s.bmp"
        run "$log" "$bin/dib" "$samples/$s.bmp" "$out/$s.dib"
    done
    run "$log" "$bin/record" "$samples/colour.bmp" "$out/record.png"
    [ -f "$out/record.bmp" ] || { echo "FAIL: record did not write record.bmp" >&2; exit 1; }
}
export LD_LIBRARY_PATH=$(dirname "$pcdir")
run_examples "$work/examples-cmake"
run_examples "$work/examples-pc"
sed "s|$work/examples-cmake|BUILD|g" "$work/examples-cmake.txt" | tee "$work/cmake.txt"
sed "s|$work/examples-pc|BUILD|g" "$work/examples-pc.txt" >"$work/pc.txt"
diff "$work/cmake.txt" "$work/pc.txt"
for f in "$work/examples-cmake/out"/*; do
    cmp "$f" "$work/examples-pc/out/$(basename "$f")"
done
grep -q "other.gif: not a Windows Bitmap (Compuserve Gif)" "$work/cmake.txt" ||
    { echo "FAIL: grey did not say why the GIF failed" >&2; exit 1; }
[ "$(wc -c <"$work/examples-cmake/out/colour.dib")" = 3640 ] ||
    { echo "FAIL: the DIB of 40 x 30 pixels is not 40 + 30 x 120 bytes" >&2; exit 1; }
# anytogrey makes a 24-bit picture 8-bit grey and writes others as read;
# the middle half of the 40 x 30 colour picture, turned, is 15 x 20.
info=$("$prefix/bin/tivra" info "$work/examples-cmake/out/colour.bmp")
grep -q ", 8-bit, 256 colours" <<<"$info" || { echo "FAIL: grey wrote $info" >&2; exit 1; }
info=$("$prefix/bin/tivra" info "$work/examples-cmake/out/turned-colour.bmp")
grep -q ", 15x20, 24-bit" <<<"$info" || { echo "FAIL: crop_rotate wrote $info" >&2; exit 1; }

echo "== installed tool"
"$prefix/bin/tivra" info "$work/grey2.bmp"
echo "all checks passed"
