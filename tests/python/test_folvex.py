"""The Python bindings against the built library."""

import os
import shutil
import tempfile
import unittest

import folvex

EXAMPLE = os.environ["FOLVEX_EXAMPLE"]


class ReadTest(unittest.TestCase):
    def test_read_example(self):
        info = folvex.read(EXAMPLE)
        self.assertEqual(info["title"], "An example for folvex")
        self.assertEqual(info["pages"], 2)
        self.assertEqual(info["pdf_version"], "1.7")

    def test_error_carries_the_library_text(self):
        with self.assertRaises(folvex.FolvexError) as cm:
            folvex.read("/nonexistent/file.pdf")
        self.assertEqual(str(cm.exception), "cannot open /nonexistent/file.pdf")

    def test_pdfdoc_title_comes_as_text(self):
        tmp = tempfile.mkdtemp()
        try:
            path = os.path.join(tmp, "pdfdoc.pdf")
            with open(path, "wb") as f:
                f.write(b"1 0 obj <</Title(Caf\xe9 \x80 \xa0)/Producer(p)>> endobj\n")
            info = folvex.read(path)
            self.assertEqual(info["title"], "Caf\u00e9 \u2022 \u20ac")
            # No byte needed an escape: the text is plain UTF-8.
            info["title"].encode("utf-8")
        finally:
            shutil.rmtree(tmp)


class WriteTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_write_then_read_and_compare(self):
        out = os.path.join(self.tmp, "out.pdf")
        self.assertTrue(folvex.write(EXAMPLE, out, title="Caf\u00e9"))
        self.assertEqual(folvex.read(out)["title"], "Caf\u00e9")
        diff = folvex.compare(EXAMPLE, out)
        self.assertIn("title", diff["changed"])

    def test_xmp_round_trip_and_clear(self):
        out = os.path.join(self.tmp, "xmp.pdf")
        folvex.write_xmp(EXAMPLE, out, {"dc:title": "From Python"})
        self.assertEqual(folvex.read_xmp(out)["dc:title"], "From Python")
        cleared = os.path.join(self.tmp, "cleared.pdf")
        folvex.clear_xmp(out, cleared)
        self.assertEqual(folvex.read_xmp(cleared)["dc:title"], "")

    def test_batch_functions(self):
        src = os.path.join(self.tmp, "in")
        dst = os.path.join(self.tmp, "out")
        os.mkdir(src)
        shutil.copy(EXAMPLE, os.path.join(src, "a.pdf"))
        self.assertEqual(len(folvex.batch_read(src)), 1)
        self.assertEqual(folvex.batch_clear(src, dst), 1)
        self.assertEqual(folvex.read(os.path.join(dst, "a.pdf"))["title"], "")

    def test_reports_return_parsed_json(self):
        for fn in (folvex.fonts, folvex.images, folvex.bookmarks, folvex.security,
                   folvex.analyze, folvex.page_labels):
            self.assertIsInstance(fn(EXAMPLE), (dict, list))


if __name__ == "__main__":
    unittest.main()
