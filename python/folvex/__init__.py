"""Python bindings for libfolvex: read, report and rewrite PDF metadata.

Every report function calls one export of the library and returns its JSON
result parsed (the library's JSON is always valid UTF-8: PDF text strings
come decoded, stray bytes as U+FFFD); every writer returns True. A failure
raises FolvexError with the library's error text.

Paths may be str, bytes or os.PathLike; str goes to the library as the file
system encodes it. The writers that take a set of fields accept a dict of
strings or the same object as JSON text.

The library serves one caller per process: it keeps its error and result
texts in static storage. Every call here holds the module's lock, so threads
of one process take turns; for parallel work use processes (see folvex.dask).

The library is found, in this order, through the FOLVEX_LIBRARY environment
variable (a path to libfolvex.so.1), the path that ``cmake --install`` wrote
into the installed package, the lib folders of the prefix the package is
installed under, the build folder of the source tree the package sits in
(``build/libfolvex.so.1``), and last the dynamic linker's own search.
"""

from __future__ import annotations

import ctypes
import json
import os
import threading
from typing import Any, Callable, List, Mapping, Optional, Union, cast

__version__ = "1.2.0"

__all__ = [
    "FolvexError", "read", "read_xmp", "fonts", "images", "bookmarks", "security",
    "analyze", "page_labels", "inventory", "check", "check_fix", "xmp_tree", "compare", "batch_read", "write",
    "clear", "write_xmp", "clear_xmp", "write_full", "write_synced", "update", "revisions",
    "revert", "scrub", "batch_clear",
    "last_error", "library_path", "PathArg", "Fields", "REPORTS",
]

#: A file or folder name: text, raw bytes, or a path object.
PathArg = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
#: A set of fields for a writer: a dict of strings, or a JSON object as text.
Fields = Union[Mapping[str, str], str, bytes]

SONAME = "libfolvex.so.1"


class FolvexError(Exception):
    """A call failed; the message is the library's error text."""


_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None
_lib_path = ""

_REPORTS = ("folvex_read", "folvex_read_xmp", "folvex_fonts", "folvex_images",
            "folvex_bookmarks", "folvex_security", "folvex_analyze", "folvex_page_labels",
            "folvex_inventory", "folvex_check", "folvex_xmp_tree", "folvex_revisions")


def _installed_library() -> Optional[str]:
    """The library path ``cmake --install`` recorded beside this module, or
    None when the package was installed some other way."""
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None
    path = getattr(_installed, "LIBRARY", None)
    return path if isinstance(path, str) else None


def _candidates(package_dir: str) -> List[str]:
    """The files the library may be, best first, for a package at
    package_dir: the recorded install path, the lib folders of the prefix
    of a site directory (PREFIX/lib/pythonX.Y/site-packages/folvex), and the
    build folder of a source tree (ROOT/python/folvex beside pyproject.toml).
    The dynamic linker's own search is not included."""
    found: List[str] = []
    recorded = _installed_library()
    if recorded:
        found.append(recorded)
    package_dir = os.path.abspath(package_dir)
    parts = package_dir.split(os.sep)
    for i in range(len(parts) - 3, 0, -1):
        if parts[i] in ("lib", "lib64") and parts[i + 1].startswith("python"):
            prefix = os.sep.join(parts[:i]) or os.sep
            for libdir in ("lib", "lib64", "lib/x86_64-linux-gnu"):
                found.append(os.path.join(prefix, libdir, SONAME))
            break
    python_dir = os.path.dirname(package_dir)
    if os.path.isfile(os.path.join(python_dir, "pyproject.toml")):
        found.append(os.path.join(os.path.dirname(python_dir), "build", SONAME))
    return found


def _find_library() -> str:
    """What to hand to the dynamic linker: FOLVEX_LIBRARY when it is set,
    else the first candidate file that exists, else the bare soname."""
    env = os.environ.get("FOLVEX_LIBRARY")
    if env:
        return env
    for path in _candidates(os.path.dirname(os.path.abspath(__file__))):
        if os.path.isfile(path):
            return path
    return SONAME


