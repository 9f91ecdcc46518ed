"""folvex.dask without a cluster: the file lists, the output names, and the
records on Dask's synchronous scheduler (skipped where Dask is missing)."""

import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import folvex
import folvex.dask as fd

EXAMPLE = os.environ["FOLVEX_EXAMPLE"]
HAS_DASK = all(importlib.util.find_spec(m) is not None for m in ("dask", "pandas"))


def touch(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").close()


class FilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        for name in ("b.pdf", "A.PDF", ".hidden.pdf", "notes.txt", "sub/c.pdf"):
            touch(os.path.join(self.tmp, name))

    def test_importing_the_module_imports_no_dask(self):
        code = ("import sys, folvex.dask; print(sorted(m for m in sys.modules "
                "if m.split('.')[0] in ('dask', 'distributed', 'pandas')))")
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             check=True).stdout
        self.assertEqual(out, "[]\n")

    def test_expand(self):
        t = self.tmp
        j = os.path.join
        cases = (
            ("folder: its visible PDF files, sorted", t, [j(t, "A.PDF"), j(t, "b.pdf")]),
            ("glob", j(t, "*.pdf"), [j(t, "b.pdf")]),
            ("recursive glob", j(t, "**", "*.pdf"), [j(t, "b.pdf"), j(t, "sub", "c.pdf")]),
            ("one file, missing or not", j(t, "none.pdf"), [j(t, "none.pdf")]),
            ("bytes", os.fsencode(j(t, "sub")), [j(t, "sub", "c.pdf")]),
            ("path object", pathlib.Path(t, "sub"), [j(t, "sub", "c.pdf")]),
            ("iterable, in order", iter([j(t, "sub", "*.pdf"), j(t, "b.pdf"), t]),
             [j(t, "sub", "c.pdf"), j(t, "b.pdf"), j(t, "A.PDF"), j(t, "b.pdf")]),
            ("empty", [], []),
        )
        for name, sources, want in cases:
            with self.subTest(name):
                self.assertEqual(fd.expand(sources), want)
        touch(os.path.join(t, ".git", "d.pdf"))
        touch(os.path.join(t, "sub", "deeper", "e.pdf"))
        self.assertEqual(fd.expand(t, recursive=True), [
            j(t, "A.PDF"), j(t, "b.pdf"), j(t, "sub", "c.pdf"), j(t, "sub", "deeper", "e.pdf")])

    def test_output_paths(self):
        cases = (
            ("one folder keeps the names", ["/in/a.pdf", "/in/b.pdf"], "/out",
             [("/in/a.pdf", "/out/a.pdf"), ("/in/b.pdf", "/out/b.pdf")]),
            ("several folders keep their places", ["/in/x/a.pdf", "/in/y/a.pdf"], "/out",
             [("/in/x/a.pdf", "/out/x/a.pdf"), ("/in/y/a.pdf", "/out/y/a.pdf")]),
            ("relative names, absolute outputs", ["a.pdf"], "out",
             [("a.pdf", os.path.join(os.getcwd(), "out", "a.pdf"))]),
            ("bytes out_dir", ["/in/a.pdf"], b"/out", [("/in/a.pdf", "/out/a.pdf")]),
            ("none", [], "/out", []),
        )
        for name, files, out_dir, want in cases:
            with self.subTest(name):
                self.assertEqual(fd.output_paths(files, out_dir), want)


@unittest.skipUnless(HAS_DASK, "dask and pandas are not installed for this interpreter")
class LocalSchedulerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.missing = os.path.join(self.tmp, "missing.pdf")

    def test_read_gives_one_record_per_file_in_order(self):
        for report, fn in folvex.REPORTS.items():
            with self.subTest(report):
                got = fd.read([EXAMPLE, self.missing, EXAMPLE], report, partition_size=1)
                self.assertEqual(got.npartitions, 3)
                self.assertEqual(got.compute(scheduler="sync"), [
                    {"file": EXAMPLE, "report": fn(EXAMPLE)},
                    {"file": self.missing, "error": "cannot open " + self.missing},
                    {"file": EXAMPLE, "report": fn(EXAMPLE)}])
        with self.assertRaises(ValueError) as cm:
            fd.read(EXAMPLE, "title")
        self.assertTrue(str(cm.exception).startswith("unknown report 'title': expected one of"))

    def test_to_dataframe_has_the_info_fields_as_columns(self):
        df = fd.to_dataframe([EXAMPLE, self.missing]).compute(scheduler="sync")
        self.assertEqual(list(df.columns), ["file", "error"] + list(fd.INFO_COLUMNS))
        self.assertEqual(str(df["pages"].dtype), "Int64")
        rows = df.to_dict("records")
        info = folvex.read(EXAMPLE)
        self.assertEqual({k: rows[0][k] for k in info}, info)
        self.assertIsNone(rows[0]["error"])
        self.assertEqual(rows[1]["error"], "cannot open " + self.missing)
        self.assertIsNone(rows[1]["title"])
        bag = fd.read([EXAMPLE], "info")
        self.assertEqual(fd.to_dataframe(bag).compute(scheduler="sync")["title"].tolist(),
                         [info["title"]])

    def test_writers_give_one_row_per_file(self):
        blocked = os.path.join(self.tmp, "file")
        touch(blocked)
        for name, writer, check in (("scrub", fd.scrub, folvex.inventory),
                                    ("clear", fd.clear, folvex.read)):
            with self.subTest(name):
                out = os.path.join(self.tmp, name)
                rows = writer([EXAMPLE, self.missing], out, scheduler="sync")
                self.assertEqual([(r["file"], r["ok"], r["error"]) for r in rows], [
                    (EXAMPLE, True, None),
                    (self.missing, False, "cannot open " + self.missing)])
                self.assertEqual(rows[0]["out"], os.path.join(
                    out, os.path.relpath(EXAMPLE, os.path.commonpath(
                        [os.path.dirname(EXAMPLE), self.tmp]))))
                self.assertTrue(os.path.isfile(rows[0]["out"]))
                check(rows[0]["out"])
                rows = writer([EXAMPLE], os.path.join(blocked, "out"), scheduler="sync")
                self.assertFalse(rows[0]["ok"])
                self.assertIn("Not a directory", rows[0]["error"])

    def test_scrub_that_would_leave_a_trace_fails_its_row(self):
        src = os.path.join(self.tmp, "section-end.pdf")
        with open(src, "wb") as f:
            # A catalog value that holds the end of a saved revision as
            # keywords.
            f.write(b"%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R"
                    b"/Note startxref\n0\n%%EOF\n>>\nendobj\n"
                    b"2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
                    b"trailer\n<</Root 1 0 R>>\nstartxref\n0\n%%EOF\n")
        out = os.path.join(self.tmp, "scrubbed")
        rows = fd.scrub([src], out, scheduler="sync")
        self.assertEqual([(r["ok"], r["error"]) for r in rows], [
            (False, "metadata would remain after the scrub (revisions): " + src)])
        self.assertFalse(os.path.exists(rows[0]["out"]))


if __name__ == "__main__":
    unittest.main()
