// A writer's output on its way to the file: new text is gathered in a
// bounded buffer, and the long runs of bytes it shares with the input (the
// stream data above all, and whole objects whose bytes stay the same) are
// written straight from the loaded bytes, or copied from the input file in
// the kernel where they lie at the same offset within a page.
#include "write/sink.h"

#include "frame/test_knobs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int64_t g_file_copied_bytes = 0;

namespace {

// The buffer is written out once it holds this much.
constexpr uint64_t SINK_FLUSH_AT = uint64_t{1} << 20;
// Room taken at the start, so that the buffer seldom grows.
constexpr size_t SINK_FIRST_CAP = size_t{2} << 20;
// A run of input bytes shorter than this is copied into the buffer: a
// system call of its own costs more than the copy.
constexpr int64_t RUN_MIN = int64_t{1} << 16;
// The most one copy_file_range call is asked for.
constexpr int64_t COPY_STEP = int64_t{1} << 30;
// A run goes file to file only when it starts at the same offset within a
// page of both files: then the kernel copies it page for page, and a file
// system that shares blocks between files (reflinks) need not copy it at
// all. A run shifted against the input is copied from two source pages
// into each page of the output; writing it from the loaded bytes, which
// the load has just read, is about twice as fast as that.
constexpr int64_t COPY_ALIGN = 4096;

// Copies n bytes from offset from of in_fd to out_fd with pread and write;
// false on any error, or when in_fd ends first (errno EIO then).
bool
pread_copy(int in_fd, int64_t from, int out_fd, int64_t n)
{
    char block[1 << 16];
    while (n > 0) {
        size_t want =
            n < static_cast<int64_t>(sizeof block) ? static_cast<size_t>(n) : sizeof block;
        ssize_t got = pread(in_fd, block, want, from);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;
            }
            return false;
        }
        if (!write_all(out_fd, block, static_cast<size_t>(got))) {
            return false;
        }
        from += got;
        n -= got;
    }
    return true;
}

// Writes the buffer to the file and empties it. False with "out of memory"
// set when the buffer lost bytes, or "short write to %s" when the write
// failed; every later piece is then dropped.
bool
flush_buf(sink& s)
{
    if (s.failed) {
        return false;
    }
    if (s.b.failed) {
        set_error("out of memory");
        s.failed = true;
        return false;
    }
    if (s.b.len == 0) {
        return true;
    }
    if (!write_all(s.fd, s.b.data, static_cast<size_t>(s.b.len))) {
        set_error("short write to %s", s.out_path);
        s.failed = true;
        return false;
    }
    s.written += static_cast<int64_t>(s.b.len);
    s.b.len = 0;
    s.b.data[0] = 0;
    return true;
}

// Puts the pending run of input bytes in its place: a short one into the
// buffer, a long one straight into the file after the buffer's bytes.
void
settle_run(sink& s)
{
    if (s.run_from < 0) {
        return;
    }
    int64_t from = s.run_from;
    int64_t n = s.run_to - s.run_from;
    s.run_from = s.run_to = -1;
    const char* mem = s.d->data.get() + from;
    if (n < RUN_MIN) {
        buf_bytes(s.b, mem, static_cast<size_t>(n));
        return;
    }
    if (!flush_buf(s)) {
        return;
    }
    bool aligned = (from - s.written) % COPY_ALIGN == 0;
    bool ok = s.in_fd >= 0 && aligned ? copy_file_bytes(s.in_fd, from, s.fd, n, mem)
                                      : write_all(s.fd, mem, static_cast<size_t>(n));
    if (!ok) {
        set_error("short write to %s", s.out_path);
        s.failed = true;
        return;
    }
    s.written += n;
}

} // namespace

bool
write_all(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool
copy_file_bytes(int in_fd, int64_t from, int out_fd, int64_t n, const char* mem)
{
    loff_t off = from;
    int64_t left = n;
    while (left > 0) {
        auto want = static_cast<size_t>(left < COPY_STEP ? left : COPY_STEP);
        ssize_t c = copy_file_range(in_fd, &off, out_fd, nullptr, want, 0);
        if (c > 0) {
            left -= c;
            g_file_copied_bytes += c;
            continue;
        }
        if (c < 0 && errno == EINTR) {
            continue;
        }
        // Not between these files (EXDEV, EINVAL, ENOSYS and the like), or
        // the input ends early: the rest goes the slow way, which fails in
        // turn on a real write error.
        break;
    }
    int64_t done = n - left;
    if (left == 0) {
        return true;
    }
    if (mem) {
        return write_all(out_fd, mem + done, static_cast<size_t>(left));
    }
    return pread_copy(in_fd, from + done, out_fd, left);
}

bool
sink_start(sink& s, const doc& d, int fd, const char* out_path)
{
    s.d = &d;
    s.fd = fd;
    s.out_path = out_path;
    s.whole = g_knobs.write_path == 2;
    // Ranges come from the input file only while it is the one the bytes
    // were read from.
    bool same_file = d.input.fd >= 0 && d.input.size == d.len;
    s.in_fd = g_knobs.write_path == 0 && same_file ? d.input.fd : -1;
    s.b.data = static_cast<unsigned char*>(fv_malloc(SINK_FIRST_CAP));
    if (!s.b.data) {
        set_error("out of memory");
        return false;
    }
    s.b.cap = SINK_FIRST_CAP;
    s.b.len = 0;
    s.b.data[0] = 0;
    return true;
}

int64_t
sink_pos(const sink& s)
{
    int64_t run = s.run_from >= 0 ? s.run_to - s.run_from : 0;
    return s.written + static_cast<int64_t>(s.b.len) + run;
}

void
sink_bytes(sink& s, const void* p, size_t n)
{
    if (n == 0) {
        return;
    }
    if (!s.whole && s.run_from >= 0 && n <= static_cast<size_t>(s.d->len - s.run_to) &&
        std::memcmp(s.d->data.get() + s.run_to, p, n) == 0) {
        s.run_to += static_cast<int64_t>(n);
        return;
    }
    settle_run(s);
    buf_bytes(s.b, p, n);
}

void
sink_str(sink& s, std::string_view text)
{
    sink_bytes(s, text.data(), text.size());
}

void
sink_fmt(sink& s, const char* fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
        s.b.fail();
        return;
    }
    sink_bytes(s, text, static_cast<size_t>(n));
}

void
sink_input(sink& s, int64_t from, int64_t to)
{
    if (to <= from) {
        return;
    }
    // Callers take ranges from the table; one past the input would leave
    // bytes out, so it fails the write rather than pass in silence.
    if (from < 0 || to > s.d->len) {
        if (!s.failed) {
            set_error("short write to %s", s.out_path);
            s.failed = true;
        }
        return;
    }
    if (s.whole) {
        buf_bytes(s.b, s.d->data.get() + from, static_cast<size_t>(to - from));
        return;
    }
    if (s.run_from >= 0 && from == s.run_to) {
        s.run_to = to;
        return;
    }
    settle_run(s);
    s.run_from = from;
    s.run_to = to;
}

buf&
sink_text(sink& s)
{
    settle_run(s);
    return s.b;
}

void
sink_step(sink& s)
{
    if (!s.whole && s.b.len >= SINK_FLUSH_AT) {
        (void)flush_buf(s);
    }
}

bool
sink_finish(sink& s)
{
    settle_run(s);
    return flush_buf(s);
}
