// Helpers of the writer and XMP tests: a fixed clock, files written from a
// byte string, and the output of one write.
#pragma once

#include "support/fixture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wr {

// 2024-01-15T10:30:00Z, the clock every exact-bytes test runs with.
constexpr int64_t FIXED_CLOCK = 1705314600;
constexpr const char* FIXED_PDF_DATE = "D:20240115103000Z";

// Sets the writers' clock for the life of the object.
class fixed_clock {
public:
    explicit fixed_clock(int64_t t = FIXED_CLOCK);
    ~fixed_clock();
    fixed_clock(const fixed_clock&) = delete;
    fixed_clock& operator=(const fixed_clock&) = delete;
};

// The 20-byte xref line of an in-use (or free) entry.
std::string xref_line(int64_t offset, int gen = 0, bool in_use = true);

// The /ID entry finish writes: both strings 16 bytes of X, as mask_id
// writes every identifier.
extern const std::string MASKED_ID;
// file with the 64 hexadecimal digits of its last "/ID [<...><...>]" (two
// strings of 16 bytes) written as X, so that a file compares with a layout
// whatever its identifier; the identifiers have tests of their own.
std::string mask_id(std::string file);

// Builds the bytes of a rewritten file from its pieces, as the writers lay
// them out: the header (of the version given; by default the one of
// fixture::pdf_builder's inputs), the objects in the order given, the xref
// table with count entries, and the trailer entries after /Size, then
// MASKED_ID.
class layout {
public:
    explicit layout(std::string_view version = "1.7");
    // Appends "num gen obj\n" and the rest of the object as given.
    layout& object(int64_t num, std::string_view rest, int gen = 0);
    // The whole file.
    [[nodiscard]] std::string finish(int64_t count, std::string_view trailer_entries) const;

private:
    std::string out_;
    std::vector<std::pair<int64_t, std::pair<int64_t, int>>> at_; // num -> offset, gen
};

std::string last_error_text();
// Whether the security report calls path encrypted: such a file reads, but
// every writer refuses it.
bool is_encrypted(const std::string& path);
// The bytes of the file at path, "" when there is none.
std::string file_or_empty(const std::string& path);

// Output of a writer run over input bytes: the writer gets the input and
// output paths, returns 1 or 0; out is "" when no output file exists, and
// holds the file with its identifier masked (mask_id).
struct write_result {
    int rc = 0;
    std::string error;
    std::string out;
};
template <class F>
write_result
run_writer(std::string_view input, F&& writer)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input);
    std::string out = dir.path() + "/out.pdf";
    write_result r;
    r.rc = writer(in.c_str(), out.c_str());
    r.error = last_error_text();
    r.out = mask_id(file_or_empty(out));
    return r;
}

// One writer as the tests run it on any input: the call with fixed values
// (the title "New" for those that set one), and the title the output's Info
// report then gives: "New", "" for a cleared one, or nullptr for the
// input's own.
struct writer_run {
    const char* name;
    int (*run)(const char* in, const char* out);
    const char* title;
};
// Every writer that writes a whole file, and the incremental update.
const std::vector<writer_run>& every_writer();

// The string value of key in a flat JSON report, "" when absent (values
// with escapes are not read).
std::string json_field(const char* json, const std::string& key);

// Runs fn in a forked child and returns the text it gives back; "child
// failed" when the child did not end normally.
std::string in_child(const std::function<std::string()>& fn);

// Runs fn in a child process whose writes may not make a file longer than
// limit bytes (a write past it fails with EFBIG instead of ending the
// process, as on a full disk) and returns the text fn returned there;
// "child failed" when the child did not end normally.
std::string with_file_size_limit(uint64_t limit, const std::function<std::string()>& fn);

// Names in dir (not recursive, dot entries left out), sorted.
std::vector<std::string> dir_names(const std::string& dir);

} // namespace wr
