#!/usr/bin/env python3
"""Runs the jobs of the side-by-side benchmark: folvex against the read+memchr
floor and the peers (pdfinfo, qpdf, mutool, exiftool), every figure a median
of several runs, every comparison a median of ratios taken pair by pair in
the same round. Writes a Markdown report to OUT/results.md and prints it.
    peers.py --cli build-bench/tools/cli/folvex --jobs build-bench/bench/bench_jobs
             --inflate build-bench/bench/bench_inflate --inputs /tmp/folvex-bench
             [--reps 5] [--quick]
Inputs come from bench/make_peer_inputs.sh. A missing peer is skipped with
a note in the report.
"""
import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")
notes = []
failed = set()  # commands that exited non-zero at least once
lines = []


def out(text=""):
    lines.append(text)
    print(text, flush=True)


def run_one(cmd):
    """Runs cmd with output discarded; returns (seconds, peak RSS bytes, exit code)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, ru.ru_maxrss * 1024, p.returncode


def run_many(cmds):
    """Runs the commands one after another; returns (total seconds, max peak RSS)."""
    total = 0.0
    peak = 0
    for c in cmds:
        t, rss, rc = run_one(c)
        if rc != 0 and c[0] != "exiftool":
            failed.add(c[0] + " " + (c[1] if len(c) > 1 else ""))
        total += t
        peak = max(peak, rss)
    return total, peak


def paired(entries, reps, before=None):
    """entries: list of (name, [cmd, ...]); the first is folvex. Each round
    runs every entry once, in order. Returns {name: (median s, peak RSS,
    median of folvex/name ratios)}."""
    times = {n: [] for n, _ in entries}
    peaks = {n: 0 for n, _ in entries}
    ratios = {n: [] for n, _ in entries}
    for _ in range(reps):
        got = {}
        for name, cmds in entries:
            if before:
                before(name)
            t, rss = run_many(cmds)
            got[name] = t
            times[name].append(t)
            peaks[name] = max(peaks[name], rss)
        base = got[entries[0][0]]
        for name in got:
            ratios[name].append(base / got[name] if got[name] > 0 else float("nan"))
    return {n: (statistics.median(times[n]), peaks[n], statistics.median(ratios[n])) for n in times}


def fmt_s(s):
    return "%.3f s" % s if s >= 0.1 else "%.2f ms" % (s * 1000)


def fmt_mb(b):
    return "%.1f MB" % (b / 1e6)


def table(res, first_label="folvex / this"):
    out("| command | median | peak RSS | %s |" % first_label)
    out("|---|---|---|---|")
    for name, (t, rss, r) in res.items():
        out("| %s | %s | %s | %.3f |" % (name, fmt_s(t), fmt_mb(rss), r))
    out()


def have(tool):
    if shutil.which(tool):
        return True
    notes.append("%s not found: its rows are skipped" % tool)
    return False


def jobs_json(cmd):
    """Runs bench_jobs and returns its JSON line."""
    return json.loads(subprocess.run(cmd, capture_output=True, text=True, check=True).stdout)


def corpus_files():
    files = []
    for root, _, names in os.walk(CORPUS):
        files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    return sorted(files)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--jobs", required=True)
    ap.add_argument("--inflate")
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--skip-corpus", action="store_true", help="skip the two corpus-wide jobs")
    a = ap.parse_args()
    cli, jobs, inp, reps = os.path.abspath(a.cli), os.path.abspath(a.jobs), a.inputs, a.reps
    scratch = os.path.join(inp, "scratch")
    os.makedirs(scratch, exist_ok=True)
    peers = {t: have(t) for t in ("pdfinfo", "qpdf", "mutool", "exiftool")}
    notes.append("pikepdf is not installed here (no PyPI access): its rows are skipped")

    files = corpus_files()
    listfile = os.path.join(scratch, "corpus.txt")
    with open(listfile, "w") as f:
        f.write("".join(p + "\n" for p in files))
    load0 = os.getloadavg()
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for ln in f:
            if ln.startswith("model name"):
                cpu = ln.split(":", 1)[1].strip()
                break
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    out("## Results of %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
    out()
    out("Machine: %s, %d CPUs, %.0f GiB RAM, %s %s; load average at start %.1f / %.1f / %.1f."
        % (cpu, os.cpu_count(), mem / 2**30, platform.system(), platform.release(), *load0))
    vers = []
    for c in (["qpdf", "--version"], ["mutool", "-v"], ["exiftool", "-ver"], ["pdfinfo", "-v"]):
        if shutil.which(c[0]):
            r = subprocess.run(c, capture_output=True, text=True)
            first = (r.stdout + r.stderr).strip().splitlines()
            vers.append(c[0] + ": " + (first[0] if first else "?"))
    out("Peers: " + "; ".join(vers) + ".")
    out("Rounds per figure: %d (fewer where marked). Files are in the page cache (one "
        "warm-up round first)." % reps)
    out()

    # Job 1: every corpus file in one process.
    if not a.skip_corpus:
        corpus_jobs(jobs, cli, listfile, files, scratch, reps, peers)
    large_jobs(jobs, cli, inp, scratch, reps, peers, a.inflate)
    with open(os.path.join(inp, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


def corpus_jobs(jobs, cli, listfile, files, scratch, reps, peers):
    """The two corpus-wide jobs: one process for every file, a process per file."""
    out("### Info + page count of every corpus file (%d files), one process" % len(files))
    out()
    inproc = {"read": [], "floor": []}
    for _ in range(3):
        for mode in ("read", "floor"):
            inproc[mode].append(jobs_json([jobs, mode, "-r", str(reps), "@" + listfile]))
    rd = statistics.median(j["median_s"] for j in inproc["read"])
    fl = statistics.median(j["median_s"] for j in inproc["floor"])
    ratio = statistics.median(r["median_s"] / f["median_s"]
                              for r, f in zip(inproc["read"], inproc["floor"]))
    out("In-process loop (bench_jobs, median of %d passes, 3 alternations): folvex_read %s "
        "(%d of %d files read), floor %s; folvex / floor = **%.2f** (goal <= 3)."
        % (reps, fmt_s(rd), inproc["read"][0]["ok"], len(files), fmt_s(fl), ratio))
    out()
    js = os.path.join(scratch, "info.js")
    with open(js, "w") as f:
        f.write("var n = 0;\nfor (var i = 0; i < scriptArgs.length; i++) {\n"
                "  try { var d = new PDFDocument(scriptArgs[i]); d.countPages();\n"
                "        d.getMetaData('info:Title'); n++; } catch (e) {}\n}\nprint(n);\n")
    entries = [("folvex: bench_jobs read (folvex_read loop)", [[jobs, "read", "@" + listfile]]),
               ("floor: bench_jobs floor", [[jobs, "floor", "@" + listfile]])]
    if peers["mutool"]:
        entries.append(("mutool run info.js (PDFDocument, countPages, getMetaData)",
                        [["mutool", "run", js] + files]))
    run_many(c for _, cs in entries for c in cs)
    out("Whole process, timed from outside:")
    out()
    table(paired(entries, reps))

    # Job 2: one process per file, on every fourth corpus file.
    sub = files[::4]
    out("### The same, one process per file (every 4th corpus file: %d files)" % len(sub))
    out()
    entries = [("folvex info FILE", [[cli, "info", p] for p in sub]),
               ("floor: bench_jobs floor FILE", [[jobs, "floor", p] for p in sub])]
    if peers["mutool"]:
        entries.append(("mutool info FILE", [["mutool", "info", p] for p in sub]))
    if peers["qpdf"]:
        entries.append(("qpdf --show-npages FILE", [["qpdf", "--show-npages", p] for p in sub]))
    if peers["pdfinfo"]:
        entries.append(("pdfinfo FILE", [["pdfinfo", p] for p in sub]))
    if peers["exiftool"]:
        entries.append(("exiftool FILE", [["exiftool", p] for p in sub]))
    table(paired(entries, max(3, reps // 2)))



def large_jobs(jobs, cli, inp, scratch, reps, peers, inflate):
    """The jobs on the generated files, strip, Flate decoding."""
    # Job 3: the large files.
    for name, r in (("merged-100mb.pdf", reps), ("merged-500mb.pdf", max(3, reps // 2))):
        path = os.path.join(inp, name)
        size = os.path.getsize(path)
        j = jobs_json([jobs, "floor", "-r", str(r), path])
        out("### Info + page count of %s (%s)" % (name, fmt_mb(size)))
        out()
        out("In-process floor (read + memchr, median of %d): %s." % (r, fmt_s(j["median_s"])))
        out()
        entries = [("folvex info", [[cli, "info", path]]),
                   ("floor: bench_jobs floor", [[jobs, "floor", path]])]
        if peers["pdfinfo"]:
            entries.append(("pdfinfo", [["pdfinfo", path]]))
        if peers["qpdf"]:
            entries.append(("qpdf --show-npages", [["qpdf", "--show-npages", path]]))
        if peers["mutool"]:
            entries.append(("mutool info FILE 1 (details of page 1 only)", [["mutool", "info", path, "1"]]))
        if peers["exiftool"]:
            entries.append(("exiftool", [["exiftool", path]]))
        run_many(c for _, cs in entries for c in cs)
        table(paired(entries, r))

    # Job 4: every read-only export, for the scaling.
    subs = ["info", "xmp", "fonts", "images", "bookmarks", "security", "analyze", "labels"]
    inputs = ["unit.pdf", "merged-100mb.pdf", "merged-500mb.pdf", "merged-100mb-os.pdf",
              "synth-10000.pdf", "synth-20000.pdf", "synth-40000.pdf"]
    out("### Every read-only export (median of 3; seconds, peak RSS in MB)")
    out()
    out("| file | size | floor | " + " | ".join(subs) + " |")
    out("|---|---|---|" + "---|" * len(subs))
    scale = {}
    for name in inputs:
        path = os.path.join(inp, name)
        size = os.path.getsize(path)
        row = []
        fl = statistics.median(run_one([jobs, "floor", path])[0] for _ in range(3))
        for s in subs:
            runs = [run_one([cli, s, path]) for _ in range(3)]
            t = statistics.median(x[0] for x in runs)
            rss = max(x[1] for x in runs)
            scale[(name, s)] = t
            row.append("%.3f / %.0f" % (t, rss / 1e6))
        scale[(name, "floor")] = fl
        out("| %s | %s | %.3f | %s |" % (name, fmt_mb(size), fl, " | ".join(row)))
    out()
    out("Growth (time of the larger / time of the smaller; linear means at most the input ratio):")
    out()
    out("| pair | input ratio | floor | " + " | ".join(subs) + " |")
    out("|---|---|---|" + "---|" * len(subs))
    for small, big in (("unit.pdf", "merged-100mb.pdf"), ("merged-100mb.pdf", "merged-500mb.pdf"),
                       ("synth-10000.pdf", "synth-20000.pdf"), ("synth-20000.pdf", "synth-40000.pdf")):
        k = os.path.getsize(os.path.join(inp, big)) / os.path.getsize(os.path.join(inp, small))
        cells = ["%.2f" % (scale[(big, s)] / scale[(small, s)]) for s in ["floor"] + subs]
        out("| %s -> %s | %.2f | %s |" % (small, big, k, " | ".join(cells)))
    out()

    # Job 5: set a Title on the 100 MB file.
    path = os.path.join(inp, "merged-100mb.pdf")
    dst = os.path.join(scratch, "set-out.pdf")
    out("### Set a Title on merged-100mb.pdf")
    out()
    entries = [("folvex set --title", [[cli, "set", path, "-o", dst, "--title", "Bench title"]]),
               ("cp", [["cp", path, dst]])]
    if peers["qpdf"]:
        trailer = subprocess.run(["qpdf", "--show-object=trailer", path], capture_output=True,
                                 text=True).stdout.split()
        size_n = int(trailer[trailer.index("/Size") + 1])
        root = " ".join(trailer[trailer.index("/Root") + 1:][:3])
        upd = {"qpdf": [{"jsonversion": 2, "pushedinheritedpageresources": False,
                         "calledgetallpages": False, "maxobjectid": size_n - 1}, {}]}
        if "/Info" in trailer:
            info = " ".join(trailer[trailer.index("/Info") + 1:][:3])
            upd["qpdf"][1]["obj:" + info] = {"value": {"/Title": "u:Bench title"}}
        else:
            info = "%d 0 R" % size_n
            upd["qpdf"][1]["obj:" + info] = {"value": {"/Title": "u:Bench title"}}
            upd["qpdf"][1]["trailer"] = {"value": {"/Root": root, "/Size": size_n + 1,
                                                   "/Info": info}}
        uj = os.path.join(scratch, "update.json")
        with open(uj, "w") as f:
            json.dump(upd, f)
        entries.append(("qpdf --update-from-json", [["qpdf", path, "--update-from-json=" + uj, dst]]))
    if peers["exiftool"]:
        entries.append(("exiftool -Title= -o", [["exiftool", "-Title=Bench title", "-o", dst, path]]))
    if peers["mutool"]:
        notes.append("mutool set: skipped, mutool 1.21 setMetaData fails with \"not a dict (null)\" "
                     "on a file without an Info dictionary, as the merged files are")
    def rm_dst(_):
        if os.path.exists(dst):
            os.remove(dst)
    table(paired(entries, max(3, reps // 2), before=rm_dst))
    rm_dst(None)

    # Job 6: strip the corpus directory.
    src = os.path.join(inp, "strip-in")
    n = len([x for x in os.listdir(src) if x.lower().endswith(".pdf")])
    dst_dir = os.path.join(scratch, "strip-out")
    out("### Strip the metadata of the corpus directory (%d files flattened into one directory)" % n)
    out()
    entries = [("folvex strip IN OUT", [[cli, "strip", src, dst_dir]])]
    if peers["exiftool"]:
        entries.append(("exiftool -all:all= -o OUT/ IN (one process)",
                        [["exiftool", "-q", "-q", "-all:all=", "-o", dst_dir + "/", src]]))

    def clean_dir(_):
        shutil.rmtree(dst_dir, ignore_errors=True)
        os.makedirs(dst_dir)
    table(paired(entries, 3, before=clean_dir))
    shutil.rmtree(dst_dir, ignore_errors=True)

    # Job 7: Flate decoding.
    if inflate:
        out("### Flate decoding (bench_inflate, median of 5)")
        out()
        r = subprocess.run([inflate, "--benchmark_format=json", "--benchmark_repetitions=5",
                            "--benchmark_report_aggregates_only=true"], capture_output=True,
                           text=True)
        bps = {}
        for b in json.loads(r.stdout)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                bps[b["run_name"]] = b.get("bytes_per_second", 0)
        out("| streams | folvex MB/s | zlib MB/s | folvex / zlib throughput |")
        out("|---|---|---|---|")
        for k in ("corpus", "joined", "text"):
            fv, zl = bps.get("bm_folvex_" + k, 0), bps.get("bm_zlib_" + k, 0)
            if zl:
                out("| %s | %.0f | %.0f | %.2f |" % (k, fv / 1e6, zl / 1e6, fv / zl))
        out()

    out("Load average at end: %.1f / %.1f / %.1f." % os.getloadavg())
    out()
    if failed:
        notes.append("exited non-zero at least once (unreadable corpus files count): " +
                     ", ".join(sorted(failed)))
    if notes:
        out("Notes: " + "; ".join(notes) + ".")
        out()


if __name__ == "__main__":
    sys.exit(main())
