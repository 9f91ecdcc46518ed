// Test-only knobs. The library never changes them; tests set them to reach
// failures and limits that real files would need gigabytes or hours for.
// Only the files that read a knob include this header.
#pragma once

#include <cstdint>

// The points of a write where test_knobs::write_hook is called: the
// temporary is complete and on the disk; a piece of it is about to be copied
// over the target's inode; an unnamed temporary is about to be opened, or
// linked in; an update is about to be appended to its file, has been
// written there, has been written and put on the disk.
enum class write_point {
    complete,
    inode_copy,
    unnamed_open,
    unnamed_link,
    append_start,
    append_written,
    append_synced
};

// Every knob with its default. A test that sets a knob puts it back;
// reset_test_knobs() puts back all of them at once.
struct test_knobs {
    // Allocation failure injection. While the countdown is positive, each
    // checked allocation decrements it, and the one that brings it to zero
    // fails. Negative (the default) turns it off.
    long alloc_fail_countdown = -1;

    // Total bytes one document may decode from object streams, failed
    // attempts included (2 GiB by default). A stream that would pass it is
    // skipped like one whose block cannot be had.
    uint64_t objstm_budget = uint64_t{2} << 30;

    // While not 0, the writers' random bytes (fresh identifiers, AES IVs)
    // are MD5 digests of this counter, which each draw increments, instead
    // of the system's: a test sees the same bytes every run.
    uint64_t random_fixed = 0;

    // Seconds since the epoch that the writers use instead of the clock while
    // not negative.
    int64_t write_clock = -1;

    // Files of at least this many bytes (4 MiB by default) are scanned by
    // several threads when more than one is to be had.
    int64_t parallel_min_bytes = int64_t{4} << 20;

    // The size of the pieces a parallel load phase cuts its work into while
    // positive: bytes of the file for the header scan, entries of the table
    // for the passes over it. 0 (the default) sizes them from the work and
    // the thread count.
    int64_t parallel_piece_size = 0;

    // While true, object-table entries keep every number and position of a
    // plain object whole in a record of the far table, as if none fitted the
    // entry itself.
    bool entries_all_far = false;

    // While not negative, the worker threads after this many fail to start,
    // as when the system has no more threads to give.
    int thread_start_limit = -1;

    // How the writers put out the input's unchanged ranges: 0 (the default)
    // copies long ones file to file with copy_file_range where they start at
    // the same offset within a page of both files and writes the others from
    // the loaded bytes, 1 writes them all from the loaded bytes, 2 builds the
    // whole file in memory and writes it at once.
    int write_path = 0;

    // While true the writers skip every fsync (benchmarks only).
    bool write_skip_sync = false;

    // Called at each write_point while set; returning true fails the step
    // there as a failed system call would (for the unnamed temporary, as on a
    // file system that takes none: the write then goes another way).
    bool (*write_hook)(write_point at) = nullptr;

    // Regular files of at least this many bytes are loaded through a mapping
    // (1 MiB by default).
    int64_t map_min_size = int64_t{1} << 20;

    // Called with the path right after a load has mapped its file, while not
    // null: a test changes the file under the mapping there.
    void (*after_map_hook)(const char* path) = nullptr;
};

extern test_knobs g_knobs;

// Puts every knob back to its default.
void reset_test_knobs();
