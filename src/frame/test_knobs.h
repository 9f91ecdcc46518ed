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

// Regular files of at least this many bytes are loaded through a mapping
// (1 MiB by default).
extern int64_t g_map_min_size;

// Called with the path right after a load has mapped its file, while not
// null: a test changes the file under the mapping there.
extern void (*g_after_map_hook)(const char* path);
