// The input of a load: the file's bytes, read into a block of their own or
// mapped read-only, and the open file they came from.
//
// A mapped file that shrinks under the mapping would raise SIGBUS on the
// next read of a page past its new end. The loader guards against that
// without unwinding: a SIGBUS handler, installed once, looks the faulting
// address up in a few slots that hold the library's live mappings. Inside
// one, it maps anonymous zero pages over the rest of that mapping, marks the
// slot cut and returns, so the faulting read runs again and sees zeros on
// whatever thread it ran. The load (and the export that made it) then fails
// with "file changed while being read". A fault outside every slot goes on
// to the handler that was there before. Nothing longjmps: every destructor
// on the faulting path still runs.
#include "frame/test_knobs.h"
#include "load/load.h"
#include "load/workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One live mapping. base is 0 while the slot is free; len (whole pages)
// is 0 until the mapping is ready, so the handler never matches a slot that
// is being filled or emptied. path is read and written only by the thread
// that owns the mapping.
struct map_slot {
    std::atomic<uintptr_t> base;
    std::atomic<size_t> len;
    std::atomic<int> cut;
    char path[4096];
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free);
static_assert(std::atomic<size_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int MAP_SLOTS = 4;
map_slot g_slots[MAP_SLOTS];
// The path of the first mapping found cut when it was released, "" when
// none was since the last input_cut_clear.
char g_cut_path[4096];

struct sigaction g_prev_bus;
pthread_once_t g_guard_once = PTHREAD_ONCE_INIT;
size_t g_page_size = 4096;

// Hands a SIGBUS that is not the library's to the handler that was there
// before, or to the default action: restored, it ends the process when the
// faulting instruction runs again, or when a sent signal is raised anew.
void
pass_on(int sig, siginfo_t* info, void* ctx)
{
    if ((g_prev_bus.sa_flags & SA_SIGINFO) && g_prev_bus.sa_sigaction) {
        g_prev_bus.sa_sigaction(sig, info, ctx);
        return;
    }
    void (*h)(int) = g_prev_bus.sa_handler;
    if (h != SIG_DFL && h != SIG_IGN) {
        h(sig);
        return;
    }
    if (h == SIG_IGN && info->si_code <= 0) {
        return;
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    if (info->si_code <= 0) {
        raise(sig);
    }
}

// SIGBUS: a fault inside a live mapping gets zero pages from the faulting
// page to the mapping's end; every other one is passed on.
void
on_sigbus(int sig, siginfo_t* info, void* ctx)
{
    int saved_errno = errno;
    auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    for (map_slot& s : g_slots) {
        uintptr_t base = s.base.load();
        size_t len = s.len.load();
        if (info->si_code <= 0 || base == 0 || addr - base >= len) {
            continue;
        }
        uintptr_t in_page = addr & (g_page_size - 1);
        char* from = static_cast<char*>(info->si_addr) - in_page;
        void* p = mmap(from, base + len - (addr - in_page), PROT_READ,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            s.cut.store(1);
            errno = saved_errno;
            return;
        }
        break;
    }
    pass_on(sig, info, ctx);
    errno = saved_errno;
}

// Installs on_sigbus, keeping the handler it replaces. SA_ONSTACK lets it
// run on a host thread's alternate stack where one is set up, as some
// runtimes demand of every handler.
void
install_guard()
{
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && (page & (page - 1)) == 0) {
        g_page_size = static_cast<size_t>(page);
    }
    // The handler passes faults on from its first run: the one it replaces
    // is known before it goes in.
    sigaction(SIGBUS, nullptr, &g_prev_bus);
    struct sigaction sa = {};
    sa.sa_sigaction = on_sigbus;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, nullptr);
}

// True when on_sigbus handles SIGBUS now; a host that replaced it since
// leaves mappings unguarded, so none is made.
bool
guard_ready()
{
    pthread_once(&g_guard_once, install_guard);
    struct sigaction cur = {};
    return sigaction(SIGBUS, nullptr, &cur) == 0 && (cur.sa_flags & SA_SIGINFO) &&
           cur.sa_sigaction == on_sigbus;
}

// The slot holding the mapping at p, or nullptr.
map_slot*
slot_of(const char* p)
{
    for (map_slot& s : g_slots) {
        if (p && s.base.load() == reinterpret_cast<uintptr_t>(p)) {
            return &s;
        }
    }
    return nullptr;
}

