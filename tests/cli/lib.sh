# Shared helpers for the end-to-end tests of the tivra tool.
# Usage in a test: source lib.sh TIVRA MAKE_FIXTURE
set -u
TIVRA=$1
FIXTURE=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tivra-cli.XXXXXX")
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
FAILURES=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# run NAME WANT_STATUS COMMAND...: runs the command, keeps its output in
# out.txt and err.txt, and checks the exit status.
run() {
    local name=$1 want=$2
    shift 2
    "$@" >out.txt 2>err.txt
    local have=$?
    if [ "$have" -ne "$want" ]; then
        fail "$name: have exit $have, want $want; stderr: $(cat err.txt)"
    fi
}

# contains NAME FILE TEXT: FILE holds TEXT.
contains() {
    grep -qF -- "$3" "$2" || fail "$1: $2 lacks \"$3\"; it holds: $(head -c 600 "$2")"
}

# same NAME A B: two files hold the same bytes.
same() {
    cmp -s "$2" "$3" || fail "$1: $2 and $3 differ"
}

differ() {
    cmp -s "$2" "$3" && fail "$1: $2 and $3 are equal"
}

exists() { [ -f "$2" ] || fail "$1: $2 was not written"; }
absent() { [ ! -e "$2" ] || fail "$1: $2 should not exist"; }

# picture NAME FILE TEXT: tivra info of FILE contains TEXT (e.g. "37x23, 24-bit").
picture() {
    "$TIVRA" info "$2" >info.txt 2>&1 || fail "$1: tivra info $2 failed: $(cat info.txt)"
    contains "$1" info.txt "$3"
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
