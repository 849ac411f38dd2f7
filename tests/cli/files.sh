# Outputs written the way "wb" would write them, without its dangers: each
# kind of target is written by `copy` and by a file-to-file command
# (`convert --flip`), then checked for its bytes, its mode, its links and
# what is left in the folder. Pipes and devices as inputs are refused at
# once; `-` reads standard input and writes standard output.
. "$(dirname "$0")/lib.sh"

"$FIXTURE" rgb24 12 9 in.bmp
"$TIVRA" copy in.bmp ref-copy.bmp || fail "reference copy"
"$TIVRA" convert --flip in.bmp ref-convert.bmp || fail "reference convert"
chmod 755 "$WORK"

# mode NAME FILE WANT: FILE has permission bits WANT (octal).
mode() {
    [ "$(stat -c %a "$2")" = "$3" ] || fail "$1: $2 has mode $(stat -c %a "$2"), want $3"
}
# nothing_left NAME DIR: DIR holds no temporary file.
nothing_left() {
    local extra
    extra=$(find "$2" -name '.t*' | tr '\n' ' ')
    [ -z "$extra" ] || fail "$1: left behind: $extra"
}
# write KIND TARGET: the command KIND (copy or convert) writes in.bmp to TARGET.
write() {
    case "$1" in
    copy) "$TIVRA" copy -q in.bmp "$2" ;;
    convert) "$TIVRA" convert -q --flip in.bmp "$2" ;;
    esac
}
# as_user COMMAND...: runs the command as an ordinary user when we are root,
# where every file is writable.
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    else
        "$@"
    fi
}

for kind in copy convert; do
    want=ref-$kind.bmp
    rm -rf t && mkdir t && chmod 777 t

    run "$kind new file" 0 write $kind t/new.bmp
    same "$kind new file" t/new.bmp $want

    printf old >t/private.bmp && chmod 600 t/private.bmp
    run "$kind 0600 file" 0 write $kind t/private.bmp
    same "$kind 0600 file" t/private.bmp $want
    mode "$kind 0600 file" t/private.bmp 600

    printf old >t/locked.bmp && chmod 444 t/locked.bmp
    run "$kind read-only file" 1 as_user "$TIVRA" $kind $([ $kind = convert ] && echo --flip) -q in.bmp t/locked.bmp
    contains "$kind read-only file" err.txt "permission denied"
    [ "$(cat t/locked.bmp)" = old ] || fail "$kind read-only file: it was changed"

    printf old >t/a.bmp && ln t/a.bmp t/b.bmp
    run "$kind hard links" 0 write $kind t/a.bmp
    same "$kind hard links" t/b.bmp $want
    [ "$(stat -c %h t/a.bmp)" = 2 ] || fail "$kind hard links: the links were split"

    mkdir -p t/archive && printf old >t/archive/pic.bmp && ln -s archive/pic.bmp t/latest.bmp
    run "$kind symbolic link" 0 write $kind t/latest.bmp
    [ -L t/latest.bmp ] || fail "$kind symbolic link: the link was replaced"
    same "$kind symbolic link" t/archive/pic.bmp $want

    ln -s made.bmp t/dangling.bmp
    run "$kind dangling link" 0 write $kind t/dangling.bmp
    [ -L t/dangling.bmp ] || fail "$kind dangling link: the link was replaced"
    same "$kind dangling link" t/made.bmp $want

    # A null device of our own where allowed, else the system's.
    device=/dev/null
    mknod t/null c 1 3 2>/dev/null && device=t/null
    ln -s "$PWD/$device" t/device.bmp
    run "$kind link to a device" 0 write $kind t/device.bmp
    [ -L t/device.bmp ] && [ -c $device ] || fail "$kind link to a device: replaced"

    # The tool refuses at once while the reader has not opened the fifo yet.
    mkfifo t/fifo.bmp
    cat t/fifo.bmp >got.bmp &
    for _ in $(seq 100); do
        write $kind t/fifo.bmp 2>/dev/null && break
        sleep 0.1
    done
    wait
    same "$kind fifo with a reader" got.bmp $want
    [ -p t/fifo.bmp ] || fail "$kind fifo with a reader: the fifo was replaced"

    # /proc/self/fd/1 of the tool, here a pipe: written in place.
    write $kind /proc/self/fd/1 | cat >got.bmp
    same "$kind /proc/self/fd/1 of a pipe" got.bmp $want

    mkdir t/folder.bmp
    run "$kind folder" 1 write $kind t/folder.bmp
    contains "$kind folder" err.txt "tivra: t/folder.bmp: not written: it is a folder"

    long=t/$(printf 'n%.0s' $(seq 251)).bmp
    run "$kind name of 255 characters" 0 write $kind $long
    same "$kind name of 255 characters" $long $want

    mkdir t/shut && printf old >t/shut/open.bmp && chmod 666 t/shut/open.bmp && chmod 555 t/shut
    run "$kind unwritable folder, new file" 1 as_user "$TIVRA" copy -q in.bmp t/shut/new.bmp
    run "$kind unwritable folder, writable file" 0 as_user "$TIVRA" copy -q in.bmp t/shut/open.bmp
    same "$kind unwritable folder, writable file" t/shut/open.bmp ref-copy.bmp
    chmod 755 t/shut

    nothing_left "$kind" t
