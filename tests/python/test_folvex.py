"""The Python bindings against the built library."""

import json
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

    def test_scrub_leaves_no_metadata(self):
        out = os.path.join(self.tmp, "scrub \u00e9.pdf")
        folvex.write_xmp(EXAMPLE, out, {"dc:title": "Scrubbed away"})
        self.assertTrue(folvex.scrub(out, out))
        self.assertEqual(folvex.read(out)["title"], "")
        self.assertEqual(folvex.read(out)["pages"], 2)
        with open(out, "rb") as f:
            data = f.read()
        self.assertNotIn(b"Scrubbed away", data)
        self.assertNotIn(b"An example for folvex", data)
        with self.assertRaises(folvex.FolvexError) as cm:
            folvex.scrub("/nonexistent/in.pdf", out)
        self.assertEqual(str(cm.exception), "cannot open /nonexistent/in.pdf")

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

    def test_every_writer_takes_non_ascii(self):
        out = os.path.join(self.tmp, "\u00fcber \u65e5\u672c.pdf")
        folvex.write(EXAMPLE, out, title="Caf\u00e9 \u2615", author="\u00c6r\u00f8",
                     subject="\u65e5\u672c\u8a9e", keywords="\U0001f600, \u043a\u043b\u044e\u0447")
        info = folvex.read(out)
        self.assertEqual(info["title"], "Caf\u00e9 \u2615")
        self.assertEqual(info["author"], "\u00c6r\u00f8")
        self.assertEqual(info["subject"], "\u65e5\u672c\u8a9e")
        self.assertEqual(info["keywords"], "\U0001f600, \u043a\u043b\u044e\u0447")
        full = os.path.join(self.tmp, "full \u00e9.pdf")
        folvex.write_full(out, full, {"title": "Caf\u00e9 & \u2615", "creator": "\U0001f600",
                                      "creation_date": "2024-01-15"})
        info = folvex.read(full)
        self.assertEqual(info["title"], "Caf\u00e9 & \u2615")
        self.assertEqual(info["creator"], "\U0001f600")
        self.assertEqual(info["creation_date"], "2024-01-15")
        xmp = os.path.join(self.tmp, "xmp \u00e9.pdf")
        folvex.write_xmp(full, xmp, {"dc:title": "Caf\u00e9, \U0001f600",
                                     "dc:creator": "Ann, Bj\u00f8rn", "pdf:Producer": "G\u00f6 & Co"})
        props = folvex.read_xmp(xmp)
        self.assertEqual(props["dc:title"], "Caf\u00e9, \U0001f600")
        self.assertEqual(props["dc:creator"], "Ann,Bj\u00f8rn")  # the items, joined
        self.assertEqual(props["pdf:Producer"], "G\u00f6 & Co")
        cleared = os.path.join(self.tmp, "clear \u00e9.pdf")
        folvex.clear(xmp, cleared)
        self.assertEqual(folvex.read(cleared)["title"], "")
        self.assertEqual(folvex.read_xmp(cleared)["dc:title"], "Caf\u00e9, \U0001f600")
        no_xmp = os.path.join(self.tmp, "clear-xmp \u00e9.pdf")
        folvex.clear_xmp(xmp, no_xmp)
        self.assertEqual(folvex.read_xmp(no_xmp)["dc:title"], "")
        self.assertEqual(folvex.read(no_xmp)["title"], "Caf\u00e9 & \u2615")
        src = os.path.join(self.tmp, "in \u00e9")
        dst = os.path.join(self.tmp, "out \u00e9")
        os.mkdir(src)
        shutil.copy(xmp, os.path.join(src, "\u00e9t\u00e9.pdf"))
        self.assertEqual(folvex.batch_clear(src, dst), 1)
        self.assertEqual(folvex.read(os.path.join(dst, "\u00e9t\u00e9.pdf"))["title"], "")

    def test_library_decodes_json_escapes(self):
        # What json.dumps writes by default: every non-ASCII character as \u.
        out = os.path.join(self.tmp, "escaped.pdf")
        text = json.dumps({"title": "Caf\u00e9 & \U0001f600"}).encode("ascii")
        self.assertTrue(folvex._write("folvex_write_full", EXAMPLE, out, text))
        self.assertEqual(folvex.read(out)["title"], "Caf\u00e9 & \U0001f600")
        # A lone surrogate goes as \u and arrives as U+FFFD.
        folvex.write_xmp(EXAMPLE, out, {"dc:title": "a\ud800b"})
        self.assertEqual(folvex.read_xmp(out)["dc:title"], "a\ufffdb")

    def test_write_synced_sets_both_copies(self):
        packed = os.path.join(self.tmp, "packet.pdf")
        folvex.write_xmp(EXAMPLE, packed, {"dc:title": "Old", "pdf:Producer": "P"})
        out = os.path.join(self.tmp, "synced.pdf")
        folvex.write_synced(packed, out, {"title": "Caf\u00e9 & <b>", "author": "Ann"})
        self.assertEqual(folvex.read(out)["title"], "Caf\u00e9 & <b>")
        props = folvex.read_xmp(out)
        self.assertEqual(props["dc:title"], "Caf\u00e9 & <b>")
        self.assertEqual(props["dc:creator"], "Ann")
        self.assertEqual(props["pdf:Producer"], "P")
        with self.assertRaises(folvex.FolvexError) as cm:
            folvex.write_synced(packed, out, {"title": "a\x01"})
        self.assertEqual(str(cm.exception),
                         "cannot update the XMP packet: the Title value is not XML text")

    def test_refused_xmp_pairs_raise(self):
        out = os.path.join(self.tmp, "refused.pdf")
        for props, error in (({"foo:bar": "x"}, "invalid XMP property name: foo:bar"),
                             ({"dc:title": "a\x01"}, "invalid XMP property value for dc:title")):
            with self.assertRaises(folvex.FolvexError) as cm:
                folvex.write_xmp(EXAMPLE, out, props)
            self.assertEqual(str(cm.exception), error)
        self.assertFalse(os.path.exists(out))

    def test_reports_return_parsed_json(self):
        for fn in (folvex.fonts, folvex.images, folvex.bookmarks, folvex.security,
                   folvex.analyze, folvex.page_labels):
            self.assertIsInstance(fn(EXAMPLE), (dict, list))

    def test_inventory_of_the_example(self):
        inv = folvex.inventory(EXAMPLE)
        self.assertEqual(list(inv), ["revisions", "info", "xmp", "orphans", "piece_info",
                                     "document_id", "annotation_authors", "embedded_files",
                                     "thumbnails", "clean"])
        self.assertEqual(inv["info"]["fields"]["title"], "An example for folvex")
        self.assertGreater(inv["info"]["object"], 0)
        self.assertFalse(inv["clean"])
        with self.assertRaises(folvex.FolvexError):
            folvex.inventory("/nonexistent/file.pdf")


if __name__ == "__main__":
    unittest.main()
