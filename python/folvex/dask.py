"""folvex over many files with Dask: reports as a bag, writers on the workers.

Importing this module imports neither Dask nor pandas; each function imports
what it needs when it is called. The functions work unchanged on Dask's local
schedulers and on a ``distributed.Client``, on one machine or a cluster:

    >>> from distributed import Client, LocalCluster
    >>> client = Client(LocalCluster(n_workers=8, processes=True, threads_per_worker=1))
    >>> import folvex.dask
    >>> folvex.dask.read("/data/pdfs/**/*.pdf").filter(lambda r: "error" in r).count().compute()

The library serves one caller per process, and every call holds the lock of
the folvex module: give each worker process one thread
(``threads_per_worker=1``, ``dask worker --nthreads 1``) and add processes to
go faster; more threads in one process only wait for each other. Every worker
must be able to import folvex and load the library, and the paths must name
the same files on every worker (absolute paths on shared storage).
"""

from __future__ import annotations

import functools
import glob
import os
from typing import TYPE_CHECKING, Any, Iterable, List, Optional, Tuple, Union

import folvex

if TYPE_CHECKING:
    from dask.bag.core import Bag
    from dask.dataframe.core import DataFrame

__all__ = ["read", "to_dataframe", "scrub", "clear", "expand", "output_paths", "INFO_COLUMNS"]

#: The columns of to_dataframe after "file" and "error": the Info report's keys.
INFO_COLUMNS = ("title", "author", "subject", "keywords", "creator", "producer",
                "creation_date", "mod_date", "pages", "file_size", "pdf_version")
_INT_COLUMNS = ("pages", "file_size")

#: Files, folders or glob patterns: one of them, or any iterable of them.
Sources = Union[folvex.PathArg, Iterable[folvex.PathArg]]

_WRITERS = {"scrub": folvex.scrub, "clear": folvex.clear}


def _is_pdf_name(name: str) -> bool:
    """True for a visible file name ending in .pdf in any case."""
    return not name.startswith(".") and name.lower().endswith(".pdf")


def _folder_pdfs(path: str, recursive: bool) -> List[str]:
    """The visible PDF files of a folder, sorted by name, each subfolder's
    (visible ones, when recursive) in its place among them."""
    found: List[str] = []
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if name.startswith("."):
            continue
        if os.path.isdir(full):
            if recursive:
                found.extend(_folder_pdfs(full, True))
        elif _is_pdf_name(name) and os.path.isfile(full):
            found.append(full)
    return found


def _expand_one(source: folvex.PathArg, recursive: bool) -> List[str]:
    """The files one source names: a glob pattern's matches (``**`` descends),
    sorted; a folder's PDF files; else the path itself."""
    path = os.fsdecode(source)
    if glob.has_magic(path):
        return sorted(glob.glob(path, recursive=True))
    if os.path.isdir(path):
        return _folder_pdfs(path, recursive)
    return [path]


def expand(sources: Sources, recursive: bool = False) -> List[str]:
    """The file names sources stand for, in order, as str (bytes are decoded
    as the file system does): a path, a folder (its visible PDF files,
    sorted, and those of its subfolders when recursive), a glob pattern, or
    an iterable of any of these."""
    if isinstance(sources, (str, bytes, os.PathLike)):
        return _expand_one(sources, recursive)
    files: List[str] = []
    for source in sources:
        files.extend(_expand_one(source, recursive))
    return files


def output_paths(files: List[str], out_dir: folvex.PathArg) -> List[Tuple[str, str]]:
    """Each file with its output path: the file's place below the folder all
    inputs share, under out_dir (absolute), so that inputs of one folder
    keep their names and inputs of several folders cannot collide."""
    if not files:
        return []
    out = os.path.abspath(os.fsdecode(out_dir))
    full = [os.path.abspath(f) for f in files]
    common = os.path.commonpath([os.path.dirname(f) for f in full])
    return [(f, os.path.join(out, os.path.relpath(a, common))) for f, a in zip(files, full)]


def _read_one(path: str, report: str) -> dict[str, Any]:
    """The record of one file: {"file", "report"}, or {"file", "error"} with
    the library's error text."""
    try:
        return {"file": path, "report": folvex.REPORTS[report](path)}
    except folvex.FolvexError as e:
        return {"file": path, "error": str(e)}