done

# Pipes and folders as inputs are refused at once, never read.
mkfifo p.bmp
mkdir folder.bmp
for input in p.bmp folder.bmp; do
    run "info $input" 1 timeout 20 "$TIVRA" info $input
    contains "info $input" err.txt "cannot open"
    run "copy $input" 1 timeout 20 "$TIVRA" copy $input out.bmp
    absent "copy $input" out.bmp
done
run "convert fifo" 1 timeout 20 "$TIVRA" convert --flip p.bmp out.bmp
contains "convert fifo" err.txt "not a regular file"

# `-` reads standard input and writes standard output.
"$TIVRA" copy -q - - <in.bmp >piped.bmp || fail "copy - -"
same "copy - -" piped.bmp ref-copy.bmp
"$TIVRA" convert -q --flip - - <in.bmp | cat >piped.bmp
same "convert - - into a pipe" piped.bmp ref-convert.bmp
# Standard output carries the picture alone: the lines of -v and save go to
# standard error, and a terminal is refused.
for args in "copy -v" "save --format bmp"; do
    # shellcheck disable=SC2086 # the arguments are split on purpose
    "$TIVRA" $args -q in.bmp - >piped.bmp 2>err.txt || fail "$args to -"
    same "$args to - holds the picture alone" piped.bmp ref-copy.bmp
    contains "$args to -" err.txt "in.bmp -> -"
done
if command -v script >/dev/null; then
    script -qec "'$TIVRA' copy in.bmp -" /dev/null >tty.txt 2>&1
    status=$?
    [ $status -eq 2 ] || fail "picture to a terminal: exit status $status, want 2"
    contains "picture to a terminal" tty.txt "tivra: copy: a picture is not written to a terminal"
    [ "$(wc -c <tty.txt)" -lt 200 ] || fail "picture to a terminal: $(wc -c <tty.txt) bytes shown"
