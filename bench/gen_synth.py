#!/usr/bin/env python3
"""Writes a PDF of N pages, N images (one per page) and N outline items in
chapters of 100, with a classic xref table: the shape bench/bench_reports.cpp
generates, written to a path for the command-line jobs. With --tiny, a
catalog, one page and N small dictionaries instead, with no xref: a table of
N objects from a file of about 24 bytes each, for the table's memory.
    gen_synth.py [--tiny] N OUT.pdf
"""
import sys


def build(n):
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}

    def obj(num, body):
        offsets[num] = len(out)
        out.extend(b"%d 0 obj\n" % num + body + b"\nendobj\n")

    first_page = 3
    first_image = first_page + n
    outlines = first_image + n
    first_item = outlines + 1
    obj(1, b"<</Type/Catalog/Pages 2 0 R/Outlines %d 0 R>>" % outlines)
    kids = b" ".join(b"%d 0 R" % (first_page + i) for i in range(n))
    obj(2, b"<</Type/Pages/Count %d/Kids[%s]>>" % (n, kids))
    for i in range(n):
        obj(first_page + i,
            b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]"
            b"/Resources<</XObject<</Im0 %d 0 R>>>>>>" % (first_image + i))
    pixels = b"x" * 48
    for i in range(n):
        obj(first_image + i,
            b"<</Type/XObject/Subtype/Image/Width 4/Height 4/ColorSpace/DeviceRGB"
            b"/BitsPerComponent 8/Length 48>>\nstream\n" + pixels + b"\nendstream")
    obj(outlines, b"<</Type/Outlines/First %d 0 R>>" % first_item)
    # Item k is a chapter when k % 100 == 0 (its children are the next 99);
    # chapters chain to the next chapter, sections to the next section.
    for k in range(n):
        num = first_item + k
        body = b"<</Title(Item %d)/Dest[%d 0 R/Fit]" % (k, first_page + k)
        chapter = k % 100 == 0
        nxt = k + 100 if chapter else k + 1
        last = nxt >= n if chapter else (k % 100 == 99 or k + 1 >= n)
        if chapter and k + 1 < n:
            body += b"/First %d 0 R" % (num + 1)
        if not last:
            body += b"/Next %d 0 R" % (first_item + nxt)
        obj(num, body + b">>")
    size = max(offsets) + 1
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f\r\n" % size)
    for i in range(1, size):
        out.extend(b"%010d 00000 n\r\n" % offsets.get(i, 0))
    out.extend(b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
    return bytes(out)


def build_tiny(n):
    out = bytearray(b"%PDF-1.7\n")
    out += b"1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
    out += b"2 0 obj\n<</Type/Pages/Count 1/Kids[3 0 R]>>\nendobj\n"
    out += b"3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>\nendobj\n"
    for i in range(4, n + 1):
        out += b"%d 0 obj<<>>endobj\n" % i
    out += b"trailer\n<</Size %d/Root 1 0 R>>\n%%%%EOF\n" % (n + 1)
    return bytes(out)


def main():
    args = sys.argv[1:]
    tiny = args[:1] == ["--tiny"]
    if tiny:
        args = args[1:]
    if len(args) != 2:
        sys.exit("usage: gen_synth.py [--tiny] N OUT.pdf")
    with open(args[1], "wb") as f:
        f.write((build_tiny if tiny else build)(int(args[0])))


if __name__ == "__main__":
    main()
