#include "load/workers.h"

#include "frame/test_knobs.h"

#include <algorithm>
#include <cstdlib>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int MAX_DEFAULT_THREADS = 8;
constexpr int MAX_THREADS = 64;

// The count FOLVEX_THREADS asks for, or 0 when it is unset or holds
// anything but a decimal count from 1 to MAX_THREADS.
int
requested_threads()
{
    const char* v = std::getenv("FOLVEX_THREADS");
    if (!v || !*v) {
        return 0;
    }
    int n = 0;
    for (const char* p = v; *p; p++) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
        n = n * 10 + (*p - '0');
        if (n > MAX_THREADS) {
            return 0;
        }
    }
    return n;
}

// The cores this process may run on, at least 1.
int
usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) {
            return n;
        }
    }
    unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? static_cast<int>(std::min(h, 1024U)) : 1;
}

// What one thread does: take pieces until none is left; a task that throws
// marks the run failed and the thread stops.
struct piece_queue {
    int64_t pieces;
    void (*task)(void*, int64_t, int);
    void* ctx;
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};

    void
    drain(int slot) noexcept
    {
        for (;;) {
            int64_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pieces || failed.load(std::memory_order_relaxed)) {
                return;
            }
            try {
                task(ctx, k, slot);
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }
};

} // namespace

int
worker_count(int64_t len)
{
    // The injection countdown is plain process state: only one thread may
    // take allocations while it runs.
    if (len < g_knobs.parallel_min_bytes || g_knobs.alloc_fail_countdown > 0) {
        return 1;
    }
    int n = requested_threads();
    return n > 0 ? n : std::min(usable_cores(), MAX_DEFAULT_THREADS);
}

int
table_worker_count(int64_t len, int64_t count)
{
    // Starting the threads costs about what a few thousand entries do.
    return count < g_knobs.parallel_min_bytes / 512 ? 1 : worker_count(len);
}

int64_t
piece_bytes(int64_t len, int n)
{
    if (g_knobs.parallel_piece_size > 0) {
        return g_knobs.parallel_piece_size;
    }
    int64_t pieces = int64_t{4} * n;
    return std::max<int64_t>((len + pieces - 1) / pieces, int64_t{1} << 16);
}

int64_t
piece_entries(int64_t count, int n)
{
    if (g_knobs.parallel_piece_size > 0) {
        return g_knobs.parallel_piece_size;
    }
    int64_t pieces = int64_t{4} * n;
    return std::max<int64_t>((count + pieces - 1) / pieces, 1);
}

bool
run_pieces(int n, int64_t pieces, void (*task)(void*, int64_t, int), void* ctx)
{
    piece_queue q{pieces, task, ctx};
    std::vector<std::thread> threads;
    try {
        threads.reserve(static_cast<size_t>(std::max(n - 1, 0)));
        for (int i = 1; i < n; i++) {
            if (g_knobs.thread_start_limit >= 0 && i > g_knobs.thread_start_limit) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            threads.emplace_back([&q, i] { q.drain(i); });
        }
    } catch (...) {
        // No thread (or no room for one): the pieces are not all done.
        q.failed.store(true, std::memory_order_relaxed);
    }
    q.drain(0);
    for (std::thread& t : threads) {
        t.join();
    }
    return !q.failed.load(std::memory_order_relaxed) && q.next.load() >= pieces;
}
