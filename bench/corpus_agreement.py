#!/usr/bin/env python3
"""Measures how far folvex agrees with qpdf and pdfinfo over a PDF corpus.

    corpus_agreement.py [--jobs N] [--json OUT.json] FOLVEX_CLI [CORPUS_DIR]

FOLVEX_CLI is the folvex command-line tool (build/tools/cli/folvex); CORPUS_DIR
(default: the shared corpus next to the repository) is searched recursively
for *.pdf. Prints three figures, each with the files behind it:

(a) files where folvex reports 0 pages or fails while `qpdf --show-npages`
    counts pages;
(b) Info fields that differ from pdfinfo's, over the files pdfinfo reads with
    nothing at all on stderr: title, author, subject, keywords, creator and
    producer as texts after pdfinfo's decoding, the two dates by their date
    part (`pdfinfo -isodates`);
(c) outline items whose page folvex reports as 0 while `qpdf --json`
    resolves a page, items matched in document order.

Figure (b) is also shown, apart and not counted, over the files pdfinfo
reads with warnings. --json writes every measurement for later comparison.

Files folvex refuses as encrypted are left out of all three. Needs qpdf and
pdfinfo on PATH; uses only the standard library.
"""
import argparse
import difflib
import json
import multiprocessing
import os
import re
import subprocess
import sys

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")
TIMEOUT = 120

TEXT_FIELDS = [
    ("title", "Title"),
    ("author", "Author"),
    ("subject", "Subject"),
    ("keywords", "Keywords"),
    ("creator", "Creator"),
    ("producer", "Producer"),
]
DATE_FIELDS = [("creation_date", "CreationDate"), ("mod_date", "ModDate")]
FIELDS = [f for f, _ in TEXT_FIELDS + DATE_FIELDS]

# pdfinfo writes each label padded to 17 columns; every line that starts with
# one of these begins a new field, any other line continues the value above
# (a value with a line break in it).
PDFINFO_LABELS = [
    "Title", "Subject", "Keywords", "Author", "Creator", "Producer", "CreationDate",
    "ModDate", "Custom Metadata", "Metadata Stream", "Tagged", "UserProperties",
    "Suspects", "Form", "JavaScript", "Pages", "Encrypted", "Page size", "Page rot",
    "File size", "Optimized", "PDF version",
]
PDFINFO_VALUE_COLUMN = 17
ISO_DATE = re.compile(r"^(\d{4}-\d{2}-\d{2})T")


def run(cmd):
    """Runs cmd; returns (exit code, stdout text, stderr text). Output is
    decoded as UTF-8 with undecodable bytes kept as surrogate escapes; a
    timeout gives exit code -1."""
    env = dict(os.environ, TZ="UTC")
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return -1, "", "timeout"
    return (p.returncode, p.stdout.decode("utf-8", "surrogateescape"),
            p.stderr.decode("utf-8", "surrogateescape"))


def folvex_json(cli, command, path):
    """Returns (parsed JSON or None, error text) of `folvex COMMAND path`."""
    rc, out, err = run([cli, command, path])
    if rc != 0:
        return None, err.strip() or "exit status %d" % rc
    try:
        return json.loads(out), ""
    except ValueError as e:
        return None, "unreadable JSON: %s" % e


def qpdf_pages(path):
    """Returns (page count or None, True when qpdf gave no warning)."""
    rc, out, _ = run(["qpdf", "--show-npages", path])
    if rc not in (0, 3):
        return None, False
    try:
        return int(out.strip()), rc == 0
    except ValueError:
        return None, False


def parse_pdfinfo(text):
    """Returns {label: value} of pdfinfo's output."""
    fields = {}
    last = None
    for line in text.split("\n"):
        label = line.split(":", 1)[0]
        if label in PDFINFO_LABELS and len(line) >= len(label) + 1:
            last = label
            fields[label] = line[PDFINFO_VALUE_COLUMN:]
        elif last is not None:
            fields[last] += "\n" + line
    if last is not None:
        fields[last] = fields[last].rstrip("\n")
    return fields


def pdfinfo_fields(path):
    """Returns {field: value} of the eight fields as pdfinfo shows them, a
    date field as ("date", YYYY-MM-DD) or ("raw", text) when pdfinfo could
    not read it as a date, and True when pdfinfo wrote nothing to stderr;
    (None, False) when pdfinfo failed."""
    rc, out, err = run(["pdfinfo", "-isodates", "-enc", "UTF-8", path])
    if rc != 0:
        return None, False
    shown = parse_pdfinfo(out)
    fields = {}
    for field, label in TEXT_FIELDS:
        fields[field] = shown.get(label, "")
    for field, label in DATE_FIELDS:
        value = shown.get(label, "")
        m = ISO_DATE.match(value)
        if m:
            fields[field] = ("date", m.group(1))
        elif value == "":
            fields[field] = ("date", "")
        else:
            fields[field] = ("raw", value)
    return fields, err == ""


