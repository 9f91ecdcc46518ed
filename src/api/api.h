// The calling sequences of the exports: each runs its builder, stores the
// result and keeps every exception inside the library.
#pragma once

#include "frame/frame.h"

#include <cstdlib>
#include <new>

// Runs one JSON export: frees the slot, clears the error text, runs build,
// and stores its text in the slot. build returns false after setting its own
// error; an empty buffer gives empty_msg. Nothing escapes.
template <class F>
const char*
json_export(char*& slot, const char* empty_msg, F&& build) noexcept
{
    std::free(slot);
    slot = nullptr;
    clear_error();
    try {
        buf out;
        if (!build(out)) {
            return nullptr;
        }
        if (out.len == 0) {
            set_error("%s", empty_msg);
            return nullptr;
        }
        slot = out.release();
        return slot;
    } catch (const std::bad_alloc&) {
        set_error("%s", empty_msg);
    } catch (...) {
        set_error("internal error");
    }
    return nullptr;
}

// Runs one writing export: build returns true on success, false after setting
// its error. The error text is cleared only on success.
template <class F>
int
write_export(F&& build) noexcept
{
    try {
        if (!build()) {
            return 0;
        }
        clear_error();
        return 1;
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
    } catch (...) {
        set_error("internal error");
    }
    return 0;
}
