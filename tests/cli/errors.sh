# Bad inputs give one line each, naming the file and the reason, with exit
# code 1, while the other files of the batch are written; failures leave no
# partial or temporary file, and an existing output survives.
. "$(dirname "$0")/lib.sh"

mkdir in out
"$FIXTURE" rgb24 12 9 in/good1.bmp
"$FIXTURE" rgb24 20 4 in/good2.bmp
"$FIXTURE" gif in/fake.bmp          # a GIF under a BMP name
"$FIXTURE" gif in/real.gif
"$FIXTURE" truncated 8 8 in/truncated.bmp
"$FIXTURE" header41 8 8 in/header41.bmp
printf 'not a picture at all' >in/text.txt

run "bad batch" 1 "$TIVRA" copy -j 2 -o out in/good1.bmp in/missing.bmp in/fake.bmp in/real.gif \
    in/truncated.bmp in/header41.bmp in/text.txt in/good2.bmp
contains "missing file" err.txt "tivra: in/missing.bmp: cannot open: No such file or directory"
contains "GIF named .bmp" err.txt "tivra: in/fake.bmp: not readable: identified as Compuserve Gif; only Windows Bitmap is read"
contains "GIF" err.txt "tivra: in/real.gif: not readable: identified as Compuserve Gif; only Windows Bitmap is read"
contains "truncated BMP" err.txt "tivra: in/truncated.bmp: not readable: file ends inside its headers"
contains "header size 41" err.txt "tivra: in/header41.bmp: not readable: unsupported header size 41"
contains "text file" err.txt "tivra: in/text.txt: not readable: format not recognised; only Windows Bitmap is read"
[ "$(wc -l <err.txt)" -eq 6 ] || fail "bad batch: $(wc -l <err.txt) error lines, want 6: $(cat err.txt)"
exists "bad batch" out/good1.bmp
exists "bad batch" out/good2.bmp
[ "$(ls -A out | tr '\n' ' ')" = "good1.bmp good2.bmp " ] || fail "bad batch: out holds $(ls -A out | tr '\n' ' ')"

