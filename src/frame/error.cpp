#include "frame/frame.h"
#include "frame/test_knobs.h"

#include <cstdio>

namespace {
char g_err[1024];
} // namespace

void
set_error(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_err, sizeof g_err, fmt, ap);
    va_end(ap);
}

void
clear_error()
{
    g_err[0] = 0;
}

const char*
error_text()
{
    return g_err;
}

bool
alloc_permitted()
{
    if (g_knobs.alloc_fail_countdown <= 0) {
        return true;
    }
    return --g_knobs.alloc_fail_countdown != 0;
}

void*
fv_malloc(size_t n)
{
    return alloc_permitted() ? std::malloc(n) : nullptr;
}

void*
fv_realloc(void* p, size_t n)
{
    return alloc_permitted() ? std::realloc(p, n) : nullptr;
}
