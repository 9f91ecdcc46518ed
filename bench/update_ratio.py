#!/usr/bin/env python3
"""The cost of `folvex set --incremental --in-place` against the file's size:
files of 100 KB, 100 MB and 500 MB (one large stream each, classic xref),
the median of several runs of the whole command, fsync included, and the
ratios to the 100 KB run and to `cp` of the 100 MB file.
    bench/update_ratio.py [FOLVEX] [DIR]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

TOOL = sys.argv[1] if len(sys.argv) > 1 else "build/tools/cli/folvex"
DIR = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="folvex-bench-")


def write_pdf(path, size):
    """A one-page PDF of about size bytes, most of them one stream."""
    out = bytearray(b"%PDF-1.7\n")
    offs = {}

    def obj(num, body):
        offs[num] = len(out)
        out.extend(b"%d 0 obj\n" % num + body + b"\nendobj\n")

    obj(1, b"<</Type/Catalog/Pages 2 0 R>>")
    obj(2, b"<</Type/Pages/Count 1/Kids[3 0 R]>>")
    obj(3, b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>")
    data = (b"0 0 m 612 792 l S\n" * (size // 18 + 1))[:max(size - 600, 18)]
    obj(4, b"<</Length %d>>\nstream\n" % len(data) + data + b"\nendstream")
    obj(5, b"<</Title(Old)/Producer(bench)>>")
    xref = len(out)
    out.extend(b"xref\n0 6\n0000000000 65535 f \n")
    for n in range(1, 6):
        out.extend(b"%010d 00000 n \n" % offs[n])
    out.extend(b"trailer\n<</Size 6/Root 1 0 R/Info 5 0 R/ID[<01><02>]>>\nstartxref\n%d\n%%%%EOF\n"
               % xref)
    with open(path, "wb") as f:
        f.write(out)
        os.fsync(f.fileno())


def median_time(cmd, reps):
    times = []
    for i in range(reps):
        t = time.perf_counter()
        subprocess.run(cmd, check=True)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


results = {}
for label, size in (("100KB", 100_000), ("100MB", 100_000_000), ("500MB", 500_000_000)):
    path = os.path.join(DIR, label + ".pdf")
    write_pdf(path, size)
    results[label] = median_time(
        [TOOL, "set", path, "--incremental", "--in-place", "--title", "T"], 15)
src = os.path.join(DIR, "100MB.pdf")
cp = median_time(["cp", src, os.path.join(DIR, "copy.pdf")], 5)
for label, t in results.items():
    print("%-6s %8.2f ms  x%.2f of 100KB" % (label, t * 1000, t / results["100KB"]))
print("cp 100MB %8.2f ms; update of 100MB = %.3f x cp" % (cp * 1000, results["100MB"] / cp))
for name in os.listdir(DIR):
    os.unlink(os.path.join(DIR, name))
os.rmdir(DIR)
