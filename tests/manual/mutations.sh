# The manual's check catches what it is there to catch: each row below spoils
# a copy of docs/api.md one way, and the check must fail naming the fault.
# Usage: mutations.sh PYTHON MANUAL_PY TABLES DEF INCLUDE CC API_MD
set -u
python=$1 manual=$2 tables=$3 def=$4 include=$5 cc=$6 source=$7
work=$(mktemp -d "${TMPDIR:-/tmp}/tivra-manual.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# spoil NAME WANT PROGRAM: runs the Python PROGRAM on the manual's text (in
# `t`, written back from `t`) and expects the check to fail saying WANT.
spoil() {
    local name=$1 want=$2 program=$3
    "$python" - "$source" "$work/api.md" <<EOF2
import re, sys
t = open(sys.argv[1], encoding="utf-8").read()
$program
open(sys.argv[2], "w", encoding="utf-8").write(t)
EOF2
    if "$python" "$manual" check --tables "$tables" --def "$def" --include "$include" --cc "$cc" \
        "$work/api.md" >"$work/out.txt" 2>&1; then
        echo "FAIL: $name: the check passed" >&2
        failed=1
    elif ! grep -q -- "$want" "$work/out.txt"; then
        echo "FAIL: $name: the check failed without saying \"$want\":" >&2
        cat "$work/out.txt" >&2
        failed=1
    else
        echo "$name: caught ($want)"
    fi
}

spoil "a section removed" "Pic_Rotate has no section" \
    't = re.sub(r"### Pic_Rotate\n.*?(?=\n## )", "", t, flags=re.S)'
spoil "a section's example removed" "Pic_Crop has no example" \
    't = re.sub(r"(### Pic_Crop\n.*?)```c example\n.*?```\n", r"\1", t, flags=re.S)'
spoil "an example that does not compile" "too few arguments" \
    't = t.replace("Pic_Crop(&pic, 10, 10, 64, 48);", "Pic_Crop(&pic, 10, 10, 64);")'
spoil "a synopsis unlike the header" "Pic_Valid: the synopsis differs" \
    't = t.replace("int Pic_Valid(const char *name);", "int Pic_Valid(char *name);")'
spoil "a stale table row" "tables differ" \
    't = t.replace("| 17 | 21 | `emboss` |", "| 17 | 21 | `engrave` |")'
spoil "a table left out" "the table variants is not in the manual" \
    't = re.sub(r"<!-- begin table variants -->.*?<!-- end table variants -->\n", "", t, flags=re.S)'
exit $failed
