# The manual page renders on a terminal without a warning from groff (-ww:
# every warning), and says something in each of its sections.
# Usage: render.sh GROFF PAGE
set -eu
groff=$1
page=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tivra-manual.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$groff" -ww -man -Tutf8 "$page" 2>"$work/warnings.txt" | sed 's/.\x08//g' >"$work/page.txt"
if [ -s "$work/warnings.txt" ]; then
    echo "FAIL: groff warns about $page:" >&2
    cat "$work/warnings.txt" >&2
    exit 1
fi
for heading in NAME SYNOPSIS DESCRIPTION; do
    grep -q "^$heading" "$work/page.txt" || { echo "FAIL: $page has no $heading" >&2; exit 1; }
done
echo "$page: $(wc -l <"$work/page.txt") lines, no warnings"