def _bag(items: List[Any], partition_size: Optional[int]) -> Bag:
    """A bag of items, partition_size items a partition (Dask chooses when
    None)."""
    from dask.bag.core import from_sequence

    if partition_size is None:
        return from_sequence(items)
    return from_sequence(items, partition_size=partition_size)


def read(paths_or_glob: Sources, report: str = "info", partition_size: Optional[int] = None,
         recursive: bool = False) -> Bag:
    """A lazy Dask bag of one record per file of expand(paths_or_glob,
    recursive), in order: {"file": name, "report": parsed JSON} or {"file":
    name, "error": library text}. report is a command name of the tool:
    info, xmp, fonts, images, bookmarks, security, analyze, labels or
    inventory. Raises ValueError for another."""
    if report not in folvex.REPORTS:
        raise ValueError(f"unknown report {report!r}: expected one of {', '.join(folvex.REPORTS)}")
    files = expand(paths_or_glob, recursive)
    return _bag(files, partition_size).map(functools.partial(_read_one, report=report))


def _info_row(record: dict[str, Any]) -> dict[str, Any]:
    """One row of to_dataframe from an info record: file, error (None when
    it read) and the Info report's fields (None when it did not)."""
    report = record.get("report") or {}
    row: dict[str, Any] = {"file": record["file"], "error": record.get("error")}
    for name in INFO_COLUMNS:
        row[name] = report.get(name)
    return row


def to_dataframe(source: Union[Sources, Bag], partition_size: Optional[int] = None,
                 recursive: bool = False) -> DataFrame:
    """A lazy Dask DataFrame of the Info reports: columns "file", "error" and
    INFO_COLUMNS, one row per file (each partition's index starts at 0).
    source is a bag from read(report="info") or what read takes."""
    import pandas as pd
    from dask.bag.core import Bag

    if isinstance(source, Bag):
        bag = source
    else:
        bag = read(source, "info", partition_size, recursive)
    meta = pd.DataFrame({name: pd.Series(dtype="Int64" if name in _INT_COLUMNS else object)
                         for name in ("file", "error") + INFO_COLUMNS})
    return bag.map(_info_row).to_dataframe(meta=meta)


def _write_one(pair: Tuple[str, str], writer: str) -> dict[str, Any]:
    """The row of one written file: file, out, ok, and error (the library's
    text, or the reason its folder could not be made; None when ok)."""
    path, out = pair
    try:
        os.makedirs(os.path.dirname(out), exist_ok=True)
        _WRITERS[writer](path, out)
    except (folvex.FolvexError, OSError) as e:
        return {"file": path, "out": out, "ok": False, "error": str(e)}
    return {"file": path, "out": out, "ok": True, "error": None}


def _write_all(writer: str, paths: Sources, out_dir: folvex.PathArg,
               partition_size: Optional[int], scheduler: Optional[str],
               recursive: bool) -> List[dict[str, Any]]:
    """The rows of writer run over the files of paths on the workers."""
    pairs = output_paths(expand(paths, recursive), out_dir)
    bag = _bag(pairs, partition_size).map(functools.partial(_write_one, writer=writer))
    rows: List[dict[str, Any]] = bag.compute(scheduler=scheduler)
    return rows


def scrub(paths: Sources, out_dir: folvex.PathArg, partition_size: Optional[int] = None,
          scheduler: Optional[str] = None, recursive: bool = False) -> List[dict[str, Any]]:
    """Scrubs every file of expand(paths, recursive) into out_dir (see
    output_paths) on the workers of the current scheduler (a Client's, or
    the one named) and returns one row per file, in input order: {"file",
    "out", "ok", "error"}."""
    return _write_all("scrub", paths, out_dir, partition_size, scheduler, recursive)


def clear(paths: Sources, out_dir: folvex.PathArg, partition_size: Optional[int] = None,
          scheduler: Optional[str] = None, recursive: bool = False) -> List[dict[str, Any]]:
    """As scrub, writing each file without its Info dictionary."""
    return _write_all("clear", paths, out_dir, partition_size, scheduler, recursive)