def _declare(lib: ctypes.CDLL) -> None:
    """Sets the argument and result types of every export used here."""
    text = ctypes.c_char_p
    for fn in _REPORTS:
        getattr(lib, fn).argtypes = [text]
        getattr(lib, fn).restype = ctypes.c_void_p
    lib.folvex_compare.argtypes = [text, text]
    lib.folvex_compare.restype = ctypes.c_void_p
    lib.folvex_batch_read.argtypes = [text, ctypes.POINTER(ctypes.c_void_p)]
    lib.folvex_batch_read.restype = ctypes.c_int
    lib.folvex_write.argtypes = [text] * 6
    lib.folvex_write.restype = ctypes.c_int
    for fn in ("folvex_clear", "folvex_clear_xmp", "folvex_batch_clear", "folvex_scrub",
               "folvex_revert"):
        getattr(lib, fn).argtypes = [text, text]
        getattr(lib, fn).restype = ctypes.c_int
    for fn in ("folvex_write_xmp", "folvex_write_full", "folvex_write_synced", "folvex_update",
               "folvex_check_fix"):
        getattr(lib, fn).argtypes = [text, text, text]
        getattr(lib, fn).restype = ctypes.c_int
    lib.folvex_last_error.argtypes = []
    lib.folvex_last_error.restype = ctypes.c_void_p


def _load() -> ctypes.CDLL:
    """The loaded library, loading it on first use. Raises OSError naming
    what was tried when it cannot be loaded. The caller holds _lock."""
    global _lib, _lib_path
    if _lib is None:
        name = _find_library()
        try:
            lib = ctypes.CDLL(name)
        except OSError as e:
            raise OSError(f"cannot load {name} ({e}); build the library, install it, "
                          "or set FOLVEX_LIBRARY to its path") from e
        _declare(lib)
        _lib, _lib_path = lib, name
    return _lib


def library_path() -> str:
    """The path (or soname) the library was loaded from, loading it first.
    Raises OSError when it cannot be loaded."""
    with _lock:
        _load()
        return _lib_path


def _arg(value: Optional[PathArg]) -> Optional[bytes]:
    """bytes for the C side: str is encoded as the file system encodes paths,
    a path object through its __fspath__; None stays None."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    return os.fsencode(value)


def _json(fields: Fields) -> bytes:
    """JSON bytes for the C side. JSON text passes as it is (str as UTF-8);
    a dict goes with non-ASCII text as UTF-8 (raw bytes read with
    surrogateescape go back as they were), or as \\u escapes when a string
    holds a surrogate UTF-8 cannot carry."""
    if isinstance(fields, bytes):
        return fields
    if isinstance(fields, str):
        return fields.encode("utf-8", "surrogateescape")
    try:
        return json.dumps(dict(fields), ensure_ascii=False).encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return json.dumps(dict(fields)).encode("ascii")


def _text(ptr: Optional[int]) -> str:
    """The library's NUL-terminated text at ptr, decoded."""
    return ctypes.string_at(ptr).decode("utf-8", "surrogateescape") if ptr else ""


def _error(lib: ctypes.CDLL) -> FolvexError:
    """A FolvexError carrying the library's last error text."""
    return FolvexError(_text(lib.folvex_last_error()))


def last_error() -> str:
    """The library's last error text ("" when there is none)."""
    with _lock:
        return _text(_load().folvex_last_error())


def _report(fn: str, *args: Optional[PathArg]) -> Any:
    """The parsed JSON result of the report export fn. Raises FolvexError
    when the library returns NULL."""
    with _lock:
        lib = _load()
        ptr = getattr(lib, fn)(*[_arg(a) for a in args])
        if not ptr:
            raise _error(lib)
        return json.loads(_text(ptr))


