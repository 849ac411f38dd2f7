# Each subcommand of the tool on small fixtures.
SUITE=$(cd "$(dirname "$0")/../data/bmpsuite/g" && pwd)
. "$(dirname "$0")/lib.sh"

"$FIXTURE" rgb24 37 23 rgb24.bmp
"$FIXTURE" rgb16 37 23 rgb16.bmp
"$FIXTURE" rgb32 20 10 rgb32.bmp
"$FIXTURE" pal8 37 23 pal8.bmp
"$FIXTURE" pal4 37 23 pal4.bmp
"$FIXTURE" mono 37 23 mono.bmp
"$FIXTURE" rgb24 9 7 small.bmp
"$FIXTURE" gif picture.gif

# --help, --version
run help 0 "$TIVRA" --help
contains help out.txt "info"
contains help out.txt "TIVRA_MAX_PIXEL_BYTES"
for sub in info formats copy convert save resize crop rotate adjust sharpen blur effect remap insert merge process dib chain; do
    run "$sub --help" 0 "$TIVRA" "$sub" --help
    # `tivra SUB` builds SUB's parser alone, `tivra help SUB` the whole tree:
    # the same text either way.
    mv out.txt lone.txt
    run "help $sub" 0 "$TIVRA" help "$sub"
    same "$sub --help alone" lone.txt out.txt
done
run "resize --help shows defaults" 0 "$TIVRA" resize --help
contains "resize --help shows defaults" out.txt "=0"
run "effect --help names effects" 0 "$TIVRA" effect --help
contains "effect --help names effects" out.txt "emboss"
run version 0 "$TIVRA" --version
contains version out.txt "tivra 1."
run "no subcommand" 2 "$TIVRA"

# info
run info 0 "$TIVRA" info rgb24.bmp rgb16.bmp pal4.bmp picture.gif
contains info out.txt 'rgb24.bmp: Windows Bitmap, 37x23, 24-bit, 0 colours'
contains info out.txt 'rgb16.bmp: Windows Bitmap, 37x23, 24-bit (16-bit in the file)'
contains info out.txt 'variant 15 (WindowsNT 16 bit Bitmap (565))'
contains info out.txt 'pal4.bmp: Windows Bitmap, 37x23, 4-bit, 16 colours'
contains info out.txt 'picture.gif: Compuserve Gif (not readable)'
run "info rgb32" 0 "$TIVRA" info rgb32.bmp
contains "info rgb32" out.txt 'variant 17'
run "info --headers" 0 "$TIVRA" info --headers pal8.bmp
contains "info --headers" out.txt '37x23, 8-bit, 256 colours, "BMP : 37x23 - 256 Colours"'
run "info --json" 1 "$TIVRA" info --json rgb24.bmp picture.gif missing.bmp
if command -v python3 >/dev/null; then
    python3 - out.txt <<'PY' || fail "info --json: not the expected JSON"
import json, sys
entries = json.load(open(sys.argv[1]))
assert [e["file"] for e in entries] == ["rgb24.bmp", "picture.gif", "missing.bmp"], entries
assert entries[0]["width"] == 37 and entries[0]["height"] == 23 and entries[0]["bits"] == 24, entries[0]
assert entries[0]["readable"] is True and entries[0]["format_name"] == "Windows Bitmap", entries[0]
assert entries[1]["format"] == 2 and entries[1]["readable"] is False, entries[1]
assert entries[2]["error"] == "cannot open: No such file or directory", entries[2]
PY
fi
contains "info --json" out.txt '"description": "BMP : 37x23 - 24 bit"'

# formats
run formats 0 "$TIVRA" formats
contains formats out.txt "All Image Files"
contains formats out.txt "Jbig monochrome"
contains formats out.txt "prepared only"
run "formats --json" 0 "$TIVRA" formats --json
contains "formats --json" out.txt '"code": 25'

# copy: same pixels as the fixture (both files keep 24-bit rows from byte 54)
run copy 0 "$TIVRA" copy rgb24.bmp copy.bmp
tail -c +55 rgb24.bmp >fixture.pixels
tail -c +55 copy.bmp >copy.pixels
same copy fixture.pixels copy.pixels
run "copy again" 0 "$TIVRA" copy copy.bmp copy2.bmp
same "copy again" copy.bmp copy2.bmp
run "copy --grey" 0 "$TIVRA" copy --grey rgb24.bmp grey.bmp
picture "copy --grey" grey.bmp "37x23, 8-bit, 256 colours"
run "copy --dither" 0 "$TIVRA" copy --dither rgb24.bmp dither.bmp
picture "copy --dither" dither.bmp "37x23, 8-bit"
run "copy --alpha" 0 "$TIVRA" copy --alpha rgb24.bmp alpha.bmp
same "copy --alpha" copy.bmp alpha.bmp

