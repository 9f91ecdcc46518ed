// The calling sequences of the exports: each runs its builder, stores the
// result and keeps every exception inside the library.
#pragma once

#include "frame/frame.h"
#include "load/load.h"

#include <cstdlib>
#include <new>

// False, with the error set, when a mapped input was cut while the export
// ran: what was built from it holds zeros where the file's bytes were.
inline bool
inputs_held()
{
    const char* cut = input_cut_path();
    if (cut) {
        set_error("file changed while being read: %s", cut);
    }
    return !cut;
}

// Runs one JSON export: frees the slot, clears the error text, runs build,
// and stores its text in the slot. build returns false after setting its own
// error; an empty buffer gives empty_msg; a cut input fails it. Nothing
// escapes.
template <class F>
const char*
json_export(char*& slot, const char* empty_msg, F&& build) noexcept
{
    std::free(slot);
    slot = nullptr;
    clear_error();
    input_cut_clear();
    try {
        buf out;
        if (!build(out) || !inputs_held()) {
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
// its error. The error text is cleared only on success; a cut input fails it.
template <class F>
int
write_export(F&& build) noexcept
{
    input_cut_clear();
    try {
        if (!build() || !inputs_held()) {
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
