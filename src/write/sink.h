// The output of a writer as it is built: new text goes through a bounded
// buffer, unchanged ranges of the input are copied file to file, and the
// finished file takes the target's place.
#pragma once

#include "frame/frame.h"
#include "load/load.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

// The file a write goes to while it is built: an unnamed temporary in the
// target's directory, a named hidden one where the file system takes no
// unnamed files, or the target itself when that is a device or a pipe.
struct out_file {
    int fd = -1;
    const char* out_path = ""; // as the caller gave it, for error texts
    std::string target;        // out_path with its symbolic links followed
    std::string named;         // the named temporary, "" for none
    bool in_place = false;     // fd is the target itself
    bool staged = false;       // fd is a temporary whose bytes go into the device target
    bool exists = false;       // target existed; st holds what stat gave
    struct stat st {};

    out_file() = default;
    out_file(const out_file&) = delete;
    out_file& operator=(const out_file&) = delete;
    // Closes fd and removes a named temporary: a file not committed leaves
    // nothing behind.
    ~out_file();
};

// Opens the file a write to out_path goes to. False with "cannot write %s"
// set for a path that cannot be written (a directory, a link loop, a
// missing directory, no permission). With staged, a device or a pipe is
// written only once the file is complete: it is built in an unnamed
// temporary of $TMPDIR (else /tmp) first, so that the file can be looked
// at before anything reaches the target.
[[nodiscard]] bool out_open(out_file& o, const char* out_path, bool staged = false);
// Makes the complete file written to o.fd the target: on the disk first,
// then linked or renamed into place, or copied over the target's inode when
// that is the input and has more links. False with "input file changed
// while being written: %s" (source) when d's input file no longer has the
// size and time stamp it was read with, or "short write to %s", "close
// error on %s" or "cannot write %s"; a regular target is then untouched
// (except by a failed copy over its inode).
[[nodiscard]] bool out_commit(out_file& o, const doc& d, const char* source);

// True when the complete file written to o.fd reports as many pages as d,
// its input, or cannot be read back (a device or a pipe). False with "page
// count would change from %ld to %ld in writing %s" (source); a file that
// does not load has no pages.
[[nodiscard]] bool out_keeps_pages(const out_file& o, const doc& d, const char* source);

// Copies n bytes from offset from of in_fd to the current position of
// out_fd, in the kernel where it can; when it cannot, the rest is written
// from mem (the same bytes in memory) or, with mem NULL, read from in_fd.
// Short copies are resumed. False on any error (errno kept).
[[nodiscard]] bool copy_file_bytes(int in_fd, int64_t from, int out_fd, int64_t n, const char* mem);
// Writes all n bytes to fd, resuming short writes; false on any error.
[[nodiscard]] bool write_all(int fd, const void* data, size_t n);

// Bytes the writers (and the copies of a finished temporary) have copied
// file to file with copy_file_range since the start of the process.
extern int64_t g_file_copied_bytes;

// The bytes of one write on their way to its output file. Offsets the
// layout records come from sink_pos.
struct sink {
    const doc* d = nullptr;
    int fd = -1;
    const char* out_path = "";
    int in_fd = -1;      // the input file to copy ranges from, -1 to write them from d
    bool whole = false;  // keep the whole file in memory until sink_finish
    bool failed = false; // a write failed, with the error set
    buf b;               // built bytes not yet written
    int64_t written = 0; // bytes already on fd
    // A range of the input that comes next after b, not yet copied.
    int64_t run_from = -1;
    int64_t run_to = -1;
};

// Readies s to write d's new file to fd; false with "out of memory" set
// when its buffer cannot be had.
[[nodiscard]] bool sink_start(sink& s, const doc& d, int fd, const char* out_path);
// The output offset of the next byte.
[[nodiscard]] int64_t sink_pos(const sink& s);
// Appends bytes of new text. Where the input holds the same bytes right
// after a range being copied, the range grows over them instead.
void sink_bytes(sink& s, const void* p, size_t n);
void sink_str(sink& s, std::string_view text);
void sink_fmt(sink& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends the input's bytes [from, to): nothing when to <= from; a range
// not inside the input fails the sink ("short write to %s").
void sink_input(sink& s, int64_t from, int64_t to);
// The buffer to build new text in directly, with every byte appended
// before it already in order ahead of it.
[[nodiscard]] buf& sink_text(sink& s);
// Writes the buffer out once it holds enough; called between pieces.
void sink_step(sink& s);
// Writes out all that is left. False with "out of memory" set when a piece
// could not be built, or the write error set.
[[nodiscard]] bool sink_finish(sink& s);
