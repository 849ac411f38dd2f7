# Packs the release build as Debian packages and checks that each holds its
# part: libtivra1-1 the shared library; libtivra1-dev the header, the static
# library, tivra1(3) and the package files; tivra the tool, tivra(1) and
# completion; each its copyright file and changelog. Where lintian is
# installed (Debian: lintian), it must find no error and no warning.
set -euo pipefail
cd "$(dirname "$0")/../../build/release"
rm -f ./*.deb
cpack -G DEB >/dev/null
check() { # check PACKAGE PATTERN...
    local deb contents
    deb=$(ls "$1"_*.deb)
    contents=$(dpkg-deb -c "$deb")
    shift
    for want in "$@" usr/share/doc/"${deb%%_*}"/copyright usr/share/doc/"${deb%%_*}"/changelog.gz; do
        grep -q "$want" <<<"$contents" || { echo "package: $deb lacks $want" >&2; exit 1; }
    done
}
check libtivra1-1 'libtivra1\.so\.1 -> '
check libtivra1-dev usr/include/tivra1.h usr/share/man/man3/tivra1.3.gz 'libtivra1\.so -> ' \
    libtivra1.a tivra1Config.cmake tivra1.pc
check tivra usr/bin/tivra usr/share/man/man1/tivra.1.gz usr/share/bash-completion/completions/tivra
if command -v lintian >/dev/null; then
    report=$(lintian ./*.deb 2>&1 | grep -v "running with root privileges" || true)
    [ -z "$report" ] || { echo "package: lintian says:" >&2; echo "$report" >&2; exit 1; }
    echo "package: lintian finds no error or warning"
else
    echo "package: lintian not installed, not run"
fi
echo "package: libtivra1-1, libtivra1-dev and tivra hold the library, the development files with tivra1(3), and the tool with tivra(1) and completion"
