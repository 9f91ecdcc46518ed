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

// While true, object-table entries keep every number and position of a
// plain object whole in a record of the far table, as if none fitted the
// entry itself.
extern bool g_entries_all_far;

// While not negative, the worker threads after this many fail to start, as
// when the system has no more threads to give.
extern int g_thread_start_limit;

// How the writers put out the input's unchanged ranges: 0 (the default)
// copies long ones file to file with copy_file_range where they start at the
// same offset within a page of both files and writes the others from the
// loaded bytes, 1 writes them all from the loaded bytes, 2 builds the whole
// file in memory and writes it at once.
extern int g_write_path;

// While true the writers skip every fsync (benchmarks only).
extern bool g_write_skip_sync;

// The points of a write where g_write_hook is called: the temporary is
// complete and on the disk; a piece of it is about to be copied over the
// target's inode; an unnamed temporary is about to be opened, or linked in.
enum class write_point { complete, inode_copy, unnamed_open, unnamed_link };

// Called at each write_point while set; returning true fails the step
// there as a failed system call would (for the unnamed temporary, as on a
// file system that takes none: the write then goes another way).
extern bool (*g_write_hook)(write_point at);

// Regular files of at least this many bytes are loaded through a mapping
// (1 MiB by default).
extern int64_t g_map_min_size;

// Called with the path right after a load has mapped its file, while not
// null: a test changes the file under the mapping there.
extern void (*g_after_map_hook)(const char* path);
