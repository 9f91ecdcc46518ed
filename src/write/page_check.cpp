// The page count a written file reports, checked against its input's
// before the file takes the target's place.
#include "write/sink.h"

#include <cstdio>
#include <unistd.h>

namespace {

// The pages a loaded document reports.
int64_t
reported_pages(const doc& d)
{
    return d.pages_ok ? static_cast<int64_t>(d.pages.size()) : 0;
}

} // namespace

bool
out_keeps_pages(const out_file& o, const doc& d, const char* source)
{
    // A device or a pipe cannot be read back; neither can an unnamed
    // temporary where /proc is not mounted.
    if (o.in_place || o.fd < 0) {
        return true;
    }
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", o.fd);
    const char* path = o.named.empty() ? proc : o.named.c_str();
    if (access(path, R_OK) != 0) {
        return true;
    }
    // A file that does not load (one the writer left without objects)
    // reports no pages. A load that ran short of memory, or lost objects
    // (for memory: the new file holds no object streams to spend a decode
    // budget on), tells nothing of its pages.
    doc out;
    int64_t pages = doc_load_ex(path, out, ENCRYPTED_OPEN) == 0 ? reported_pages(out) : 0;
    if (out.memory_failed || out.objects_lost) {
        set_error("out of memory");
        return false;
    }
    if (pages != reported_pages(d)) {
        set_error("page count would change from %ld to %ld in writing %s",
                  static_cast<long>(reported_pages(d)), static_cast<long>(pages), source);
        return false;
    }
    return true;
}
