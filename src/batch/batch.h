// Batch reading and stripping of directories, and the comparison of two files.
#pragma once

#include "frame/frame.h"

#include <dirent.h>
#include <memory>
#include <string_view>

// An open directory listing, closed when it goes out of scope.
struct dir_closer {
    void
    operator()(DIR* d) const
    {
        closedir(d);
    }
};
using dir_ptr = std::unique_ptr<DIR, dir_closer>;

// folvex_batch_clear: the number of files written, or -1 with the error set.
[[nodiscard]] int batch_clear(const char* in_dir, const char* out_dir);
[[nodiscard]] bool build_batch_report(const char* dir_path, buf& out);
[[nodiscard]] bool build_compare_report(const char* path_a, const char* path_b, buf& out);
// True for a listed name that is read as a PDF file: not hidden, longer than
// four bytes, ending in ".pdf" in any case.
[[nodiscard]] bool is_pdf_name(std::string_view name);
// True when path names a regular file once symbolic links are followed;
// false for a FIFO, socket, device or directory, and when it cannot be
// examined. Opening a FIFO would wait for a writer.
[[nodiscard]] bool is_regular_file(const char* path);
