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

    def test_raw_bytes_survive(self):
        tmp = tempfile.mkdtemp()
        try:
            path = os.path.join(tmp, "latin1.pdf")
            with open(path, "wb") as f:
                f.write(b"1 0 obj <</Title(Caf\xe9)/Producer(p)>> endobj\n")
            info = folvex.read(path)
            self.assertEqual(info["title"].encode("utf-8", "surrogateescape"), b"Caf\xe9")
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
