"""The full XMP report: its shape, and its agreement with exiftool over the
corpus (every property exiftool lists is there with the same value)."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import folvex

EXAMPLE = os.environ["FOLVEX_EXAMPLE"]
CORPUS = os.environ.get("FOLVEX_CORPUS", "")

# exiftool names a namespace's group after its usual prefix, whatever the
# packet binds it to.
GROUPS = {
    "http://purl.org/dc/elements/1.1/": "dc",
    "http://ns.adobe.com/xap/1.0/": "xmp",
    "http://ns.adobe.com/xap/1.0/mm/": "xmpMM",
    "http://ns.adobe.com/xap/1.0/rights/": "xmpRights",
    "http://ns.adobe.com/pdf/1.3/": "pdf",
    "http://ns.adobe.com/pdfx/1.3/": "pdfx",
    "http://www.aiim.org/pdfa/ns/id/": "pdfaid",
}

# The properties exiftool lists that the report gives otherwise, and why.
EXPLAINED = {
    ("samples/020-xmp/output_with_metadata_pymupdf.pdf", "xmp-pdfx:tag23f0"):
        "the local name holds U+2182, which exiftool replaces in its tag name",
}

DATE = re.compile(r"^(\d{4}):(\d\d):(\d\d)(?: (\d\d:\d\d(?::\d\d(?:\.\d+)?)?))?(.*)$")


def norm(v):
    """exiftool's value as the report writes it: numbers as text, dates in
    the XMP form."""
    if isinstance(v, dict):
        return {k.lower(): norm(x) for k, x in v.items()}
    if isinstance(v, list):
        return [norm(x) for x in v]
    v = str(v)
    m = DATE.match(v)
    if m:
        v = "-".join(m.group(1, 2, 3)) + ("T" + m.group(4) if m.group(4) else "") + m.group(5)
    return v


def value(node):
    """A node's value the way exiftool gives it."""
    kind = node["kind"]
    if kind in ("text", "uri"):
        return node["value"]
    kids = node["children"]
    if kind in ("bag", "seq"):
        return [value(c) for c in kids]
    if kind == "alt":
        pick = [c for c in kids if c["lang"].lower() == "x-default"] or kids[:1]
        return value(pick[0]) if pick else ""
    return {c["name"].lower(): value(c) for c in kids}


def report_properties(packet):
    """The packet's properties by exiftool's lower-case key."""
    out = {"xmp-x:xmptoolkit": packet["toolkit"], "xmp-rdf:about": packet["about"]}
    for p in packet["properties"]:
        key = ("xmp-" + GROUPS.get(p["ns"], p["prefix"]) + ":" + p["name"]).lower()
        out[key] = norm(value(p))
        if p["kind"] == "alt":
            for c in p["children"]:
                if c["lang"] and c["lang"].lower() != "x-default":
                    out[key + "-" + c["lang"].lower()] = norm(value(c))
    return out


class XmpTreeTest(unittest.TestCase):
    def test_shape(self):
        self.assertEqual(folvex.xmp_tree(EXAMPLE), {"document": None, "others": []})
        tmp = tempfile.mkdtemp()
        try:
            out = os.path.join(tmp, "x.pdf")
            self.assertTrue(folvex.write_xmp(EXAMPLE, out, {"dc:title": "T", "xmp:Rating": "5"}))
            tree = folvex.xmp_tree(out)
        finally:
            shutil.rmtree(tmp)
        self.assertEqual(list(tree), ["document", "others"])
        packet = tree["document"]
        self.assertEqual(list(packet), ["object", "owner", "ok", "error", "toolkit", "about",
                                        "cut", "properties"])
        self.assertEqual(packet["owner"], "catalog")
        self.assertEqual([(p["prefix"], p["name"], value(p)) for p in packet["properties"]][:2],
                         [("dc", "title", "T"), ("xmp", "Rating", "5")])
        for p in packet["properties"]:
            self.assertEqual(list(p), ["ns", "prefix", "name", "kind", "lang", "value",
                                       "children", "qualifiers"])
        with self.assertRaises(folvex.FolvexError):
            folvex.xmp_tree("/nonexistent/file.pdf")

    def test_every_property_exiftool_lists(self):
        if not CORPUS or not os.path.isdir(CORPUS):
            self.skipTest("no corpus")
        if not shutil.which("exiftool"):
            self.skipTest("exiftool missing")
        trees = {}
        for root, _, names in os.walk(CORPUS):
            for name in names:
                path = os.path.join(root, name)
                if not name.endswith(".pdf"):
                    continue
                try:
                    tree = folvex.xmp_tree(path)
                except folvex.FolvexError:
                    continue
                if tree["document"] and tree["document"]["ok"]:
                    trees[path] = tree["document"]
        self.assertGreater(len(trees), 20)
        run = subprocess.run(["exiftool", "-j", "-struct", "-G1", "-n", "-XMP:All"] +
                             sorted(trees), capture_output=True, check=False)
        missing = []
        for entry in json.loads(run.stdout):
            path = entry["SourceFile"]
            rel = os.path.relpath(path, CORPUS)
            ours = report_properties(trees[path])
            for key, v in entry.items():
                if not key.startswith("XMP-"):
                    continue
                key, want = key.lower(), norm(v)
                got = ours.get(key)
                if (rel, key) in EXPLAINED:
                    continue
                # A one-item array exiftool knows to be a list, or not.
                if got != want and [got] != want and got != [want]:
                    missing.append("%s %s: %r, exiftool %r" % (rel, key, got, want))
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main()
