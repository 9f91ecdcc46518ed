// Test-only knobs. The library never changes them; tests set them to reach
// failures and limits that real files would need gigabytes or hours for.
#pragma once

#include <cstdint>

// Allocation failure injection. While the countdown is positive, each checked
// allocation decrements it, and the one that brings it to zero fails.
// Negative (the default) turns it off.
extern long g_alloc_fail_countdown;

// Total bytes one document may decode from object streams, failed attempts
// included (2 GiB by default). A stream that would pass it is skipped like
// one whose block cannot be had.
extern uint64_t g_objstm_budget;

// Seconds since the epoch that the writers use instead of the clock while not
// negative.
extern int64_t g_write_clock;

// Files of at least this many bytes (4 MiB by default) are scanned by several
// threads when more than one is to be had.
extern int64_t g_parallel_min_bytes;

// The size of the pieces a parallel load phase cuts its work into while
// positive: bytes of the file for the header scan, entries of the table for
// the passes over it. 0 (the default) sizes them from the work and the
// thread count.
extern int64_t g_parallel_piece_size;

// While not negative, the worker threads after this many fail to start, as
// when the system has no more threads to give.
extern int g_thread_start_limit;
