"""Python bindings for libfolvex: read, report and rewrite PDF metadata.

Every function calls one export of the library and returns its JSON result
parsed (the library's JSON is always valid UTF-8: PDF text strings come
decoded, stray bytes as U+FFFD), or True for the writers. A failure raises FolvexError with
the library's error text. Calls are serialised with a lock, since the library
serves one caller at a time.

The library is found through the FOLVEX_LIBRARY environment variable (a path
to libfolvex.so.1), else the usual dynamic-linker search.
"""

import ctypes
import json
import os
import threading

__all__ = [
    "FolvexError", "read", "read_xmp", "fonts", "images", "bookmarks", "security",
    "analyze", "page_labels", "inventory", "compare", "batch_read", "write", "clear",
    "write_xmp", "clear_xmp", "write_full", "write_synced", "scrub", "batch_clear", "last_error",
]


class FolvexError(Exception):
    """A call failed; the message is the library's error text."""


_lock = threading.Lock()
_lib = None


def _load():
    global _lib
    if _lib is None:
        name = os.environ.get("FOLVEX_LIBRARY") or "libfolvex.so.1"
        lib = ctypes.CDLL(name)
        text = ctypes.c_char_p
        for fn in ("folvex_read", "folvex_read_xmp", "folvex_fonts", "folvex_images",
                   "folvex_bookmarks", "folvex_security", "folvex_analyze",
                   "folvex_page_labels", "folvex_inventory"):
            getattr(lib, fn).argtypes = [text]
            getattr(lib, fn).restype = ctypes.c_void_p
        lib.folvex_compare.argtypes = [text, text]
        lib.folvex_compare.restype = ctypes.c_void_p
        lib.folvex_batch_read.argtypes = [text, ctypes.POINTER(ctypes.c_void_p)]
        lib.folvex_batch_read.restype = ctypes.c_int
        lib.folvex_write.argtypes = [text] * 6
        lib.folvex_write.restype = ctypes.c_int
        for fn in ("folvex_clear", "folvex_clear_xmp", "folvex_batch_clear"):
            getattr(lib, fn).argtypes = [text, text]
            getattr(lib, fn).restype = ctypes.c_int
        for fn in ("folvex_write_xmp", "folvex_write_full", "folvex_write_synced"):
            getattr(lib, fn).argtypes = [text, text, text]
            getattr(lib, fn).restype = ctypes.c_int
        lib.folvex_scrub.argtypes = [text, text]
        lib.folvex_scrub.restype = ctypes.c_int
        lib.folvex_last_error.argtypes = []
        lib.folvex_last_error.restype = ctypes.c_void_p
        _lib = lib
    return _lib


def _arg(value):
    """bytes for the C side: str is encoded as the file system encodes paths."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    return os.fsencode(value)


def _json(obj):
    """A dict of strings as JSON bytes for the C side: non-ASCII text as UTF-8
    (raw bytes read with surrogateescape go back as they were), or as \\u
    escapes when a string holds a surrogate UTF-8 cannot carry."""
    try:
        return json.dumps(obj, ensure_ascii=False).encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return json.dumps(obj).encode("ascii")


def _text(ptr):
    return ctypes.string_at(ptr).decode("utf-8", "surrogateescape")


def _error(lib):
    return FolvexError(_text(lib.folvex_last_error()))


def last_error():
    """The library's last error text ("" when there is none)."""
    with _lock:
        return _text(_load().folvex_last_error())


def _report(fn, *args):
    with _lock:
        lib = _load()
        ptr = getattr(lib, fn)(*[_arg(a) for a in args])
        if not ptr:
            raise _error(lib)
        return json.loads(_text(ptr))


def _write(fn, *args):
    with _lock:
        lib = _load()
        if not getattr(lib, fn)(*[_arg(a) for a in args]):
            raise _error(lib)
        return True


def read(path):
    """The Info report of a PDF as a dict."""
    return _report("folvex_read", path)


def read_xmp(path):
    """The XMP properties of a PDF as a dict."""
    return _report("folvex_read_xmp", path)


def fonts(path):
    return _report("folvex_fonts", path)


def images(path):
    return _report("folvex_images", path)


def bookmarks(path):
    return _report("folvex_bookmarks", path)


def security(path):
    return _report("folvex_security", path)


def analyze(path):
    return _report("folvex_analyze", path)


def page_labels(path):
    return _report("folvex_page_labels", path)


def inventory(path):
    """Every trace of metadata in path: a dict with "revisions", "info",
    "xmp", "orphans", "piece_info", "document_id", "annotation_authors",
    "embedded_files", "thumbnails" and "clean"."""
    return _report("folvex_inventory", path)


def compare(path_a, path_b):
    return _report("folvex_compare", path_a, path_b)


def batch_read(directory):
    """The Info fields of every PDF in a directory."""
    with _lock:
        lib = _load()
        out = ctypes.c_void_p()
        if not lib.folvex_batch_read(_arg(directory), ctypes.byref(out)):
            raise _error(lib)
        return json.loads(_text(out.value))


def write(in_path, out_path, title=None, author=None, subject=None, keywords=None):
    """Writes in_path to out_path with the given Info fields set."""
    return _write("folvex_write", in_path, out_path, title, author, subject, keywords)


def clear(in_path, out_path):
    return _write("folvex_clear", in_path, out_path)


def write_xmp(in_path, out_path, properties):
    """Writes a new XMP packet built from a dict of strings."""
    return _write("folvex_write_xmp", in_path, out_path, _json(properties))


def clear_xmp(in_path, out_path):
    return _write("folvex_clear_xmp", in_path, out_path)


def scrub(in_path, out_path):
    """Writes only what the document needs: the objects its catalog reaches,
    without Info, document ID, XMP, /PieceInfo, thumbnails and the authors and
    dates of markup annotations."""
    return _write("folvex_scrub", in_path, out_path)


def write_full(in_path, out_path, fields):
    """Writes the Info fields given as a dict of strings."""
    return _write("folvex_write_full", in_path, out_path, _json(fields))


def write_synced(in_path, out_path, fields):
    """Writes the Info fields given as a dict of strings, and their twins in
    the catalog's XMP packet (dc:title, dc:creator, ...), with a new
    modification date in both unless mod_date is given."""
    return _write("folvex_write_synced", in_path, out_path, _json(fields))


def batch_clear(in_dir, out_dir):
    """Strips the metadata of every PDF in in_dir into out_dir; returns the count."""
    with _lock:
        lib = _load()
        n = lib.folvex_batch_clear(_arg(in_dir), _arg(out_dir))
        if n < 0:
            raise _error(lib)
        return n