def flatten_folvex(items, out, depth=0):
    """Appends (title, page) of the items and their children in document order."""
    for item in items:
        out.append((item.get("title", ""), item.get("page", 0)))
        if depth < 1000:
            flatten_folvex(item.get("children", []), out, depth + 1)
    return out


def flatten_qpdf(items, out, depth=0):
    """Appends (title, page or None) of qpdf's outline items in document order."""
    for item in items:
        out.append((item.get("title", ""), item.get("destpageposfrom1")))
        if depth < 1000:
            flatten_qpdf(item.get("kids", []), out, depth + 1)
    return out


def paired_items(ours, theirs):
    """Yields (index, folvex item, qpdf item) of the items that correspond:
    position by position when both lists are as long, else the items of the
    longest common runs of titles (one of the trees lost or repeated items)."""
    if len(ours) == len(theirs):
        yield from ((i, a, b) for i, (a, b) in enumerate(zip(ours, theirs)))
        return
    match = difflib.SequenceMatcher(None, [t for t, _ in ours], [t for t, _ in theirs],
                                    autojunk=False)
    for a, b, n in match.get_matching_blocks():
        for k in range(n):
            yield a + k, ours[a + k], theirs[b + k]


def qpdf_outlines(path):
    """Returns qpdf's outline items flattened, or None when qpdf failed."""
    rc, out, _ = run(["qpdf", "--json", "--json-key=outlines", path])
    if rc not in (0, 3):
        return None
    try:
        return flatten_qpdf(json.loads(out).get("outlines", []), [])
    except ValueError:
        return None


def outline_result(cli, path):
    """Returns the outline comparison of one file: counts and the items with
    folvex page 0 where qpdf resolves a page, or None when either failed."""
    theirs = qpdf_outlines(path)
    bookmarks, _ = folvex_json(cli, "bookmarks", path)
    if theirs is None or bookmarks is None:
        return None
    ours = flatten_folvex(bookmarks, [])
    lost = []
    differ = []
    for i, (title, page), (_, qpage) in paired_items(ours, theirs):
        if qpage is None:
            continue
        if page == 0:
            lost.append((i, title, qpage))
        elif page != qpage:
            differ.append((i, title, page, qpage))
    return {"folvex_items": len(ours), "qpdf_items": len(theirs),
            "qpdf_resolved": sum(1 for _, p in theirs if p is not None),
            "page0": lost, "differ": differ}


def examine(args):
    """Returns every measurement of one file as a dict."""
    cli, path, name = args
    r = {"file": name}
    info, err = folvex_json(cli, "info", path)
    r["encrypted"] = info is None and "encrypted" in err
    r["folvex_error"] = err
    r["folvex_info"] = info
    r["qpdf_pages"], r["qpdf_clean"] = qpdf_pages(path)
    if r["encrypted"]:
        return r
    r["pdfinfo"], r["pdfinfo_clean"] = pdfinfo_fields(path)
    r["outlines"] = outline_result(cli, path)
    return r


def corpus_files(root):
    """Returns (path, name relative to root) of every *.pdf below root, sorted."""
    found = []
    for d, _, files in os.walk(root):
        for f in files:
            if f.lower().endswith(".pdf"):
                p = os.path.join(d, f)
                found.append((p, os.path.relpath(p, root)))
    return sorted(found, key=lambda x: x[1])


def show(value):
    """A value as a quoted one-line text, odd bytes escaped."""
    return json.dumps(value, ensure_ascii=True)


def report_pages(results):
    """Prints figure (a) and the page counts that differ otherwise."""
    zero = []
    differ = []
    for r in results:
        q = r["qpdf_pages"]
        if r["encrypted"] or q is None or q <= 0:
            continue
        info = r["folvex_info"]
        pages = info.get("pages", 0) if info else 0
        note = "" if r["qpdf_clean"] else " (qpdf warns)"
        if info is None:
            zero.append("%s: folvex fails (%s), qpdf %d%s" % (r["file"], r["folvex_error"], q, note))
        elif pages == 0:
            zero.append("%s: folvex 0, qpdf %d%s" % (r["file"], q, note))
        elif pages != q:
            differ.append("%s: folvex %d, qpdf %d%s" % (r["file"], pages, q, note))
    print("(a) files with 0 pages (or a failed read) where qpdf --show-npages counts pages: %d"
          % len(zero))
    for line in zero:
        print("    " + line)
    print("    other page counts that differ from qpdf's: %d" % len(differ))
    for line in differ:
        print("    " + line)
    print()


