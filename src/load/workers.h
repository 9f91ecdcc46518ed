// A small fork-join helper for the load phases that split a large file over
// threads. The threads live only inside one call; nothing they do is seen
// by the host except through the results the caller merges.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// How many threads a load phase over len bytes uses: 1 (the serial path)
// below the size threshold or while an allocation failure is being
// injected; else FOLVEX_THREADS when it holds a count from 1 to 64, else the
// usable cores, at most 8.
[[nodiscard]] int worker_count(int64_t len);

// How many threads a pass over count table entries of a file of len bytes
// uses: as worker_count, but 1 for a table too small to gain from threads.
[[nodiscard]] int table_worker_count(int64_t len, int64_t count);

// Bytes per piece when len bytes are split for n threads: a few pieces per
// thread so that an uneven piece does not hold the others up.
[[nodiscard]] int64_t piece_bytes(int64_t len, int n);

// Entries per piece when count entries are split for n threads.
[[nodiscard]] int64_t piece_entries(int64_t count, int n);

// Runs task(ctx, k, slot) for every k in [0, pieces) on n threads, the
// caller being one of them; slot, below n, tells the threads apart, and each
// takes the next piece not yet taken, so one slot's pieces come in
// increasing order. False when a thread could not be started or a task
// threw: the caller then discards every piece's result. Every thread
// started has ended on return.
[[nodiscard]] bool run_pieces(int n, int64_t pieces, void (*task)(void*, int64_t, int), void* ctx);

// run_pieces with a callable fn(k, slot).
template <class F>
[[nodiscard]] bool
for_each_piece(int n, int64_t pieces, F&& fn)
{
    auto call = [](void* c, int64_t k, int slot) { (*static_cast<F*>(c))(k, slot); };
    return run_pieces(n, pieces, call, static_cast<void*>(&fn));
}
