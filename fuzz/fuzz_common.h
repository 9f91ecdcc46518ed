// Shared pieces of the fuzz targets: the library reads files, so each input
// goes to a per-process scratch file first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Path of a scratch file in /tmp for this process, with the given suffix.
inline std::string
fuzz_scratch_path(const char* suffix)
{
    return "/tmp/folvex-fuzz-" + std::to_string(getpid()) + suffix;
}

// Writes the input to the scratch file and returns its path.
inline std::string
fuzz_write_input(const uint8_t* data, size_t size, const char* suffix = ".pdf")
{
    std::string path = fuzz_scratch_path(suffix);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::abort();
    }
    if (size && std::fwrite(data, 1, size, f) != size) {
        std::abort();
    }
    std::fclose(f);
    return path;
}

// Stops the run when an invariant does not hold.
#define FUZZ_ASSERT(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
