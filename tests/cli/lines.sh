# Command lines and the one line and exit status each must give: a table.
# Columns: exit status | stream (out or err) | its first line, exactly
# ("-": nothing at all) | the arguments, split at spaces.
. "$(dirname "$0")/lib.sh"

"$FIXTURE" rgb24 37 23 rgb.bmp
"$FIXTURE" mono 37 23 mono.bmp
"$FIXTURE" pal8 37 23 pal8.bmp
"$FIXTURE" rgb16 8 6 rgb16.bmp
printf 'Some notes, saved under a picture name.\n' >text.bmp
mkdir folder
# Pixel data cut two and a half rows short (rows of 112 bytes).
head -c $(($(stat -c %s rgb.bmp) - 280)) rgb.bmp >short.bmp
# Hostile headers: width INT_MIN, a 0x0 picture, width INT_MAX with no data.
patch32() { cp "$1" "$2" && printf "$4" | dd of="$2" bs=1 seek="$3" conv=notrunc status=none; }
patch32 rgb.bmp wide.bmp 18 '\000\000\000\200'
patch32 rgb.bmp zero.bmp 18 '\000\000\000\000\000\000\000\000'
patch32 rgb.bmp huge.bmp 18 '\377\377\377\177\001\000\000\000'
# 8-bit run-length data, 4x4: two rows coded, then the file ends; the same
# headers with the data offset past the file's end.
{
    printf 'BM\076\004\000\000\000\000\000\000\066\004\000\000(\000\000\000\004\000\000\000'
    printf '\004\000\000\000\001\000\010\000\001\000\000\000'
    head -c 1044 /dev/zero
    printf '\004\001\000\000\004\002\000\000'
} >rle-half.bmp
head -c 1078 rle-half.bmp >rle-headers.bmp
patch32 rle-headers.bmp rle-offset.bmp 10 '\000\020\000\000'

usage='tivra: inspect, convert and process Windows Bitmap files with the tivra1 library.'
while IFS='|' read -r want stream line args; do
    case "$want" in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086 # the arguments are split on purpose
    "$TIVRA" $args >out.txt 2>err.txt
    have=$?
    first=$(head -n 1 "$stream.txt")
    [ "$line" = "-" ] && line=""
    [ "$have" -eq "$want" ] || fail "tivra $args: have exit $have, want $want; stderr: $(cat err.txt)"
    [ "$first" = "$line" ] || fail "tivra $args: $stream has \"$first\", want \"$line\""
    if [ "$stream" = err ] && [ -n "$line" ] && [ "$line" != "$usage" ] &&
        [ "$(wc -l <err.txt)" -ne 1 ]; then
        fail "tivra $args: stderr holds $(wc -l <err.txt) lines, want 1"
    fi