def _write(fn: str, *args: Optional[PathArg]) -> bool:
    """True when the writer export fn returns 1. Raises FolvexError when it
    returns 0."""
    with _lock:
        lib = _load()
        if not getattr(lib, fn)(*[_arg(a) for a in args]):
            raise _error(lib)
        return True


def read(path: PathArg) -> dict[str, Any]:
    """The Info report of a PDF: the eight Info fields (title, author,
    subject, keywords, creator, producer, creation_date, mod_date), pages,
    file_size and pdf_version."""
    return cast(dict[str, Any], _report("folvex_read", path))


def read_xmp(path: PathArg) -> dict[str, str]:
    """The properties of the XMP packet of a PDF ("" for each one absent)."""
    return cast(dict[str, str], _report("folvex_read_xmp", path))


def fonts(path: PathArg) -> list[dict[str, Any]]:
    """The fonts of a PDF, with their embedding."""
    return cast(list[dict[str, Any]], _report("folvex_fonts", path))


def images(path: PathArg) -> list[dict[str, Any]]:
    """The images of a PDF and the pages they are on."""
    return cast(list[dict[str, Any]], _report("folvex_images", path))


def bookmarks(path: PathArg) -> list[dict[str, Any]]:
    """The outline tree of a PDF."""
    return cast(list[dict[str, Any]], _report("folvex_bookmarks", path))


def security(path: PathArg) -> dict[str, Any]:
    """The encryption method and permissions of a PDF (works on encrypted
    files too)."""
    return cast(dict[str, Any], _report("folvex_security", path))


def analyze(path: PathArg) -> dict[str, Any]:
    """The size breakdown of a PDF."""
    return cast(dict[str, Any], _report("folvex_analyze", path))


def page_labels(path: PathArg) -> list[dict[str, Any]]:
    """The page labels of a PDF."""
    return cast(list[dict[str, Any]], _report("folvex_page_labels", path))


def inventory(path: PathArg) -> dict[str, Any]:
    """Every trace of metadata in path: a dict with "revisions", "info",
    "xmp", "orphans", "piece_info", "document_id", "annotation_authors",
    "embedded_files", "signatures", "thumbnails", "last_modified", "tex_keys",
    "annotation_dates", "annotation_names", "metadata_entries",
    "nested_too_deep" and "clean" (true exactly when scrub would remove
    nothing)."""
    return cast(dict[str, Any], _report("folvex_inventory", path))


def check(path: PathArg) -> dict[str, Any]:
    """Whether the metadata of path conforms to the PDF/A part its XMP
    packet claims (the general rules when it claims none): a dict with
    "claims" (part, conformance and rev, or None), "findings" (each with
    "rule", "severity", "message", "info_key", "xmp_property",
    "info_value", "xmp_value" and "found") and "conforms"."""
    return cast(dict[str, Any], _report("folvex_check", path))


def check_fix(in_path: PathArg, out_path: PathArg, fields: Fields) -> bool:
    """The repair check asks for where it can be made honestly: the write of
    write_synced with these fields, and in a file that claims PDF/A-1, -2 or
    -3 the declaration, in the packet's extension schemas, of every property
    no schema declares. Never adds a PDF/A claim; raises FolvexError, writing
    nothing, when a property cannot be declared."""
    return _write("folvex_check_fix", in_path, out_path, _json(fields))


def xmp_tree(path: PathArg) -> dict[str, Any]:
    """Every XMP property of path as a tree: a dict with "document" (the
    packet read_xmp reads, or None) and "others" (every other metadata
    stream with its owner); see folvex_xmp_tree in folvex.h."""
    return cast(dict[str, Any], _report("folvex_xmp_tree", path))


def compare(path_a: PathArg, path_b: PathArg) -> dict[str, Any]:
    """The differences of the Info fields of two PDFs."""
    return cast(dict[str, Any], _report("folvex_compare", path_a, path_b))