# The same through a file-to-file export (bmprocess reads without identifying).
rm -f out/*
run "bad batch effect" 1 "$TIVRA" effect emboss -o out in/header41.bmp in/good1.bmp in/truncated.bmp
contains "bad batch effect" err.txt "tivra: in/header41.bmp: not readable: unsupported header size 41"
contains "bad batch effect" err.txt "tivra: in/truncated.bmp: not readable: file ends inside its headers"
[ "$(ls -A out | tr '\n' ' ')" = "good1.bmp " ] || fail "bad batch effect: out holds $(ls -A out | tr '\n' ' ')"

# An existing output survives a failed run.
printf 'keep me' >out/kept.bmp
run "existing output" 1 "$TIVRA" copy in/header41.bmp out/kept.bmp
[ "$(cat out/kept.bmp)" = "keep me" ] || fail "existing output: out/kept.bmp was changed"
# The export writes the picture as read when its step refuses: that output
# never reaches the target.
run "existing output, refused step" 1 "$TIVRA" crop -x 100 -y 100 -W 5 -H 5 in/good1.bmp out/kept.bmp
contains "existing output, refused step" err.txt "refused: the area 5x5 at 100,100 does not fit the 12x9 picture"
[ "$(cat out/kept.bmp)" = "keep me" ] || fail "existing output, refused step: out/kept.bmp was changed"
run "existing output replaced" 0 "$TIVRA" copy in/good1.bmp out/kept.bmp
picture "existing output replaced" out/kept.bmp "12x9, 24-bit"

# An output folder that cannot be written: every file fails, each on its line.
readonly_dir=$WORK/readonly
mkdir "$readonly_dir"
chmod 555 "$readonly_dir"
if touch "$readonly_dir/probe" 2>/dev/null; then
    # Running as root: permissions do not stop us; sysfs refuses new files.
    rm -f "$readonly_dir/probe"
    readonly_dir=/sys
fi
if touch "$readonly_dir/probe" 2>/dev/null; then
    rm -f "$readonly_dir/probe"
    echo "skipped: no unwritable folder on this machine"
else
    run "unwritable folder" 1 "$TIVRA" copy -o "$readonly_dir" in/good1.bmp in/good2.bmp
    # An output error names the output.
    denied="not written: permission denied (the file or its folder is not writable)"
    contains "unwritable folder" err.txt "tivra: $readonly_dir/good1.bmp: $denied"
    contains "unwritable folder" err.txt "tivra: $readonly_dir/good2.bmp: $denied"
    run "unwritable output" 1 "$TIVRA" effect emboss in/good1.bmp "$readonly_dir/x.bmp"
    contains "unwritable output" err.txt "tivra: $readonly_dir/x.bmp: $denied"
fi

# A full disk.
if [ -w /dev/full ]; then
    run "disk full" 1 "$TIVRA" copy in/good1.bmp /dev/full
    contains "disk full" err.txt "tivra: /dev/full: not written: No space left on device"
fi

# Usage errors: exit code 2, nothing written.
run "one file name" 2 "$TIVRA" copy in/good1.bmp
run "three file names" 2 "$TIVRA" copy in/good1.bmp a.bmp b.bmp
run "empty output name" 2 "$TIVRA" copy in/good1.bmp ''
contains "empty output name" err.txt "tivra: copy: the output name is empty; give a file name, or - for standard output"
run "unknown option" 2 "$TIVRA" copy --nosuch in/good1.bmp x.bmp
run "output folder made" 0 "$TIVRA" copy -o made/deeper in/good1.bmp
exists "output folder made" made/deeper/good1.bmp
run "output folder is a file" 2 "$TIVRA" copy -o in/good1.bmp in/good2.bmp
contains "output folder is a file" err.txt "tivra: -o in/good1.bmp: cannot create the folder"
run "same output twice" 2 "$TIVRA" copy -o out in/good1.bmp out/good1.bmp
absent "usage errors" x.bmp

# info: a missing file is an error, a GIF is an answer.
run "info missing" 1 "$TIVRA" info in/good1.bmp in/missing.bmp in/real.gif
contains "info missing" err.txt "tivra: in/missing.bmp: cannot open: No such file or directory"
contains "info missing" out.txt "in/real.gif: Compuserve Gif (not readable)"
contains "info missing" out.txt "in/good1.bmp: Windows Bitmap, 12x9"
run "info header41" 1 "$TIVRA" info in/header41.bmp
contains "info header41" err.txt "tivra: in/header41.bmp: not readable: unsupported header size 41"

# The pixel-buffer limit for servers.
run "pixel limit" 1 env TIVRA_MAX_PIXEL_BYTES=100 "$TIVRA" copy in/good1.bmp out/limited.bmp
absent "pixel limit" out/limited.bmp
contains "pixel limit" err.txt "tivra: in/good1.bmp: refused: picture too large"
run "resize past the limit" 1 env TIVRA_MAX_PIXEL_BYTES=5000 "$TIVRA" resize -W 74 -H 46 in/good1.bmp out/big.bmp
contains "resize past the limit" err.txt "tivra: in/good1.bmp: refused: picture too large for the limit of 5000 bytes (TIVRA_MAX_PIXEL_BYTES sets the limit)"
absent "resize past the limit" out/big.bmp
# One budget for the whole file: an 8-bit input is widened to 24 bits and then
# sharpened, the widened picture counted once: what sharpening the 24-bit
# picture needs (30052 bytes here) is enough, less is not.
"$FIXTURE" pal8 100 50 in/pal8.bmp
run "widened past the limit" 1 env TIVRA_MAX_PIXEL_BYTES=25000 "$TIVRA" sharpen in/pal8.bmp out/sharp.bmp
contains "widened past the limit" err.txt "picture too large for the limit of 25000 bytes"
absent "widened past the limit" out/sharp.bmp
run "widened within the limit" 0 env TIVRA_MAX_PIXEL_BYTES=31000 "$TIVRA" sharpen in/pal8.bmp out/sharp.bmp
exists "widened within the limit" out/sharp.bmp

finish