# convert: one case per conversion, checked by the depth of the result
while read -r flag input want; do
    run "convert $flag" 0 "$TIVRA" convert "$flag" "$input" "conv$flag.bmp"
    picture "convert $flag" "conv$flag.bmp" "$want"
done <<'CASES'
--grey rgb24.bmp 37x23, 8-bit, 256 colours
--mono pal8.bmp 37x23, 1-bit, 2 colours
--dither rgb24.bmp 37x23, 8-bit, 256 colours
--quantise rgb24.bmp 37x23, 8-bit, 256 colours
--rgb24 pal4.bmp 37x23, 24-bit, 0 colours
--invert mono.bmp 37x23, 1-bit, 2 colours
--flip pal8.bmp 37x23, 8-bit, 256 colours
--swap-rb rgb24.bmp 37x23, 24-bit
--blank rgb24.bmp 37x23, 8-bit, 256 colours
CASES
differ "convert --invert" mono.bmp conv--invert.bmp
"$TIVRA" convert --flip conv--flip.bmp flip2.bmp && "$TIVRA" copy pal8.bmp pal8copy.bmp
same "convert --flip twice" pal8copy.bmp flip2.bmp
"$TIVRA" convert --swap-rb conv--swap-rb.bmp swap2.bmp
same "convert --swap-rb twice" copy.bmp swap2.bmp
run "convert two flags" 2 "$TIVRA" convert --grey --flip rgb24.bmp x.bmp
run "convert no flag" 2 "$TIVRA" convert rgb24.bmp x.bmp
run "convert --invert on 24-bit" 1 "$TIVRA" convert --invert rgb24.bmp x.bmp
contains "convert --invert on 24-bit" err.txt "tivra: rgb24.bmp: refused: operation does not take 24-bit pictures"
absent "convert --invert on 24-bit" x.bmp

# save: the name takes the format's extension; formats that are only prepared are refused
run save 0 "$TIVRA" save --format bmp rgb24.bmp saved.png
exists save saved.bmp
absent save saved.png
same save copy.bmp saved.bmp
run "save code 1" 0 "$TIVRA" save -f 1 rgb24.bmp saved1
same "save code 1" copy.bmp saved1.bmp
run "save gif" 2 "$TIVRA" save --format gif rgb24.bmp x.gif
contains "save gif" err.txt '"Compuserve Gif" is only prepared'
run "save bad name" 2 "$TIVRA" save --format nosuch rgb24.bmp x.bmp

# resize
run resize 0 "$TIVRA" resize -W 10 -H 5 rgb24.bmp resized.bmp
picture resize resized.bmp "10x5, 24-bit"
run "resize --scale" 0 "$TIVRA" resize --scale 50 rgb24.bmp scaled.bmp
picture "resize --scale" scaled.bmp "19x12"
run "resize width only" 0 "$TIVRA" resize -W 74 pal8.bmp wide.bmp
picture "resize width only" wide.bmp "74x46, 8-bit"
run "resize nothing" 2 "$TIVRA" resize rgb24.bmp x.bmp

# crop
run crop 0 "$TIVRA" crop -x 2 -y 3 -W 10 -H 5 rgb24.bmp cropped.bmp
picture crop cropped.bmp "10x5, 24-bit"
run "crop to the edges" 0 "$TIVRA" crop -x 30 -y 20 pal4.bmp corner.bmp
picture "crop to the edges" corner.bmp "7x3, 4-bit"
run "crop outside" 1 "$TIVRA" crop -x 30 -W 10 rgb24.bmp x.bmp
contains "crop outside" err.txt "tivra: rgb24.bmp: refused: the area 10x23 at 30,0 does not fit the 37x23 picture"
absent "crop outside" x.bmp

# rotate
run "rotate --quarter" 0 "$TIVRA" rotate --quarter rgb24.bmp quarter.bmp
picture "rotate --quarter" quarter.bmp "23x37, 24-bit"
run "rotate --degrees" 0 "$TIVRA" rotate --degrees 30 rgb24.bmp tilted.bmp
picture "rotate --degrees" tilted.bmp "50x44, 24-bit"
run "rotate 90" 2 "$TIVRA" rotate --degrees 90 rgb24.bmp x.bmp
# A depth the operation does not take is widened to 24 bits first.
run "rotate 1-bit" 0 "$TIVRA" rotate --quarter mono.bmp mono-quarter.bmp
picture "rotate 1-bit" mono-quarter.bmp "23x37, 24-bit"

