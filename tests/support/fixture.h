// Builds small PDF files for tests: plain objects, streams with right or
// wrong /Length, object streams compressed with zlib, classic xref tables
// and xref streams, incremental updates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

// zlib-compressed bytes (tests only; the library has its own decoder).
std::string deflate(std::string_view data, int level = 9);

class pdf_builder {
public:
    explicit pdf_builder(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");

    // Appends raw bytes.
    pdf_builder& raw(std::string_view bytes);
    // Appends "N G obj\n<body>\nendobj\n" and records its offset.
    pdf_builder& obj(int64_t num, std::string_view body, int64_t gen = 0);
    // Appends a stream object; length < 0 writes the true length.
    pdf_builder& stream(int64_t num, std::string_view dict_entries, std::string_view data,
                        int64_t length = -1);
    // Appends an object stream holding the given objects (number, body),
    // Flate-compressed unless compress is false.
    pdf_builder& objstm(int64_t num, const std::vector<std::pair<int64_t, std::string>>& objects,
                        bool compress = true, std::string_view extra = "");
    // Appends a classic xref table of the objects written so far, a trailer
    // with the given entries and startxref.
    pdf_builder& xref_trailer(std::string_view trailer_entries);
    // Appends only "trailer\n<<entries>>\nstartxref\nN\n%%EOF\n" with N = offset.
    pdf_builder& trailer_only(std::string_view trailer_entries, int64_t startxref);
    // Appends an xref stream object (its entries are not real) with the given
    // dictionary entries, then startxref pointing at it.
    pdf_builder& xref_stream(int64_t num, std::string_view dict_entries);

    [[nodiscard]] int64_t offset_of(int64_t num) const;
    [[nodiscard]] int64_t
    size() const
    {
        return static_cast<int64_t>(out_.size());
    }
    [[nodiscard]] const std::string&
    bytes() const
    {
        return out_;
    }

private:
    std::string out_;
    std::vector<std::pair<int64_t, int64_t>> offsets_;
};

// A minimal valid document: catalog 1, pages 2, the given number of pages
// from object 3 on, and optionally an Info dictionary (its entries) as the
// next object, named by the trailer.
std::string simple_pdf(int pages = 1, std::string_view info_entries = "",
                       std::string_view version = "1.7");

// A file in a fresh temporary directory, removed with it when the fixture
// goes away.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    [[nodiscard]] const std::string&
    path() const
    {
        return path_;
    }
    // Writes bytes to name inside the directory; returns the full path.
    std::string write(std::string_view name, std::string_view bytes) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
// Directory of the real-world corpus, "" when it is not there.
std::string corpus_dir();
// Every regular file below dir, sorted.
std::vector<std::string> list_files(const std::string& dir);
// True when the command can be run (found on PATH).
bool have_tool(const char* name);
// Runs a shell command; returns its exit status and fills out with stdout.
int run_command(const std::string& cmd, std::string* out = nullptr);
// s in single quotes for the shell, each quote in it closed, escaped and
// reopened.
std::string shell_quoted(const std::string& s);

} // namespace fixture
