# Packs the release build as a .deb and checks that it holds the header,
# both libraries with their manual page, the tool with its manual page and
# completion, the CMake package and the pkg-config file.
set -euo pipefail
cd "$(dirname "$0")/../../build/release"
rm -f tivra1_*.deb
cpack -G DEB >/dev/null
deb=$(ls tivra1_*.deb)
contents=$(dpkg-deb -c "$deb")
for want in usr/bin/tivra usr/share/man/man1/tivra.1 usr/share/man/man3/tivra1.3 \
        usr/share/bash-completion/completions/tivra \
        usr/include/tivra1.h libtivra1.so.1 libtivra1.a tivra1Config.cmake tivra1.pc; do
    grep -q "$want" <<<"$contents" || { echo "package: $deb lacks $want" >&2; exit 1; }
done
echo "package: $deb holds the header, the libraries and tivra1(3), the tool, tivra(1) and completion and the package files"