# adjust, sharpen, blur
run adjust 0 "$TIVRA" adjust --brightness 10 --contrast 5 rgb24.bmp adjusted.bmp
differ adjust copy.bmp adjusted.bmp
run "adjust zero" 0 "$TIVRA" adjust rgb24.bmp adjust0.bmp
same "adjust zero" copy.bmp adjust0.bmp
run sharpen 0 "$TIVRA" sharpen rgb24.bmp sharp.bmp
differ sharpen copy.bmp sharp.bmp
run blur 0 "$TIVRA" blur --amount 4 rgb24.bmp blurred.bmp
differ blur copy.bmp blurred.bmp
run "sharpen 8-bit" 0 "$TIVRA" sharpen pal8.bmp pal8-sharp.bmp
picture "sharpen 8-bit" pal8-sharp.bmp "37x23, 24-bit"

# effect: by name and by number give the same file
run "effect emboss" 0 "$TIVRA" effect emboss rgb24.bmp emboss.bmp
run "effect 17" 0 "$TIVRA" effect 17 rgb24.bmp emboss17.bmp
same "effect by name and number" emboss.bmp emboss17.bmp
differ "effect emboss" copy.bmp emboss.bmp
run "effect sepia" 0 "$TIVRA" effect sepia rgb24.bmp sepia.bmp
run "process 20 is effect 16" 0 "$TIVRA" process 20 rgb24.bmp sepia20.bmp
same "process 20 is effect 16" sepia.bmp sepia20.bmp
run "effect unknown" 2 "$TIVRA" effect nosuch rgb24.bmp x.bmp
run "effect 24" 2 "$TIVRA" effect 24 rgb24.bmp x.bmp

# remap, insert, merge
run remap 0 "$TIVRA" remap --palette pal8.bmp rgb24.bmp remapped.bmp
picture remap remapped.bmp "37x23, 8-bit, 256 colours"
run "remap 24-bit palette" 2 "$TIVRA" remap --palette rgb24.bmp pal8.bmp x.bmp
run insert 0 "$TIVRA" insert --overlay small.bmp -x -2 -y 3 pal8.bmp inserted.bmp
picture insert inserted.bmp "37x23, 24-bit"
run merge 0 "$TIVRA" merge --with small.bmp rgb24.bmp merged.bmp
picture merge merged.bmp "37x23, 24-bit"
run "merge missing second" 2 "$TIVRA" merge --with nosuch.bmp rgb24.bmp x.bmp
contains "merge missing second" err.txt "--with nosuch.bmp: cannot open: No such file or directory"

# process: both argument orders
run "process CODE IN OUT" 0 "$TIVRA" process 3 rgb24.bmp grey3.bmp
run "process IN OUT CODE" 0 "$TIVRA" process rgb24.bmp grey3b.bmp 3
same "process orders" grey3.bmp grey3b.bmp
picture process grey3.bmp "8-bit, 256 colours"
run "process not a code" 2 "$TIVRA" process x rgb24.bmp y.bmp

# dib: header, table and rows; the file image equals what copy writes
run dib 0 "$TIVRA" dib rgb24.bmp out.dib
[ "$(stat -c %s out.dib)" -eq $((40 + 112 * 23)) ] || fail "dib: size $(stat -c %s out.dib), want $((40 + 112 * 23))"
[ "$(head -c 4 out.dib | od -An -tu4 | tr -d ' ')" = 40 ] || fail "dib: header size is not 40"
run "dib 4-bit" 0 "$TIVRA" dib pal4.bmp pal4.dib
[ "$(stat -c %s pal4.dib)" -eq $((40 + 16 * 4 + 40 * 23)) ] || fail "dib 4-bit: size $(stat -c %s pal4.dib)"
run "dib --file-image" 0 "$TIVRA" dib --file-image rgb24.bmp image.bmp
same "dib --file-image" copy.bmp image.bmp