// Modification time of st in nanoseconds.
int64_t
mtime_ns_of(const struct stat& st)
{
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// False when FOLVEX_MMAP is "0".
bool
mapping_wanted()
{
    const char* v = std::getenv("FOLVEX_MMAP");
    return !v || std::strcmp(v, "0") != 0;
}

// Maps size bytes of fd read-only into d.data, in a free slot that then
// guards it. Returns false, with nothing changed, when mapping is off, the
// file is below g_knobs.map_min_size, the path does not fit a slot, no slot is
// free, SIGBUS cannot be guarded or mmap refuses.
bool
map_sized(int fd, uint64_t size, const char* path, doc& d)
{
    size_t path_len = std::strlen(path);
    if (static_cast<int64_t>(size) < g_knobs.map_min_size || size > SIZE_MAX - 65536 ||
        path_len >= sizeof g_cut_path || !mapping_wanted() || !guard_ready()) {
        return false;
    }
    map_slot* slot = nullptr;
    for (map_slot& s : g_slots) {
        uintptr_t free_base = 0;
        if (s.base.compare_exchange_strong(free_base, 1)) {
            slot = &s;
            break;
        }
    }
    if (!slot) {
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        slot->base.store(0);
        return false;
    }
    // A load reads every byte from the front. On a cached file, populating
    // the page tables up front or asking for the pages ahead costs more than
    // the faults it saves; the sequential hint is free, lets an uncached file
    // be read ahead further, and the faults fall on whichever threads read.
    (void)madvise(p, size, MADV_SEQUENTIAL);
    std::memcpy(slot->path, path, path_len + 1);
    slot->cut.store(0);
    slot->base.store(reinterpret_cast<uintptr_t>(p));
    slot->len.store((size + g_page_size - 1) & ~(g_page_size - 1));
    d.data = input_bytes(static_cast<const char*>(p), static_cast<size_t>(size));
    d.len = static_cast<int64_t>(size);
    return true;
}

// Reads size bytes of fd into d.data in one block. Returns 0, or -1 with the
// error set when the block cannot be had or fewer bytes come.
int
read_sized(int fd, uint64_t size, const char* path, doc& d)
{
    block_ptr block(size <= SIZE_MAX / 2 ? static_cast<char*>(fv_malloc(size)) : nullptr);
    uint64_t got = 0;
    while (block && got < size) {
        ssize_t n = read(fd, block.get() + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<uint64_t>(n);
    }
    if (!block || got < size) {
        d.memory_failed = !block;
        set_error("read error on %s", path);
        return -1;
    }
    d.data = input_bytes(std::move(block));
    d.len = static_cast<int64_t>(size);
    return 0;
}

// Reads fd to its end into d.data, in a block that doubles as it fills.
// Returns 0, or -1 with the error set when nothing comes, a read fails or
// the block cannot grow.
int
read_to_end(int fd, const char* path, doc& d)
{
    constexpr size_t FIRST_BLOCK = size_t{1} << 16;
    block_ptr block;
    size_t cap = 0;
    size_t got = 0;
    for (;;) {
        if (got == cap) {
            size_t grown = cap ? cap * 2 : FIRST_BLOCK;
            void* p = cap <= SIZE_MAX / 2 && grown <= static_cast<size_t>(INT64_MAX)
                          ? fv_realloc(block.get(), grown)
                          : nullptr;
            if (!p) {
                d.memory_failed = true;
                break;
            }
            (void)block.release();
            block.reset(static_cast<char*>(p));
            cap = grown;
        }
        ssize_t n = read(fd, block.get() + got, cap - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            if (got == 0) {
                set_error("empty input file: %s", path);
                return -1;
            }
            d.data = input_bytes(std::move(block));
            d.len = static_cast<int64_t>(got);
            return 0;
        }
        if (n < 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    set_error("read error on %s", path);
    return -1;
}

// Mappings from this size on are torn down in pieces on several threads.
constexpr size_t PARALLEL_UNMAP_MIN = size_t{16} << 20;

// Unmaps the len bytes mapped at p, on one thread when sparse (few of its
// pages were read, so there are few to drop). Dropping the page table entries is most
// of what munmap costs on a large mapping, and munmap does it on one thread;
// MADV_DONTNEED does the same for a range under a shared hold of the memory
// map, so with the threads of a load each piece's pages go in parallel
// first. A piece that fails, or threads that do not start, leave their
// pages to munmap.
void
unmap_input(const char* p, size_t len, bool sparse)
{
    int n = len >= PARALLEL_UNMAP_MIN && !sparse ? worker_count(static_cast<int64_t>(len)) : 1;
    if (n > 1) {
        auto piece = static_cast<size_t>(piece_bytes(static_cast<int64_t>(len), n));
        piece = (piece + g_page_size - 1) & ~(g_page_size - 1);
        auto pieces = static_cast<int64_t>((len + piece - 1) / piece);
        auto* base = const_cast<char*>(p);
        (void)for_each_piece(n, pieces, [&](int64_t k, int) {
            size_t from = static_cast<size_t>(k) * piece;
            (void)madvise(base + from, std::min(piece, len - from), MADV_DONTNEED);
        });
    }
    munmap(const_cast<char*>(p), len);
}

} // namespace

input_bytes::input_bytes(const char* mapping, size_t len) : ptr_(mapping), map_len_(len)
{}

input_bytes&
input_bytes::operator=(input_bytes&& o) noexcept
{
    if (this != &o) {
        reset();
        ptr_ = o.ptr_;
        map_len_ = o.map_len_;
        sparse_ = o.sparse_;
        block_ = std::move(o.block_);
        o.ptr_ = nullptr;
        o.map_len_ = 0;
        o.sparse_ = false;
    }
    return *this;
}

void
input_bytes::reset()
{
    if (map_len_ > 0) {
        // The slot is emptied before the pages go, so that the handler never
        // remaps an address range the process may reuse.
        if (map_slot* s = slot_of(ptr_)) {
            s->len.store(0);
            if (s->cut.load() && !g_cut_path[0]) {
                std::memcpy(g_cut_path, s->path, sizeof g_cut_path);
            }
            s->base.store(0);
        }
        unmap_input(ptr_, map_len_, sparse_);
    }
    block_.reset();
    ptr_ = nullptr;
    map_len_ = 0;
    sparse_ = false;
}

void
input_cut_clear()
{
    g_cut_path[0] = 0;
}

const char*
input_cut_path()
{
    if (g_cut_path[0]) {
        return g_cut_path;
    }
    for (map_slot& s : g_slots) {
        if (s.len.load() && s.cut.load()) {
            return s.path;
        }
    }
    return nullptr;
}

input_file&
input_file::operator=(input_file&& o) noexcept
{
    if (this != &o) {
        if (fd >= 0) {
            close(fd);
        }
        fd = o.fd;
        size = o.size;
        mtime_ns = o.mtime_ns;
        o.fd = -1;
    }
    return *this;
}

input_file::~input_file()
{
    if (fd >= 0) {
        close(fd);
    }
}

bool
input_unchanged(const doc& d)
{
    struct stat st;
    return d.input.fd >= 0 && fstat(d.input.fd, &st) == 0 && st.st_size == d.input.size &&
           mtime_ns_of(st) == d.input.mtime_ns;
}

bool
input_intact(const doc& d)
{
    if (d.data.mapped()) {
        const map_slot* s = slot_of(d.data.get());
        if (!s || s->cut.load()) {
            return false;
        }
    }
    return d.input.fd < 0 || input_unchanged(d);
}

int
check_input(doc& d, const char* path)
{
    // Bytes read into memory are the load's own copy: a later change of the
    // file cannot reach them (the writers, which copy from the file again,
    // check it with input_intact before they replace the target). Only a
    // mapping can change under the load.
    if (!d.data.mapped() || input_intact(d)) {
        return 0;
    }
    // The load reports the cut itself: releasing the mapping must not
    // report it again.
    if (map_slot* s = slot_of(d.data.get())) {
        s->cut.store(0);
    }
    set_error("file changed while being read: %s", path);
    return -1;
}

int
read_file(const char* path, doc& d)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        set_error("cannot open %s", path);
        return -1;
    }
    return read_open_file(fd, path, d);
}

int
read_open_file(int fd, const char* path, doc& d)
{
    // A pipe or device has no size: it is read to its end.
    struct stat st;
    bool stat_ok = fstat(fd, &st) == 0;
    int rc = -1;
    if (stat_ok && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        rc = read_to_end(fd, path, d);
    } else if (!stat_ok || st.st_size < 1) {
        set_error("empty input file: %s", path);
    } else {
        auto size = static_cast<uint64_t>(st.st_size);
        bool mapped = S_ISREG(st.st_mode) && map_sized(fd, size, path, d);
        rc = mapped ? 0 : read_sized(fd, size, path, d);
        if (rc == 0) {
            d.input.fd = fd;
            d.input.size = static_cast<int64_t>(st.st_size);
            d.input.mtime_ns = mtime_ns_of(st);
            if (mapped && g_knobs.after_map_hook) {
                g_knobs.after_map_hook(path);
            }
            return 0;
        }
    }
    close(fd);
    return rc;
}
