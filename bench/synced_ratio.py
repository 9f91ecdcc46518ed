#!/usr/bin/env python3
# The synced write against the full Info write on every corpus file with an
# XMP packet, in one process: folvex_write_synced / folvex_write_full.
# Usage: bench/synced_ratio.py [LIBFOLVEX.so] [CORPUS_DIR]
import ctypes, time, sys, glob, os, json
lib = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else 'build/libfolvex.so')
lib.folvex_write_full.argtypes = [ctypes.c_char_p]*3
lib.folvex_write_synced.argtypes = [ctypes.c_char_p]*3
lib.folvex_read_xmp.restype = ctypes.c_char_p
lib.folvex_read_xmp.argtypes = [ctypes.c_char_p]
files = []
for f in glob.glob((sys.argv[2] if len(sys.argv) > 2 else '../shared/corpus') + '/**/*.pdf', recursive=True):
    r = lib.folvex_read_xmp(f.encode())
    if r and r != b'{"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""}':
        files.append(f)
js = json.dumps({"title": "Caf\u00e9 & <x>", "author": "A"}, ensure_ascii=False).encode()
def run(fn, reps=20):
    t = time.perf_counter()
    for _ in range(reps):
        for f in files:
            fn(f.encode(), b'/tmp/out16.pdf', js)
    return time.perf_counter() - t
run(lib.folvex_write_full, 2)
a = min(run(lib.folvex_write_full) for _ in range(3))
b = min(run(lib.folvex_write_synced) for _ in range(3))
print(len(files), "files; write_full %.3fs synced %.3fs ratio %.3f" % (a, b, b / a))