fi
# Every output gives its length in the file header's size field (bytes 2
# to 5), which the library's writer leaves 0: files, pipes (the same bytes
# as the files above), batches, every depth, and the BMP image of `dib`.
has_size() { # has_size FILE...
    local f field
    for f in "$@"; do
        field=$(od -An -tu4 -j2 -N4 "$f" | tr -d ' ')
        [ "$field" = "$(stat -c %s "$f")" ] ||
            fail "$f: size field $field, file of $(stat -c %s "$f") bytes"
    done
}
"$FIXTURE" mono 13 5 mono.bmp
"$FIXTURE" pal8 7 3 pal8.bmp
"$TIVRA" rotate -q --degrees 15 -o sized mono.bmp pal8.bmp in.bmp || fail "rotate batch"
"$TIVRA" convert -q --grey in.bmp sized/grey.bmp || fail "convert --grey"
"$TIVRA" dib -q --file-image in.bmp sized/image.bmp || fail "dib --file-image"
has_size ref-copy.bmp ref-convert.bmp sized/*.bmp
# A file as standard output is written from where the shell left it, and an
# appended one keeps what it held.
{ printf 'head'; "$TIVRA" copy -q in.bmp -; } >piped.bmp || fail "copy into a shared file"
{ printf 'head'; cat ref-copy.bmp; } >want.bmp
same "copy - after other output" piped.bmp want.bmp
printf 'head' >piped.bmp
"$TIVRA" copy -q in.bmp - >>piped.bmp || fail "copy - appended"
same "copy - appended" piped.bmp want.bmp
run "info -" 0 "$TIVRA" info - <in.bmp
contains "info -" out.txt "-: Windows Bitmap, 12x9, 24-bit"

# Interrupted while standard input is still arriving: the copy of it is
# removed, the run says so and ends with 128 + the signal. A signal the run
# was started ignoring (nohup) stays ignored.
mkdir spool
mkfifo slow
# spooled NAME PID: waits up to 5 s for the copy of standard input in
# spool/, a named file or an unnamed one the process holds open.
spooled() {
    for _ in $(seq 50); do
        [ -n "$(ls spool)" ] && return 0
        ls -l "/proc/$2/fd" 2>/dev/null | grep -q "$WORK/spool/" && return 0
        sleep 0.1
    done
    fail "$1: standard input was never copied"
}
TMPDIR=$WORK/spool "$TIVRA" copy -q - - <slow >piped.bmp 2>err.txt &
pid=$!
exec 7>slow
head -c 100 in.bmp >&7
spooled "interrupted" "$pid"
kill -TERM "$pid"
wait "$pid"
status=$?
exec 7>&-
[ "$status" -eq 143 ] || fail "interrupted: have exit $status, want 143"
contains "interrupted" err.txt "tivra: interrupted; unfinished outputs removed"
[ -z "$(ls spool)" ] || fail "interrupted: left behind: $(ls spool)"
# Killed outright while standard input arrives: nothing is left in the
# temporary folder where the system makes files without names.
TMPDIR=$WORK/spool "$TIVRA" copy -q - out-killed.bmp <slow 2>err.txt &
pid=$!
exec 7>slow
head -c 100 in.bmp >&7
spooled "killed" "$pid"
kill -KILL "$pid"
wait "$pid"
exec 7>&-
if python3 -c 'import os, sys; os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_RDWR))' spool 2>/dev/null; then
    [ -z "$(ls -A spool)" ] || fail "killed: left behind: $(ls -A spool)"
fi
absent "killed" out-killed.bmp
rm -f spool/*
(trap '' HUP && TMPDIR=$WORK/spool exec "$TIVRA" copy -q - - <slow >piped.bmp) &
pid=$!
exec 7>slow
head -c 100 in.bmp >&7
spooled "hang-up ignored" "$pid"
kill -HUP "$pid"
tail -c +101 in.bmp >&7
exec 7>&-
wait "$pid" || fail "hang-up ignored: exit $?"
same "hang-up ignored" piped.bmp ref-copy.bmp
[ -z "$(ls spool)" ] || fail "hang-up ignored: left behind: $(ls spool)"

# A reader that goes away: the run ends as on an interrupt, saying the
# output was not written, with status 128 + SIGPIPE, and leaves nothing in
# the temporary folder: for standard input copied, an 8-bit input widened
# for an effect, and a result made in a temporary file first.
"$FIXTURE" pal8 900 700 wide8.bmp
# closed_pipe NAME ARGS...: the tool with ARGS, standard input wide8.bmp,
# writing into a pipe whose reader leaves after 10 bytes.
closed_pipe() {
    local name=$1
    shift
    (TMPDIR=$WORK/spool "$TIVRA" "$@" <wide8.bmp 2>err.txt | head -c 10 >/dev/null
        exit "${PIPESTATUS[0]}")
    local status=$?
    [ "$status" -eq 141 ] || fail "$name into a closed pipe: have exit $status, want 141"
    contains "$name into a closed pipe" err.txt "tivra: not written: broken pipe"
    [ -z "$(ls -A spool)" ] || fail "$name into a closed pipe: left behind: $(ls -A spool)"
}
closed_pipe "copy of standard input" copy -q - -
closed_pipe "widened" effect sepia -q wide8.bmp -
closed_pipe "saved" save -q --format bmp wide8.bmp -

finish
