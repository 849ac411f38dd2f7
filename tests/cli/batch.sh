# A batch of 50 files worked on by two threads gives the same files as
# fifty one-by-one runs: remap, whose calls read a second file into their
# thread's second record, and an effect; both run side by side.
# One large file gives the same bytes with one thread and with three.
. "$(dirname "$0")/lib.sh"

mkdir in remap_one remap_parallel emboss_one emboss_parallel
kinds="rgb24 rgb32 rgb16 pal8 pal4"
i=0
for kind in $kinds; do
    for n in 0 1 2 3 4 5 6 7 8 9; do
        i=$((i + 1))
        "$FIXTURE" "$kind" $((9 + 5 * n + i % 3)) $((7 + 3 * n)) "in/p$i.bmp"
    done
done
[ "$(ls in | wc -l)" -eq 50 ] || fail "fixtures: have $(ls in | wc -l) files, want 50"
"$FIXTURE" pal8 16 16 palette.bmp

run "batch remap -j 2" 0 "$TIVRA" remap --palette palette.bmp -j 2 -o remap_parallel in/p*.bmp
for f in in/p*.bmp; do
    "$TIVRA" remap --palette palette.bmp "$f" "remap_one/$(basename "$f")" || fail "one by one: $f"
    same "batch remap: $(basename "$f")" "remap_one/$(basename "$f")" "remap_parallel/$(basename "$f")"
done
[ "$(ls -A remap_parallel | wc -l)" -eq 50 ] || fail "batch remap: $(ls -A remap_parallel | wc -l) files in the output folder, want 50"

# Effects take the true-colour files (p1 to p30: 24, 32 and 16 bits).
truecolour=$(for n in $(seq 1 30); do echo "in/p$n.bmp"; done)
run "batch emboss -j 2" 0 "$TIVRA" effect emboss -j 2 -o emboss_parallel $truecolour
for f in $truecolour; do
    "$TIVRA" effect emboss "$f" "emboss_one/$(basename "$f")" || fail "one by one: $f"
    same "batch emboss: $(basename "$f")" "emboss_one/$(basename "$f")" "emboss_parallel/$(basename "$f")"
done

# The 1-bit dither draws from a generator: each file starts it afresh, so a
# file's bytes depend neither on the files before it nor on -j.
mkdir mono_j1 mono_j2
"$TIVRA" convert --mono -q -j 1 -o mono_j1 in/p*.bmp || fail "mono -j 1"
for round in 1 2 3 4 5; do
    rm -f mono_j2/*
    "$TIVRA" convert --mono -q -j 2 -o mono_j2 in/p*.bmp || fail "mono -j 2, round $round"
    for f in mono_j1/*.bmp; do
        same "mono -j 1 and -j 2, round $round: $(basename "$f")" "$f" "mono_j2/$(basename "$f")"
    done
done
"$TIVRA" convert --mono -q in/p7.bmp mono_alone.bmp || fail "mono alone"
same "mono alone and in a batch" mono_alone.bmp mono_j1/p7.bmp

# On a pipe the tool prints no progress and nothing else on success.
run "quiet on a pipe" 0 "$TIVRA" effect sepia -o emboss_parallel in/p1.bmp
[ -s err.txt ] && fail "quiet on a pipe: stderr holds: $(cat err.txt)"
[ -s out.txt ] && fail "quiet on a pipe: stdout holds: $(cat out.txt)"
run "verbose" 0 "$TIVRA" effect sepia -v -o emboss_parallel in/p1.bmp
contains verbose out.txt "in/p1.bmp -> emboss_parallel/p1.bmp"

# Started with standard error and output closed: the error lines of the
# files that fail and the -v lines go nowhere, never into an output that
# another thread is writing, and every output is as a run with them open
# writes it.
mkdir closed open
for n in 1 2 3 4 5 6; do
    echo "not a picture $n" >"in/bad$n.bmp"
done
mixed="in/p1.bmp in/bad1.bmp in/p2.bmp in/bad2.bmp in/p3.bmp in/bad3.bmp in/p4.bmp in/bad4.bmp"
mixed="$mixed in/p5.bmp in/bad5.bmp in/p6.bmp in/bad6.bmp in/p7.bmp"
for round in 1 2 3; do
    # shellcheck disable=SC2086
    "$TIVRA" copy -v -j 2 -o closed $mixed 2>&- >&-
    [ $? -eq 1 ] || fail "streams closed, round $round: want exit 1"
    # shellcheck disable=SC2086
    "$TIVRA" copy -q -j 2 -o open $mixed 2>/dev/null
    for n in 1 2 3 4 5 6 7; do
        same "streams closed, round $round: p$n.bmp" "closed/p$n.bmp" "open/p$n.bmp"
    done
    [ "$(ls closed | wc -l)" -eq 7 ] || fail "streams closed: $(ls closed) written"
done
rm -f in/bad*.bmp

# One large file: -j 1 works it on one thread, -j 3 shares its rows among
# three; the bytes are the same.
"$FIXTURE" rgb24 701 503 big.bmp
mkdir j1 j3
while read -r name args; do
    for j in 1 3; do
        # shellcheck disable=SC2086
        "$TIVRA" $args -q -j $j big.bmp "j$j/$name.bmp" || fail "$name -j $j"
    done
    same "$name with -j 1 and -j 3" "j1/$name.bmp" "j3/$name.bmp"
done <<'EOF_OPS'
rot30 rotate -d 30
upsize resize -W 1501 -H 1203
downsize resize -W 301 -H 203
quant convert --quantise
grey convert --grey
dither convert --dither
sharpen sharpen -a 2.5
blur blur -a 2.5
emboss effect emboss
EOF_OPS

finish