def field_differences(r):
    """Returns [(field, folvex value, pdfinfo value)] and the date fields
    pdfinfo shows in a form without a date part, for one file."""
    diffs = []
    raw = []
    ours = r["folvex_info"]
    theirs = r["pdfinfo"]
    for field in FIELDS:
        mine = ours.get(field, "")
        other = theirs[field]
        if isinstance(other, tuple):
            kind, other = other
            if kind == "raw":
                raw.append((field, mine, other))
                continue
        if mine != other:
            diffs.append((field, mine, other))
    return diffs, raw


def report_fields(results, clean):
    """Prints figure (b) over the files pdfinfo reads cleanly, or with clean
    False the same comparison over the files it reads with warnings."""
    compared = 0
    by_field = {f: 0 for f in FIELDS}
    lines = []
    raw_lines = []
    unread = 0
    for r in results:
        if r["encrypted"] or r.get("pdfinfo") is None or r["pdfinfo_clean"] != clean:
            continue
        if r["folvex_info"] is None:
            unread += 1
            lines.append("%s: folvex fails (%s)" % (r["file"], r["folvex_error"]))
            continue
        compared += 1
        diffs, raw = field_differences(r)
        for field, mine, other in diffs:
            by_field[field] += 1
            lines.append("%s: %s folvex %s pdfinfo %s" % (r["file"], field, show(mine), show(other)))
        for field, mine, other in raw:
            raw_lines.append("%s: %s folvex %s pdfinfo %s" % (r["file"], field, show(mine),
                                                             show(other)))
    total = sum(by_field.values())
    if clean:
        print("(b) Info fields that differ from pdfinfo's: %d over %d files pdfinfo reads cleanly"
              % (total, compared))
    else:
        print("(b, not counted) the same over %d files pdfinfo reads with warnings on stderr: %d"
              % (compared, total))
    print("    " + ", ".join("%s %d" % (f, n) for f, n in by_field.items()))
    if unread:
        print("    files pdfinfo reads that folvex fails on: %d" % unread)
    for line in lines:
        print("    " + line)
    print("    dates pdfinfo shows without a readable date part (not compared): %d"
          % len(raw_lines))
    for line in raw_lines:
        print("    " + line)
    print()


def report_outlines(results):
    """Prints figure (c)."""
    lost = []
    differ = []
    counts = []
    files = items = resolved = 0
    for r in results:
        o = r.get("outlines")
        if r["encrypted"] or o is None or o["qpdf_items"] == 0:
            continue
        files += 1
        items += o["qpdf_items"]
        resolved += o["qpdf_resolved"]
        for i, title, qpage in o["page0"]:
            lost.append("%s: item %d %s: folvex 0, qpdf %d" % (r["file"], i, show(title), qpage))
        for i, title, page, qpage in o["differ"]:
            differ.append("%s: item %d %s: folvex %d, qpdf %d"
                          % (r["file"], i, show(title), page, qpage))
        if o["folvex_items"] != o["qpdf_items"]:
            counts.append("%s: folvex %d items, qpdf %d"
                          % (r["file"], o["folvex_items"], o["qpdf_items"]))
    print("(c) outline items with page 0 where qpdf --json resolves a page: %d "
          "(%d files with outlines, %d items, %d resolved by qpdf)"
          % (len(lost), files, items, resolved))
    for line in lost:
        print("    " + line)
    print("    items on another page than qpdf's: %d" % len(differ))
    for line in differ:
        print("    " + line)
    print("    files whose number of items differs from qpdf's: %d" % len(counts))
    for line in counts:
        print("    " + line)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("folvex", metavar="FOLVEX_CLI", help="path of the folvex command-line tool")
    ap.add_argument("corpus", metavar="CORPUS_DIR", nargs="?", default=CORPUS,
                    help="directory searched for *.pdf (default: %(default)s)")
    ap.add_argument("--jobs", metavar="N", type=int, default=os.cpu_count() or 1,
                    help="files examined at once (default: the number of CPUs)")
    ap.add_argument("--json", metavar="OUT.json", help="also write every measurement to this file")
    a = ap.parse_args()
    cli = os.path.abspath(a.folvex)
    files = corpus_files(a.corpus)
    if not files:
        sys.exit("no *.pdf below %s" % a.corpus)
    with multiprocessing.Pool(a.jobs) as pool:
        results = pool.map(examine, [(cli, p, n) for p, n in files], chunksize=4)
    encrypted = sum(1 for r in results if r["encrypted"])
    clean = sum(1 for r in results if r.get("pdfinfo_clean"))
    print("corpus %s: %d files, %d refused as encrypted, %d read by pdfinfo without a warning"
          % (os.path.abspath(a.corpus), len(files), encrypted, clean))
    print()
    report_pages(results)
    report_fields(results, True)
    report_fields(results, False)
    report_outlines(results)
    if a.json:
        with open(a.json, "w", encoding="utf-8", errors="surrogateescape") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
