"""The Python bindings: against the source tree, a cmake install or a pip
install, whichever is first on sys.path (FOLVEX_EXPECT_SITE names the
site directory of an installed one)."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import folvex

EXAMPLE = os.environ["FOLVEX_EXAMPLE"]


class BytesPath:
    """A path object whose __fspath__ gives bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


# A catalog value that holds the end of a saved revision as keywords.
SECTION_END_IN_VALUE = (
    b"%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R/Note startxref\n0\n%%EOF\n>>\n"
    b"endobj\n2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
    b"trailer\n<</Root 1 0 R>>\nstartxref\n0\n%%EOF\n")

PATH_KINDS = (("str", str), ("bytes", os.fsencode), ("pathlib", pathlib.Path),
              ("bytes PathLike", BytesPath))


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

    def test_scrub_that_would_leave_a_trace_fails(self):
        # The string, copied as it stands, counts as a second revision in
        # the scrub's new file too. The library fails the scrub and keeps
        # the target.
        src = os.path.join(self.tmp, "section-end.pdf")
        with open(src, "wb") as f:
            f.write(SECTION_END_IN_VALUE)
        out = os.path.join(self.tmp, "existing.pdf")
        with open(out, "wb") as f:
            f.write(b"old bytes")
        for target in (out, src):
            with self.subTest(target):
                with self.assertRaises(folvex.FolvexError) as cm:
                    folvex.scrub(src, target)
                self.assertEqual(str(cm.exception),
                                 "metadata would remain after the scrub (revisions): " + src)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old bytes")
        with open(src, "rb") as f:
            self.assertEqual(f.read(), SECTION_END_IN_VALUE)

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

    def test_update_appends_and_reverts(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "a.pdf")
            shutil.copyfile(EXAMPLE, path)
            with open(path, "rb") as f:
                before = f.read()
            if len(folvex.revisions(path)) != 1:
                self.skipTest("the example is not a single revision")
            self.assertTrue(folvex.update(path, path, {"title": "Updated"}))
            with open(path, "rb") as f:
                after = f.read()
            self.assertEqual(after[:len(before)], before)
            self.assertEqual(folvex.read(path)["title"], "Updated")
            self.assertEqual(len(folvex.revisions(path)), 2)
            back = os.path.join(d, "b.pdf")
            self.assertTrue(folvex.revert(path, back))
            with open(back, "rb") as f:
                self.assertEqual(f.read(), before)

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
                                     "signatures", "thumbnails", "last_modified", "tex_keys",
                                     "annotation_dates", "annotation_names",
                                     "metadata_entries", "nested_too_deep", "clean"])
        self.assertEqual(inv["info"]["fields"]["title"], "An example for folvex")
        self.assertGreater(inv["info"]["object"], 0)
        self.assertFalse(inv["clean"])
        with self.assertRaises(folvex.FolvexError):
            folvex.inventory("/nonexistent/file.pdf")

    def test_check_of_the_example(self):
        self.assertEqual(folvex.check(EXAMPLE), {"claims": None, "findings": [], "conforms": True})
        self.assertIs(folvex.REPORTS["check"], folvex.check)
        with self.assertRaises(folvex.FolvexError) as cm:
            folvex.check("/nonexistent/file.pdf")
        self.assertEqual(str(cm.exception), "cannot open /nonexistent/file.pdf")

    def test_check_fix_writes_a_conforming_file(self):
        out = os.path.join(self.tmp, "fixed.pdf")
        self.assertTrue(folvex.check_fix(EXAMPLE, out, {"title": "Fixed"}))
        self.assertEqual(folvex.read(out)["title"], "Fixed")
        self.assertTrue(folvex.check(out)["conforms"])
        with self.assertRaises(folvex.FolvexError) as cm:
            folvex.check_fix("/nonexistent/file.pdf", out, {"title": "x"})
        self.assertEqual(str(cm.exception), "cannot open /nonexistent/file.pdf")


