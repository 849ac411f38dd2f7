#!/usr/bin/env python3
"""The library's manual: docs/api.md is its source.

  manual.py page  --tables T [--version V] --output tivra1.3 api.md
      fills the tables of api.md from T (printed by tivra_manual_tables) and
      writes the manual page tivra1(3).
  manual.py fill  --tables T api.md
      rewrites the tables of api.md in place from T.
  manual.py check --tables T --def tivra1.def --include DIR --cc CC api.md
      fails when a table of api.md differs from T, when an export of the
      module-definition file has no section (or its synopsis differs from the
      header), or when an example of a section does not compile.

The Markdown is the small part of it api.md uses: headings (# title, ## for
.SH, ### for .SS), paragraphs, "- " lists, fenced code, tables and inline
`code`, **bold**, *italic* and [text](link).
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

TABLE = re.compile(r"<!-- begin table (\S+) -->\n.*?<!-- end table \1 -->\n", re.S)


def read_tables(path):
    with open(path, encoding="utf-8") as f:
        return {m.group(1): m.group(0) for m in TABLE.finditer(f.read())}


def fill(text, tables):
    missing = []

    def swap(m):
        if m.group(1) not in tables:
            missing.append(m.group(1))
            return m.group(0)
        return tables[m.group(1)]

    out = TABLE.sub(swap, text)
    if missing:
        raise SystemExit("manual: no generated table named " + ", ".join(missing))
    return out


# --- Markdown to man(7) ------------------------------------------------------

def escape(text):
    """Plain text for roff: backslashes, and the dash of options and code."""
    return text.replace("\\", "\\e")


def code_text(text):
    # Long code without spaces (patterns) may break after ; and , so that
    # filled lines never overflow.
    out = escape(text).replace("-", "\\-")
    if len(text) > 24:
        out = re.sub(r"([;,|])", r"\1\\:", out)
    return out


INLINE = re.compile(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|\[([^\]]+)\]\([^)]*\)")


def inline(text):
    out, at = [], 0
    for m in INLINE.finditer(text):
        out.append(escape(text[at:m.start()]))
        if m.group(1) is not None:
            out.append("\\fB" + code_text(m.group(1)) + "\\fR")
        elif m.group(2) is not None:
            out.append("\\fB" + inline(m.group(2)) + "\\fR")
        elif m.group(3) is not None:
            out.append("\\fI" + inline(m.group(3)) + "\\fR")
        else:
            out.append(inline(m.group(4)))
        at = m.end()
    out.append(escape(text[at:]))
    return "".join(out)


def plain(text):
    """What a cell shows on a terminal: its text without the markup."""
    return re.sub(r"\\\|", "|", INLINE.sub(lambda m: next(g for g in m.groups() if g), text))


def line(text):
    """One line of roff text; a leading . or ' would be read as a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def split_row(row):
    cells = re.split(r"(?<!\\)\|", row.strip().strip("|"))
    return [c.strip().replace("\\|", "|") if False else c.strip() for c in cells]


def table(rows, out):
    head, body = rows[0], rows[2:]
    widths = [max(len(plain(r[i])) if i < len(r) else 0 for r in [head] + body)
              for i in range(len(head))]
    if sum(widths) + 2 * (len(widths) - 1) <= 70:
        # Narrow: aligned columns, as they stand.
        out += [".PP", ".RS 2", ".nf"]
        for r, bold in [(head, True)] + [(r, False) for r in body]:
            cells = []
            for i, c in enumerate(r):
                pad = " " * (widths[i] - len(plain(c))) if i < len(r) - 1 else ""
                cells.append(("\\fB" + escape(plain(c)) + "\\fR" if bold else inline(c)) + pad)
            out.append(line("  ".join(cells).rstrip().replace("\\e|", "|")))
        out += [".fi", ".RE"]
        return
    # Wide: one tagged paragraph per row, the other cells joined by dashes.
    tag = min(max(len(plain(r[0])) for r in [head] + body) + 2, 16)
    out += [".PP", ".PD 0"]
    for r, bold in [(head, True)] + [(r, False) for r in body]:
        out.append(".TP %d" % tag)
        out.append(line("\\fB" + escape(plain(r[0])) + "\\fR" if bold else inline(r[0])))
        rest = [("\\fB" + escape(plain(c)) + "\\fR") if bold else inline(c) for c in r[1:]]
        out.append(line(" \\(em ".join(rest)))
    out += [".PD", ".PP"]