done <<TABLE
2|err|$usage|
0|out|$usage|help
0|out|keep a rectangle|help crop
2|err|tivra: no command named frobnicate; did you mean tivra rotate? (tivra help lists the commands)|frobnicate rgb.bmp x.bmp
2|err|tivra: no command named cop; did you mean tivra copy? (tivra help lists the commands)|help cop
2|err|tivra: no command named sepia; did you mean tivra effect sepia? (tivra help lists the commands)|sepia rgb.bmp x.bmp
2|err|tivra: no command named grey; did you mean tivra convert --grey? (tivra help lists the commands)|grey rgb.bmp x.bmp
2|err|tivra: crop: --x: -5 is out of range; give a column from 0 (tivra help crop)|crop -x -5 rgb.bmp x.bmp
2|err|tivra: crop: --x: abc is not a number; give a column from 0 (tivra help crop)|crop -x abc rgb.bmp x.bmp
2|err|tivra: crop: unexpected argument --bogus (tivra help crop)|crop --bogus rgb.bmp x.bmp
2|err|tivra: resize: --scale: 0 is out of range; give a percentage above 0, up to 10000 (tivra help resize)|resize --scale 0 rgb.bmp x.bmp
2|err|tivra: resize: --width and --scale cannot be given together (tivra help resize)|resize --scale 50 --width 100 rgb.bmp x.bmp
2|err|tivra: resize: give --width, --height (pixels) or --scale (percent)|resize rgb.bmp x.bmp
2|err|tivra: rotate: --quarter and --degrees cannot be given together (tivra help rotate)|rotate --degrees 30 --quarter rgb.bmp x.bmp
2|err|tivra: rotate: --degrees: 90 is out of range; give a whole number of degrees, 0 to 89 (tivra help rotate)|rotate --degrees 90 rgb.bmp x.bmp
2|err|tivra: rotate: --degrees: 15.5 is not a whole number; give a whole number of degrees, 0 to 89 (tivra help rotate)|rotate --degrees 15.5 rgb.bmp x.bmp
2|err|tivra: crop: --x: 1.5 is not a whole number; give a column from 0 (tivra help crop)|crop -x 1.5 rgb.bmp x.bmp
2|err|tivra: copy: standard input (-) has no name to write under -o out; give tivra copy - OUT|copy -o out - rgb.bmp
1|err|tivra: nofolder/x.bmp: not written: no folder nofolder/ (make it first; -o DIR makes the folder it is given)|copy rgb.bmp nofolder/x.bmp
1|err|tivra: folder: not written: it is a folder; give a file name, or -o DIR to write into it|convert --grey rgb.bmp folder
1|err|tivra: text.bmp: not readable: not a BMP file (it does not start with BM)|info text.bmp
1|err|tivra: text.bmp: not readable: not a BMP file (it does not start with BM)|copy text.bmp x.bmp
2|err|tivra: copy: --grey and --dither cannot be given together (tivra help copy)|copy --grey --dither rgb.bmp x.bmp
2|err|tivra: copy: give IN OUT, or -o DIR and the inputs (tivra help copy)|copy
2|err|tivra: effect: no effect named nosuch; see tivra effect --help for the names|effect nosuch rgb.bmp x.bmp
2|err|tivra: chain: give the steps, each after --: tivra chain IN OUT -- resize --scale 50 -- sharpen|chain rgb.bmp x.bmp
2|err|tivra: chain: step 2: info is not a step; the steps are resize, crop, rotate, adjust, sharpen, blur, effect, convert, remap and insert|chain rgb.bmp x.bmp -- sharpen -- info
2|err|tivra: chain: step 1: resize: --scale: 0 is out of range; give a percentage above 0, up to 10000|chain rgb.bmp x.bmp -- resize --scale 0
2|err|tivra: chain: step 1: effect: no effect named nosuch; see tivra effect --help for the names|chain rgb.bmp x.bmp -- effect nosuch
2|err|tivra: chain: step 2: crop: give the files and -o, -j, -q, -v before the first --|chain rgb.bmp x.bmp -- sharpen -- crop -x 1 -o out
2|err|tivra: chain: step 2: remap: --palette nosuch.bmp: cannot open: No such file or directory|chain rgb.bmp x.bmp -- sharpen -- remap -p nosuch.bmp
2|err|tivra: chain: step 2: insert: --overlay nosuch.bmp: cannot open: No such file or directory|chain -o out rgb.bmp pal8.bmp -- sharpen -- insert --overlay nosuch.bmp -- blur
2|err|tivra: chain: step 1: insert: --overlay text.bmp: not readable: not a BMP file (it does not start with BM)|chain rgb.bmp x.bmp -- insert --overlay text.bmp
2|err|tivra: chain: step 1: remap: --palette rgb.bmp: a 24-bit picture has no palette; give a 1-, 4- or 8-bit BMP|chain pal8.bmp x.bmp -- remap -p rgb.bmp
2|err|tivra: process: 999 is not an operation code; the codes are 0-27, 100-108, 200-201 (tivra process --help lists them)|process 999 rgb.bmp x.bmp
2|err|tivra: process: -5 is not an operation code; the codes are 0-27, 100-108, 200-201 (tivra process --help lists them)|process -5 rgb.bmp x.bmp
2|err|tivra: x.png: the name says Portable Network Graphics, but tivra writes Windows Bitmap files; give the output a .bmp name|copy rgb.bmp x.png
2|err|tivra: save: --format tiff: "TIFF uncompressed" is only prepared by the library, never written; only Windows Bitmap (bmp, code 1) produces a file|save --format tiff rgb.bmp x.tif
0|out|rgb.bmp -> saved.bmp|save --format bmp rgb.bmp saved.png
1|err|tivra: short.bmp: file ends 3 rows before its pixel data ends (--allow-short writes them black)|copy short.bmp x.bmp
0|err|-|copy --allow-short short.bmp short-black.bmp
1|err|tivra: rle-half.bmp: run-length data ends at pixel 0 of row 3 of 4, 2 rows short (--allow-short writes the rest black)|copy rle-half.bmp x.bmp
1|err|tivra: rle-offset.bmp: run-length data ends at pixel 0 of row 1 of 4, 4 rows short (--allow-short writes the rest black)|convert --grey rle-offset.bmp x.bmp
0|err|-|copy --allow-short rle-half.bmp rle-black.bmp
0|out|rle-half.bmp: Windows Bitmap, 4x4, 8-bit, 256 colours, "BMP (Rle) : 4x4 - 256 Colours", BITMAPINFOHEADER (40 bytes), compression RLE8, data at 1078 of 1086 bytes, run-length data ends at pixel 0 of row 3, 2 rows present, variant 0 (Windows Bitmap)|info rle-half.bmp
1|err|tivra: nosuch.bmp: cannot open: No such file or directory|info nosuch.bmp
1|err|tivra: rgb.bmp: refused: operation does not take 24-bit pictures|convert --invert rgb.bmp x.bmp
1|err|tivra: rgb.bmp: refused: the area 10x23 at 30,0 does not fit the 37x23 picture; -x + -W may reach 37, -y + -H 23|crop -x 30 -W 10 rgb.bmp x.bmp
1|err|tivra: rgb.bmp: refused: 40,0 lies outside the 37x23 picture|crop -x 40 rgb.bmp x.bmp
0|err|-|convert --grey mono.bmp mono-grey.bmp
0|err|-|effect sepia -o sepia/deeper/ pal8.bmp rgb16.bmp mono.bmp
0|err|-|process 105 mono.bmp mono-inverted.bmp
1|err|tivra: pal8.bmp: refused: operation does not take 8-bit pictures|process 2 pal8.bmp x.bmp
1|err|tivra: wide.bmp: not readable: width or height not usable|crop -x 8 wide.bmp x.bmp
1|err|tivra: zero.bmp: not readable: width or height not usable|resize -H 5 zero.bmp x.bmp
1|err|tivra: huge.bmp: file ends 1 row before its pixel data ends (--allow-short writes them black)|resize --scale 10000 huge.bmp x.bmp
1|err|tivra: huge.bmp: refused: tilted 89 degrees, the picture would be 2147483704x123029255740 pixels, 687.5 EiB; the limit is 2147483647 bytes, and a side may be at most 2147483647 pixels|rotate --degrees 89 --allow-short huge.bmp x.bmp
TABLE
absent "refused and usage rows write nothing" x.bmp
absent "refused and usage rows write nothing" x.png
absent "refused and usage rows write nothing" out
picture "1-bit made grey" mono-grey.bmp "37x23, 8-bit"
picture "8-bit widened for sepia" sepia/deeper/pal8.bmp "37x23, 24-bit"
picture "short file written with --allow-short" short-black.bmp "37x23, 24-bit"
picture "short run-length file written with --allow-short" rle-black.bmp "4x4, 8-bit"

# Names are shown with control characters escaped, never raw.
cp rgb.bmp "$(printf 'bell\a.bmp')"
"$TIVRA" info "$(printf 'bell\a.bmp')" >out.txt 2>&1
contains "control characters" out.txt 'bell\x07.bmp: Windows Bitmap'
finish