class PackageTest(unittest.TestCase):
    def test_the_package_and_library_in_use(self):
        site = os.environ.get("FOLVEX_EXPECT_SITE")
        if site:
            self.assertTrue(folvex.__file__.startswith(os.path.join(site, "folvex") + os.sep),
                            folvex.__file__)
        source = os.environ.get("FOLVEX_SOURCE_DIR")
        if site and source:
            python_dir = os.path.realpath(os.path.join(source, "python"))
            self.assertNotIn(python_dir, [os.path.realpath(p or ".") for p in sys.path])
        want = os.environ.get("FOLVEX_EXPECT_LIBRARY") or os.environ.get("FOLVEX_LIBRARY")
        if want:
            self.assertEqual(folvex.library_path(), want)
        if "FOLVEX_VERSION" in os.environ:
            self.assertEqual(folvex.__version__, os.environ["FOLVEX_VERSION"])
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(folvex.__file__),
                                                    "py.typed")))

    def test_library_candidates(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        source = os.path.join(tmp, "clone", "python")
        os.makedirs(os.path.join(source, "folvex"))
        open(os.path.join(source, "pyproject.toml"), "w").close()
        so = "libfolvex.so.1"
        cases = (
            ("site-packages", "/opt/fv/lib/python3.11/site-packages/folvex",
             ["/opt/fv/lib/" + so, "/opt/fv/lib64/" + so, "/opt/fv/lib/x86_64-linux-gnu/" + so]),
            ("Debian dist-packages", "/usr/lib/python3/dist-packages/folvex",
             ["/usr/lib/" + so, "/usr/lib64/" + so, "/usr/lib/x86_64-linux-gnu/" + so]),
            ("source tree", os.path.join(source, "folvex"),
             [os.path.join(tmp, "clone", "build", so)]),
            ("elsewhere", os.path.join(tmp, "folvex"), []),
        )
        for name, package_dir, want in cases:
            with self.subTest(name), mock.patch.object(folvex, "_installed_library",
                                                       return_value=None):
                self.assertEqual(folvex._candidates(package_dir), want)
        with mock.patch.object(folvex, "_installed_library", return_value="/x/" + so):
            self.assertEqual(folvex._candidates(os.path.join(tmp, "folvex")), ["/x/" + so])

    def test_folvex_library_comes_first(self):
        with mock.patch.dict(os.environ, {"FOLVEX_LIBRARY": "/chosen/libfolvex.so.1"}):
            self.assertEqual(folvex._find_library(), "/chosen/libfolvex.so.1")

    def test_a_library_that_cannot_load_says_what_was_tried(self):
        env = dict(os.environ, FOLVEX_LIBRARY="/nonexistent/libfolvex.so.1")
        code = "import folvex\ntry:\n folvex.read('x.pdf')\nexcept OSError as e:\n print(e)"
        out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                             text=True, check=True).stdout
        self.assertTrue(out.startswith("cannot load /nonexistent/libfolvex.so.1 ("), out)
        self.assertTrue(out.endswith("); build the library, install it, or set FOLVEX_LIBRARY"
                                     " to its path\n"), out)


class ArgumentTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def test_paths_of_every_kind(self):
        for name, kind in PATH_KINDS:
            with self.subTest(name):
                out = os.path.join(self.tmp, name.replace(" ", "-") + " \u00e9.pdf")
                self.assertEqual(folvex.read(kind(EXAMPLE))["pages"], 2)
                self.assertTrue(folvex.write(kind(EXAMPLE), kind(out), title="T"))
                self.assertEqual(folvex.read(kind(out))["title"], "T")
                self.assertIn("title", folvex.compare(kind(EXAMPLE), kind(out))["changed"])
                for writer in (folvex.clear, folvex.clear_xmp, folvex.scrub):
                    self.assertTrue(writer(kind(EXAMPLE), kind(out)))
                self.assertTrue(folvex.write_full(kind(EXAMPLE), kind(out), {"author": "A"}))
                self.assertEqual(folvex.inventory(kind(out))["info"]["fields"]["author"], "A")
                src = os.path.join(self.tmp, "in-" + name.replace(" ", "-"))
                os.mkdir(src)
                shutil.copy(EXAMPLE, os.path.join(src, "a.pdf"))
                self.assertEqual(len(folvex.batch_read(kind(src))), 1)
                self.assertEqual(folvex.batch_clear(kind(src), kind(src + "-out")), 1)
                with self.assertRaises(folvex.FolvexError) as cm:
                    folvex.read(kind("/nonexistent/\u00e9.pdf"))
                self.assertEqual(str(cm.exception), "cannot open /nonexistent/\u00e9.pdf")

    def test_fields_as_dict_or_json_text(self):
        writers = (
            ("write_full", folvex.write_full, {"title": "Caf\u00e9 \U0001f600", "author": "A"},
             lambda p: {k: folvex.read(p)[k] for k in ("title", "author")}),
            ("write_synced", folvex.write_synced, {"title": "Caf\u00e9 \U0001f600"},
             lambda p: {"title": folvex.read(p)["title"]}),
            ("write_xmp", folvex.write_xmp, {"dc:title": "Caf\u00e9 \U0001f600"},
             lambda p: {"dc:title": folvex.read_xmp(p)["dc:title"]}),
        )
        for name, writer, fields, read_back in writers:
            forms = (("dict", fields), ("str", json.dumps(fields, ensure_ascii=False)),
                     ("escaped str", json.dumps(fields)),
                     ("bytes", json.dumps(fields).encode("ascii")))
            for form, value in forms:
                with self.subTest(writer=name, form=form):
                    out = os.path.join(self.tmp, f"{name} {form}.pdf")
                    self.assertTrue(writer(EXAMPLE, out, value))
                    self.assertEqual(read_back(out), fields)
            for bad in ('{"title": ', "[1]", "not json"):
                with self.subTest(writer=name, bad=bad):
                    out = os.path.join(self.tmp, "bad.pdf")
                    with self.assertRaises(folvex.FolvexError) as cm:
                        writer(EXAMPLE, out, bad)
                    self.assertRegex(str(cm.exception), r"^invalid (XMP )?JSON")
                    self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
