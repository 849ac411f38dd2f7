# info --json: valid JSON for any file name, and exactly the documented keys
# (listed by `tivra help info`) with the right types.
. "$(dirname "$0")/lib.sh"

"$FIXTURE" rgb24 7 5 rgb.bmp
"$FIXTURE" rgb16 6 4 rgb16.bmp
"$FIXTURE" pal4 9 3 pal4.bmp
"$FIXTURE" gif real.gif
head -c $(($(stat -c %s rgb.bmp) - 30)) rgb.bmp >short.bmp
# A top-down copy: the height field (offset 22) made negative.
cp rgb.bmp topdown.bmp
printf '\373\377\377\377' | dd of=topdown.bmp bs=1 seek=22 conv=notrunc status=none
# A name that is not UTF-8 and holds a control character.
odd=$(printf 'odd\377\001.bmp')
cp rgb.bmp "$odd"

"$TIVRA" help info >help.txt || fail "help info failed"
"$TIVRA" info --json rgb.bmp rgb16.bmp pal4.bmp real.gif short.bmp topdown.bmp "$odd" nosuch.bmp \
    >full.json 2>err.txt
[ $? -eq 1 ] || fail "info --json: a missing file gives exit 1"
"$TIVRA" info --json --headers rgb16.bmp topdown.bmp >headers.json || fail "info --json --headers failed"

python3 - full.json headers.json help.txt <<'PY' || fail "info --json schema"
import json, re, sys

def load(name):
    with open(name, "rb") as f:
        return json.loads(f.read().decode("utf-8"))

full, headers = load(sys.argv[1]), load(sys.argv[2])
help_text = open(sys.argv[3]).read()
listed = help_text.split("one object of these keys", 1)[1].split("bits is the depth", 1)[0]
documented = set(re.findall(r"\b([a-z_]+)\b", listed.split(":", 1)[1]))
types = {"file": str, "error": str, "format": int, "format_name": str, "readable": bool,
         "width": int, "height": int, "top_down": bool, "stored_bits": int, "bits": int,
         "colours": int, "compression": int, "compression_name": str, "header_size": int,
         "header_kind": str, "masks": list, "data_offset": int, "file_size": int,
         "missing_rows": int, "description": str, "variant": int, "variant_name": str}
errors = []
def check(cond, text):
    if not cond:
        errors.append(text)

check(documented == set(types), "help lists %s" % sorted(documented ^ set(types)))
for entry in full + headers:
    for key, value in entry.items():
        check(key in types, "%s: undocumented key %s" % (entry["file"], key))
        check(isinstance(value, types.get(key, object)), "%s: %s is %r" % (entry["file"], key, value))
by_name = {e["file"]: e for e in full}
rgb = by_name["rgb.bmp"]
check(set(rgb) == set(types) - {"error"}, "a readable BMP has every key but error: %s" % sorted(rgb))
check((rgb["width"], rgb["height"], rgb["bits"], rgb["missing_rows"]) == (7, 5, 24, 0), "rgb.bmp %r" % rgb)
check(by_name["rgb16.bmp"]["stored_bits"] == 16 and by_name["rgb16.bmp"]["bits"] == 24, "16-bit depths")
check(by_name["rgb16.bmp"]["masks"] == [0xF800, 0x07E0, 0x001F], "16-bit masks")
check(by_name["pal4.bmp"]["colours"] == 16, "4-bit colours")
check(by_name["short.bmp"]["missing_rows"] == 2, "short.bmp misses 2 rows: %r" % by_name["short.bmp"])
check(by_name["topdown.bmp"]["top_down"] is True and by_name["topdown.bmp"]["height"] == 5, "top-down height")
check(by_name["real.gif"]["readable"] is False and "error" not in by_name["real.gif"], "a GIF is an answer")
check("error" in by_name["nosuch.bmp"], "a missing file has an error")
check("odd\udcff\x01.bmp" in by_name, "a name that is not UTF-8 keeps its bytes: %r" % list(by_name))
h = {e["file"]: e for e in headers}
check(h["rgb16.bmp"]["bits"] == 24 and h["rgb16.bmp"]["stored_bits"] == 16, "--headers gives the read depth")
check(h["topdown.bmp"]["height"] == 5, "--headers height is positive")
if errors:
    print("\n".join(errors))
    sys.exit(1)
PY
finish