def batch_read(directory: PathArg) -> list[dict[str, Any]]:
    """The Info fields of every PDF in a directory."""
    with _lock:
        lib = _load()
        out = ctypes.c_void_p()
        if not lib.folvex_batch_read(_arg(directory), ctypes.byref(out)):
            raise _error(lib)
        result: list[dict[str, Any]] = json.loads(_text(out.value))
        return result


def write(in_path: PathArg, out_path: PathArg, title: Optional[str] = None,
          author: Optional[str] = None, subject: Optional[str] = None,
          keywords: Optional[str] = None) -> bool:
    """Writes in_path to out_path with the given Info fields set (None keeps
    a field as it is)."""
    return _write("folvex_write", in_path, out_path, title, author, subject, keywords)


def clear(in_path: PathArg, out_path: PathArg) -> bool:
    """Writes in_path to out_path without its Info dictionary."""
    return _write("folvex_clear", in_path, out_path)


def write_xmp(in_path: PathArg, out_path: PathArg, properties: Fields) -> bool:
    """Writes in_path to out_path with a new XMP packet built from properties
    ({"dc:title": ..., "pdf:Producer": ...})."""
    return _write("folvex_write_xmp", in_path, out_path, _json(properties))


def clear_xmp(in_path: PathArg, out_path: PathArg) -> bool:
    """Writes in_path to out_path without its XMP metadata stream."""
    return _write("folvex_clear_xmp", in_path, out_path)


def scrub(in_path: PathArg, out_path: PathArg) -> bool:
    """Writes only what the document needs: the objects its catalog reaches,
    without Info, document ID, XMP and every other trace inventory lists. The
    new file is read back first: when a trace would remain, the scrub fails
    ("metadata would remain after the scrub (KEYS): ...") and out_path stays
    as it was."""
    return _write("folvex_scrub", in_path, out_path)


def write_full(in_path: PathArg, out_path: PathArg, fields: Fields) -> bool:
    """Writes in_path to out_path with the Info fields of fields set
    ({"title": ..., "creation_date": "2024-01-15"})."""
    return _write("folvex_write_full", in_path, out_path, _json(fields))


def write_synced(in_path: PathArg, out_path: PathArg, fields: Fields) -> bool:
    """As write_full, and also sets the twins of the fields in the catalog's
    XMP packet (dc:title, dc:creator, ...), with a new modification date in
    both unless mod_date is given."""
    return _write("folvex_write_synced", in_path, out_path, _json(fields))


def update(in_path: PathArg, out_path: PathArg, fields: Fields) -> bool:
    """The change of write_synced appended as an incremental update: out_path
    (in_path itself when they name one file) holds in_path's bytes unchanged
    and then the new objects, so signatures over them stay valid; an
    encrypted file keeps its encryption. The old values stay in the file;
    scrub removes them."""
    return _write("folvex_update", in_path, out_path, _json(fields))


def revisions(path: PathArg) -> list[dict[str, Any]]:
    """The revisions of path from its cross-reference chain, oldest first:
    dicts with "xref", "kind" ("table" or "stream") and "end"."""
    result = cast(dict[str, Any], _report("folvex_revisions", path))
    return cast(list[dict[str, Any]], result["revisions"])


def revert(in_path: PathArg, out_path: PathArg) -> bool:
    """Writes in_path as it was before its last incremental update."""
    return _write("folvex_revert", in_path, out_path)


def batch_clear(in_dir: PathArg, out_dir: PathArg) -> int:
    """Strips the metadata of every PDF in in_dir into out_dir; returns the
    number of files written."""
    with _lock:
        lib = _load()
        n: int = lib.folvex_batch_clear(_arg(in_dir), _arg(out_dir))
        if n < 0:
            raise _error(lib)
        return n


#: The report functions by the names the command-line tool gives them.
REPORTS: Mapping[str, Callable[[PathArg], Any]] = {
    "info": read, "xmp": read_xmp, "fonts": fonts, "images": images,
    "bookmarks": bookmarks, "security": security, "analyze": analyze,
    "labels": page_labels, "inventory": inventory, "check": check,
}
