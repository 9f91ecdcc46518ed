"""folvex.dask on a distributed LocalCluster of two worker processes, one
thread each: the reports and the writers over a few hundred corpus files give
what the same calls give in this one process. Exits 77 (skipped) when Dask or
the corpus is missing."""

import os
import re
import shutil
import sys
import tempfile
import unittest

import folvex
import folvex.dask as fd

CORPUS = os.environ.get("FOLVEX_CORPUS", "")
COUNT = 300


def corpus_files():
    """COUNT of the corpus's PDF files, spread over all of it."""
    found = fd.expand(CORPUS, recursive=True)
    step = max(1, len(found) // COUNT)
    return found[::step][:COUNT]


def same_output(a, b):
    """Whether two written files are the same write: byte for byte but for
    the trailer's /ID (the scrub draws a fresh one); an encrypted file, whose
    AES IVs are fresh on every write, by its size and Info report."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        x, y = fa.read(), fb.read()
    if folvex.security(a)["encrypted"]:
        return len(x) == len(y) and folvex.read(a) == folvex.read(b)
    mask = re.compile(rb"/ID \[<[0-9A-Fa-f]*><[0-9A-Fa-f]*>\]")
    return mask.sub(b"/ID", x) == mask.sub(b"/ID", y)


def single_process(fn, path):
    """The record folvex.dask gives for path, made here with fn."""
    try:
        return {"file": path, "report": fn(path)}
    except folvex.FolvexError as e:
        return {"file": path, "error": str(e)}


class ClusterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from distributed import Client, LocalCluster

        cls.files = corpus_files()
        cls.cluster = LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                   dashboard_address=None)
        cls.client = Client(cls.cluster)
        cls.tmp = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.tmp)

    def test_the_cluster_has_two_single_threaded_process_workers(self):
        workers = self.client.scheduler_info()["workers"].values()
        self.assertEqual([w["nthreads"] for w in workers], [1, 1])
        pids = self.client.run(os.getpid)
        self.assertEqual(len(set(pids.values()) | {os.getpid()}), 3)

    def test_reports_equal_the_single_process_ones(self):
        self.assertGreaterEqual(len(self.files), 200)
        for report in ("info", "inventory", "fonts"):
            with self.subTest(report):
                fn = folvex.REPORTS[report]
                want = [single_process(fn, f) for f in self.files]
                self.assertEqual(fd.read(self.files, report, partition_size=16).compute(), want)
        errors = [r for r in want if "error" in r]
        self.assertTrue(errors and len(errors) < len(want), "the sample mixes ok and failed files")
        # Both workers loaded the library and did part of the work.
        loaded = self.client.run(lambda: "folvex" in sys.modules and folvex._lib is not None)
        self.assertEqual(list(loaded.values()), [True, True])

    def test_dataframe_equals_the_single_process_reports(self):
        df = fd.to_dataframe(self.files, partition_size=16).compute()
        self.assertEqual(df["file"].tolist(), self.files)
        for row in df.to_dict("records"):
            record = single_process(folvex.read, row["file"])
            if "error" in record:
                self.assertEqual(row["error"], record["error"])
                continue
            self.assertIsNone(row["error"])
            self.assertEqual({k: row[k] for k in record["report"]}, record["report"])

    def test_writers_equal_the_single_process_ones(self):
        for name, writer in (("scrub", folvex.scrub), ("clear", folvex.clear)):
            with self.subTest(name):
                out = os.path.join(self.tmp, name + "-cluster")
                rows = getattr(fd, name)(self.files, out, partition_size=16)
                self.assertEqual([r["file"] for r in rows], self.files)
                here = os.path.join(self.tmp, name + "-here")
                for row, (path, dest) in zip(rows, fd.output_paths(self.files, here)):
                    self.assertEqual(row["out"], os.path.join(out, os.path.relpath(dest, here)))
                    os.makedirs(os.path.dirname(dest), exist_ok=True)
                    try:
                        writer(path, dest)
                        want = (True, None)
                    except folvex.FolvexError as e:
                        want = (False, str(e))
                    self.assertEqual((row["ok"], row["error"]), want, path)
                    if row["ok"]:
                        self.assertTrue(same_output(row["out"], dest), path)
                ok = sum(r["ok"] for r in rows)
                self.assertTrue(0 < ok < len(rows), f"{ok} of {len(rows)} written")


def main():
    """Runs the tests, or exits 77 with the reason when they cannot run."""
    try:
        import dask.bag  # noqa: F401
        import distributed  # noqa: F401
        import pandas  # noqa: F401
    except ImportError as e:
        print(f"skipped: {e}")
        return 77
    if not os.path.isdir(CORPUS):
        print(f"skipped: no corpus at {CORPUS}")
        return 77
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