# chain: the steps in memory give the bytes of the steps run one by one
# through files, with each step's widening and depth changes (the palette a
# widened picture leaves behind, the 1-bit dither's start).
chain_rows='
resize --scale 50|sharpen|effect sepia
convert --grey|rotate --degrees 15|crop -x 3 -y 2 -W 20
convert --mono|resize -W 50|rotate --quarter
adjust --brightness 20 --contrast 10|blur --amount 3|convert --dither
crop -x 5 -y 1|convert --quantise|effect emboss
rotate --degrees 33|resize --scale 70|convert --mono'
# chain_matches INPUT ROWS: each row of steps (split at |) run as a chain
# gives the bytes of its steps run one by one.
chain_matches() {
    local input=$1 current n step
    local -a steps words args
    while IFS='|' read -ra steps; do
        [ "${#steps[@]}" -gt 0 ] || continue
        current=$input args=() n=0
        for step in "${steps[@]}"; do
            n=$((n + 1))
            # shellcheck disable=SC2086 # the step's words are split on purpose
            "$TIVRA" $step -q "$current" "step$n.bmp" || fail "$input: $step failed"
            current=step$n.bmp
            read -ra words <<<"$step"
            args+=(-- "${words[@]}")
        done
        run "chain $input ${steps[*]}" 0 "$TIVRA" chain -q "$input" chained.bmp "${args[@]}"
        same "chain $input ${steps[*]}" "$current" chained.bmp
    done <<<"$2"
}
for input in rgb24.bmp rgb16.bmp pal8.bmp pal4.bmp mono.bmp; do
    chain_matches "$input" "$chain_rows"
done
# remap and insert read their second picture once for all inputs: pictures
# of each depth, depth changes before and after them, overlays reaching
# past every edge.
mkdir suite
cp "$SUITE"/*.bmp suite/
second_rows='
resize --scale 70|insert --overlay suite/pal4.bmp -x 5 -y -3|remap -p suite/pal8gs.bmp
remap -p suite/pal1bg.bmp|rotate --degrees 10|insert --overlay suite/rgb16.bmp -x -20 -y 10|sharpen
insert --overlay suite/pal8rle.bmp|effect sepia|remap -p suite/pal4.bmp|convert --mono
convert --mono|remap -p suite/pal8.bmp|crop -x 8 -y 3|insert --overlay suite/pal1.bmp -x 100 -y 50'
for input in pal1.bmp pal4rle.bmp pal8.bmp rgb16-565.bmp rgb24.bmp rgb32bf.bmp; do
    chain_matches "suite/$input" "$second_rows"
done
# Two threads share the second pictures of a batch.
mkdir one
for input in suite/*.bmp; do
    name=$(basename "$input")
    if ! { "$TIVRA" insert -q --overlay suite/pal8rle.bmp -x -9 -y 7 "$input" step1.bmp &&
        "$TIVRA" effect -q sepia step1.bmp step2.bmp &&
        "$TIVRA" remap -q -p suite/pal4.bmp step2.bmp "one/$name"; }; then
        fail "one by one: $name"
    fi
done
run "chain -j 2" 0 "$TIVRA" chain -q -j 2 -o parallel suite/*.bmp -- insert --overlay \
    suite/pal8rle.bmp -x -9 -y 7 -- effect sepia -- remap -p suite/pal4.bmp
for input in suite/*.bmp; do
    same "chain -j 2: $(basename "$input")" "one/$(basename "$input")" "parallel/$(basename "$input")"
done
[ "$(ls parallel | wc -l)" -eq "$(ls suite | wc -l)" ] || fail "chain -j 2: $(ls parallel | wc -l) outputs"
# The overlay may come from standard input.
"$TIVRA" insert -q --overlay suite/pal8.bmp -x 3 rgb24.bmp over.bmp
"$TIVRA" chain -q rgb24.bmp piped-over.bmp -- insert --overlay - -x 3 <suite/pal8.bmp ||
    fail "chain insert --overlay -"
same "chain insert --overlay -" over.bmp piped-over.bmp
# Batches and pipes as for every command; a refusing step fails the file.
run "chain batch" 0 "$TIVRA" chain -q -o chained pal8.bmp rgb24.bmp -- resize --scale 50 -- effect sepia
"$TIVRA" resize -q --scale 50 rgb24.bmp half.bmp && "$TIVRA" effect -q sepia half.bmp sepia-half.bmp
same "chain batch" chained/rgb24.bmp sepia-half.bmp
"$TIVRA" chain -q - - -- resize --scale 50 -- effect sepia <rgb24.bmp >piped.bmp || fail "chain - -"
same "chain - -" piped.bmp sepia-half.bmp
run "chain refused step" 1 "$TIVRA" chain rgb24.bmp x.bmp -- resize --scale 50 -- convert --invert
contains "chain refused step" err.txt "tivra: rgb24.bmp: refused: operation does not take 24-bit pictures"
absent "chain refused step" x.bmp

finish