def to_man(text, version):
    lines = text.split("\n")
    out = []
    i = 0
    paragraph = []

    def flush():
        if paragraph:
            # One text line per paragraph: inline markup may span the
            # source's lines.
            out.append(".PP")
            out.append(line(inline(" ".join(paragraph))))
            paragraph.clear()

    while i < len(lines):
        ln = lines[i]
        if ln.startswith("<!--"):
            flush()
            i += 1
            continue
        if ln.startswith("# "):
            flush()
            out.append('.TH TIVRA1 3 "" "tivra1 %s" "Library Functions Manual"' % version)
            # Ragged right: long patterns broken at their separators would
            # otherwise leave lines that cannot be spread evenly.
            out += [".ad l", ".nh"]
            i += 1
            continue
        if ln.startswith("## "):
            flush()
            out.append('.SH "%s"' % escape(ln[3:].upper()))
            i += 1
            continue
        if ln.startswith("### "):
            flush()
            out.append('.SS "%s"' % escape(plain(ln[4:])))
            i += 1
            continue
        if ln.startswith("```"):
            flush()
            i += 1
            out += [".PP", ".RS 4", ".nf"]
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(line(escape(lines[i]).replace("-", "\\-")))
                i += 1
            out += [".fi", ".RE"]
            i += 1
            continue
        if ln.startswith("|"):
            flush()
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(split_row(lines[i]))
                i += 1
            table(rows, out)
            continue
        if ln.startswith("- "):
            flush()
            item = [ln[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            out.append(".IP \\(bu 2")
            out.append(line(inline(" ".join(item))))
            continue
        if not ln.strip():
            flush()
            i += 1
            continue
        paragraph.append(ln.strip())
        i += 1
    flush()
    # The title paragraph between .TH and the first .SH is dropped by man(7)
    # readers: NAME must come first.
    return "\n".join(out) + "\n"


# --- Checks ------------------------------------------------------------------

SECTION = re.compile(r"^### (\w+)\s*$", re.M)


def sections(text):
    """name -> the section's text, up to the next heading of level 1 to 3."""
    found = {}
    marks = list(SECTION.finditer(text))
    for m in marks:
        end = re.compile(r"^#{1,3} ", re.M).search(text, m.end())
        found.setdefault(m.group(1), []).append(text[m.end():end.start() if end else len(text)])
    return found


def normalise(decl):
    decl = re.sub(r"\b(TIVRA_API|TIVRA_CDECL|TIVRA_NOEXCEPT)\b", " ", decl)
    decl = re.sub(r"\s+", " ", decl)
    return re.sub(r"\s*([(),*;])\s*", r"\1", decl).strip()


def header_declarations(include):
    with open(os.path.join(include, "tivra1.h"), encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    decls = {}
    for m in re.finditer(r"TIVRA_API[^;]*?(\w+)\s*\([^;]*\)\s*TIVRA_NOEXCEPT\s*;", text):
        decls[m.group(1)] = normalise(m.group(0))
    return decls


def check(args):
    faults = []
    with open(args.source, encoding="utf-8") as f:
        text = f.read()
    tables = read_tables(args.tables)
    filled = fill(text, tables)
    if filled != text:
        diff = difflib.unified_diff(text.splitlines(), filled.splitlines(), args.source,
                                    "from the library", lineterm="", n=1)
        faults.append("tables differ from the library's (manual.py fill --tables %s %s):\n%s"
                      % (args.tables, args.source, "\n".join(diff)))
    for name in tables:
        if "<!-- begin table %s -->" % name not in text:
            faults.append("the table %s is not in the manual" % name)

    with open(args.deffile, encoding="utf-8") as f:
        exports = re.findall(r"^\s+_(\w+)\s*=", f.read(), re.M)
    found = sections(text)
    decls = header_declarations(args.include)
    examples = []
    for name in exports:
        if name not in found:
            faults.append("the export %s has no section (### %s)" % (name, name))
            continue
        if len(found[name]) > 1:
            faults.append("the export %s has %d sections" % (name, len(found[name])))
        body = found[name][0]
        synopsis = re.search(r"```c\n(.*?)```", body, re.S)
        if not synopsis or normalise(synopsis.group(1)) != decls.get(name):
            faults.append("%s: the synopsis differs from tivra1.h:\n  manual: %s\n  header: %s"
                          % (name, normalise(synopsis.group(1)) if synopsis else "(none)",
                             decls.get(name)))
        blocks = re.findall(r"```c example\n(.*?)```", body, re.S)
        if not blocks:
            faults.append("the export %s has no example" % name)
        examples += [(name, b) for b in blocks]

    # Every example is the body of a function of its own, with a zeroed
    # record `pic` and a name buffer `target` at hand.
    unit = ["#include <stdio.h>", "#include <stdlib.h>", "#include <string.h>",
            "#include <tivra1.h>", ""]
    for n, (name, block) in enumerate(examples):
        unit.append("#line 1 \"example of %s\"" % name)
        unit.append("void example_%d(void);\nvoid example_%d(void) {" % (n, n))
        unit.append("    PicRecord pic = {0};\n    char target[260] = \"out.bmp\";")
        unit.append("    (void)pic; (void)target;")
        unit.append(block + "}")
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "examples.c")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(unit) + "\n")
        compile_ = [args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-Wno-unused-variable",
                    "-Wno-unused-but-set-variable", "-fsyntax-only", "-I", args.include, path]
        done = subprocess.run(compile_, capture_output=True, text=True)
        if done.returncode != 0:
            faults.append("examples do not compile:\n" + done.stdout + done.stderr)

    for fault in faults:
        print("manual: " + fault, file=sys.stderr)
    if not faults:
        print("manual: %d exports, each with a section, a synopsis as in the header and an "
              "example (%d compiled); %d tables as the library prints them"
              % (len(exports), len(examples), len(tables)))
    return 1 if faults else 0


def page(args):
    with open(args.source, encoding="utf-8") as f:
        text = fill(f.read(), read_tables(args.tables))
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(to_man(text, args.version))
    return 0


def fill_in_place(args):
    with open(args.source, encoding="utf-8") as f:
        text = f.read()
    filled = fill(text, read_tables(args.tables))
    if filled != text:
        with open(args.source, "w", encoding="utf-8") as f:
            f.write(filled)
    return 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("page")
    p.add_argument("--tables", required=True)
    p.add_argument("--version", default="")
    p.add_argument("--output", required=True)
    p.add_argument("source")
    c = sub.add_parser("check")
    c.add_argument("--tables", required=True)
    c.add_argument("--def", dest="deffile", required=True)
    c.add_argument("--include", required=True)
    c.add_argument("--cc", default="cc")
    c.add_argument("source")
    f = sub.add_parser("fill")
    f.add_argument("--tables", required=True)
    f.add_argument("source")
    args = parser.parse_args()
    return {"page": page, "check": check, "fill": fill_in_place}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
