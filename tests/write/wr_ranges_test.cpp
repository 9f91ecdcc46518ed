// The writers' output on its way to the file: the ranges copied from the
// input file, the ranges written from the loaded bytes and the whole file
// built in memory give the same bytes; a write fails when the input changes
// under it; a file with several hard links is rewritten through its inode.
#include "folvex.h"
#include "frame/frame.h"
#include "frame/test_knobs.h"
#include "hostile/hostile_gen.h"
#include "load/load.h"
#include "support/fixture.h"
#include "support/wr_support.h"
#include "write/sink.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::pdf_builder;

struct writer {
    const char* name;
    std::function<int(const char* in, const char* out)> run;
};

// Every export that writes a file.
const std::vector<writer>&
all_writers()
{
    static const std::vector<writer> all = {
        {"write", [](const char* in,
                     const char* out) { return folvex_write(in, out, "New", "A", nullptr, "k"); }},
        {"clear", [](const char* in, const char* out) { return folvex_clear(in, out); }},
        {"write_xmp",
         [](const char* in, const char* out) {
             return folvex_write_xmp(in, out, "{\"dc:title\":\"New\"}");
         }},
        {"clear_xmp", [](const char* in, const char* out) { return folvex_clear_xmp(in, out); }},
        {"write_full",
         [](const char* in, const char* out) {
             return folvex_write_full(in, out, "{\"title\":\"New\",\"creator\":\"C\"}");
         }},
        {"write_synced",
         [](const char* in, const char* out) {
             return folvex_write_synced(in, out, "{\"title\":\"New\"}");
         }},
        {"scrub", [](const char* in, const char* out) { return folvex_scrub(in, out); }},
    };
    return all;
}

// Sets the write path, and whether writes skip fsync, for the life of the
// object.
class write_knobs {
public:
    explicit write_knobs(int path, bool skip_sync = false)
    {
        g_knobs.write_path = path;
        g_knobs.write_skip_sync = skip_sync;
    }
    ~write_knobs()
    {
        g_knobs.write_path = 0;
        g_knobs.write_skip_sync = false;
        g_knobs.write_hook = nullptr;
    }
    write_knobs(const write_knobs&) = delete;
    write_knobs& operator=(const write_knobs&) = delete;
};

// What w gives from in on each write path (ranges copied, ranges written,
// whole file in memory): the file's bytes, or "0 <error>" when it fails.
std::array<std::string, 3>
outputs_by_path(const writer& w, const std::string& in, const std::string& out)
{
    std::array<std::string, 3> got;
    for (int path = 0; path < 3; path++) {
        write_knobs knobs(path, true);
        // The same random bytes (the scrub's identifier, AES IVs) on each path.
        g_knobs.random_fixed = 1;
        int rc = w.run(in.c_str(), out.c_str());
        g_knobs.random_fixed = 0;
        got[static_cast<size_t>(path)] =
            rc == 1 ? fixture::read_file(out) : "0 " + wr::last_error_text();
        std::error_code ec;
        fs::remove(out, ec);
    }
    return got;
}

// Checks that every write path gives the bytes the whole-file path gives;
// the number of writes that succeeded.
int
expect_paths_agree(const std::string& in, const std::string& out)
{
    int written = 0;
    for (const writer& w : all_writers()) {
        SCOPED_TRACE(w.name);
        std::array<std::string, 3> got = outputs_by_path(w, in, out);
        EXPECT_TRUE(got[0] == got[2]) << "copied ranges differ from the whole file";
        EXPECT_TRUE(got[1] == got[2]) << "written ranges differ from the whole file";
        written += got[2].rfind("0 ", 0) == 0 ? 0 : 1;
    }
    return written;
}

// Stream data of n bytes that no scan takes for a keyword.
std::string
data_of(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    }
    return s;
}

// A catalog, a page tree with one page, and the Info dictionary 4.
pdf_builder
one_page()
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 9 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R>>");
    b.obj(4, "<</Title(Old)/Producer(P)>>");
    return b;
}

// The files besides the corpus whose writes every path must agree on:
// long streams that are copied as ranges, layouts whose bytes differ from
// the written ones, and hostile files.
std::vector<std::pair<const char*, std::string>>
fixture_files()
{
    std::vector<std::pair<const char*, std::string>> files;
    pdf_builder big = one_page();
    big.stream(5, "", data_of(3 << 20));
    big.stream(6, "/Filter/FlateDecode", fixture::deflate(data_of(200000)));
    big.stream(9, "/Type/Metadata/Subtype/XML", "<x:xmpmeta/>");
    big.xref_trailer("/Root 1 0 R/Info 4 0 R");
    files.emplace_back("long streams", big.bytes());

    pdf_builder odd = one_page();
    odd.raw("5 0 obj\r\n<</Length 7 0 R>>stream\r\n" + data_of(100000) +
            "\r\nendstream endobj\r\n");
    odd.stream(6, "", data_of(90000), 5);
    odd.obj(7, "100000");
    odd.raw("8 0 obj <</Length 12>>\nstream\nshort" + data_of(70000) + "\nendstream\nendobj\n");
    odd.stream(9, "/Type/Metadata/Subtype/XML", "<x:xmpmeta/>");
    odd.obj(3, "<</Type/Page/Parent 2 0 R/Contents 8 0 R>>");
    odd.xref_trailer("/Root 1 0 R/Info 4 0 R");
    files.emplace_back("CRLF, wrong lengths, a number twice", odd.bytes());

    pdf_builder packed = one_page();
    packed.stream(5, "", data_of(80000));
    packed.objstm(10, {{11, "<</A(stream % not a comment)>>"}, {12, "[(endobj) 1 2]"}});
    packed.xref_trailer("/Root 1 0 R/Info 11 0 R");
    files.emplace_back("object stream", packed.bytes());

    std::string many = fixture::simple_pdf(1);
    many.resize(many.rfind("\nxref\n") + 1);
    for (int i = 0; i < 70000; i++) {
        many += std::to_string(i + 5) + " 0 obj\n[" + std::to_string(i) + "]\nendobj\n";
    }
    files.emplace_back("many small objects", many + "trailer\n<</Root 1 0 R>>\n");

    files.emplace_back("huge integers", hostile::huge_integers_pdf());
    files.emplace_back("object number cap", hostile::object_number_cap_pdf());
    files.emplace_back("every byte", hostile::every_byte_pdf());
    files.emplace_back("kids loop", hostile::kids_loop_pdf());
    return files;
}

TEST(WriteRanges, FixturesAgreeOnEveryPath)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    for (const auto& [name, bytes] : fixture_files()) {
        SCOPED_TRACE(name);
        std::string in = dir.write("in.pdf", bytes);
        EXPECT_GT(expect_paths_agree(in, dir.path() + "/out.pdf"), 0);
    }
    EXPECT_EQ(wr::dir_names(dir.path()), std::vector<std::string>{"in.pdf"});
}

TEST(WriteRanges, CorpusAgreesOnEveryPath)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    int files = 0;
    int written = 0;
    for (const std::string& in : fixture::list_files(corpus)) {
        SCOPED_TRACE(in);
        files++;
        written += expect_paths_agree(in, out);
    }
    EXPECT_GT(files, 700);
    EXPECT_GT(written, 3000);
}

// The input named by the hook below.
std::string g_touched;

// Moves the modification time of g_touched, to a new second each time,
// once the temporary is complete.
bool
touch_input(write_point at)
{
    static time_t next = 1000000000;
    if (at == write_point::complete) {
        timespec times[2] = {{0, UTIME_OMIT}, {next++, 0}};
        (void)utimensat(AT_FDCWD, g_touched.c_str(), times, 0);
    }
    return false;
}

TEST(WriteRanges, InputChangedWhileWritingFails)
{
    fixture::temp_dir dir;
    std::string bytes = one_page().xref_trailer("/Root 1 0 R/Info 4 0 R").bytes();
    for (bool same : {false, true}) {
        SCOPED_TRACE(same ? "output is the input" : "separate output");
        std::string in = dir.write("in.pdf", bytes);
        std::string out = same ? in : dir.write("out.pdf", "OLD\n");
        std::string before = fixture::read_file(out);
        for (const writer& w : all_writers()) {
            SCOPED_TRACE(w.name);
            write_knobs knobs(0);
            g_touched = in;
            g_knobs.write_hook = touch_input;
            EXPECT_EQ(w.run(in.c_str(), out.c_str()), 0);
            EXPECT_EQ(wr::last_error_text(), "input file changed while being written: " + in);
            EXPECT_EQ(fixture::read_file(out), before);
        }
        std::vector<std::string> left = {"in.pdf", "out.pdf"};
        if (same) {
            left.pop_back();
        }
        EXPECT_EQ(wr::dir_names(dir.path()), left);
        fs::remove(dir.path() + "/out.pdf");
    }
}

// The inode, link count and permission bits of path.
struct stat
stat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// A range of input bytes the sink is asked for fails the write unless it
// lies inside the input: bytes left out must never pass as a whole file.
TEST(WriteRanges, RangeOutsideTheInputFailsTheSink)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", fixture::simple_pdf(1, "/Title(Range)"));
    doc d;
    ASSERT_EQ(doc_load_ex(in.c_str(), d, 0), 0) << error_text();
    struct row {
        const char* what;
        int64_t from;
        int64_t to;
        bool ok;
    };
    const row rows[] = {{"whole input", 0, d.len, true},
                        {"empty", 5, 5, true},
                        {"past the end", 0, d.len + 1, false},
                        {"before the start", -1, 4, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string out = dir.path() + "/out.bin";
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        sink s;
        ASSERT_TRUE(sink_start(s, d, fd, out.c_str()));
        sink_input(s, r.from, r.to);
        EXPECT_EQ(sink_finish(s), r.ok);
        close(fd);
        if (r.ok) {
            EXPECT_EQ(fixture::read_file(out),
                      std::string(d.bytes().substr(static_cast<size_t>(r.from),
                                                   static_cast<size_t>(r.to - r.from))));
        } else {
            EXPECT_EQ(std::string(error_text()), "short write to " + out);
        }
    }
}

TEST(WriteRanges, RunsGoFileToFileOnlyAtTheSameOffsetInAPage)
{
    // A run of 100000 input bytes at offset 4096, after prefix bytes of new
    // text: a prefix of 0 or 4096 bytes puts it at the same offset within a
    // page of both files, one of 2 or 4095 bytes shifts it.
    fixture::temp_dir dir;
    pdf_builder b;
    b.obj(1, "<</Type/Catalog>>").stream(2, "", data_of(200000));
    std::string in = dir.write("in.pdf", b.bytes());
    doc d;
    ASSERT_EQ(doc_load_ex(in.c_str(), d, 0), 0) << error_text();
    constexpr int64_t FROM = 4096;
    constexpr int64_t TO = FROM + 100000;
    ASSERT_GT(d.len, TO);
    // Whether this file system copies between files at all.
    bool copies = false;
    {
        std::string probe = dir.path() + "/probe.bin";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        int64_t before = g_file_copied_bytes;
        EXPECT_TRUE(copy_file_bytes(d.input.fd, 0, fd, 4096, nullptr));
        copies = g_file_copied_bytes - before == 4096;
        close(fd);
    }
    struct row {
        size_t prefix;
        bool file_to_file;
    };
    const row rows[] = {{0, true}, {4096, true}, {2, false}, {4095, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.prefix);
        std::string out = dir.path() + "/out.bin";
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::string prefix(r.prefix, 'p');
        int64_t copied = g_file_copied_bytes;
        sink s;
        ASSERT_TRUE(sink_start(s, d, fd, out.c_str()));
        sink_str(s, prefix);
        sink_input(s, FROM, TO);
        EXPECT_TRUE(sink_finish(s));
        close(fd);
        EXPECT_TRUE(fixture::read_file(out) ==
                    prefix + std::string(d.bytes().substr(FROM, TO - FROM)));
        EXPECT_EQ(g_file_copied_bytes - copied, r.file_to_file && copies ? TO - FROM : 0);
    }
}

TEST(WriteRanges, InPlaceKeepsHardLinks)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string bytes = one_page().xref_trailer("/Root 1 0 R/Info 4 0 R").bytes();
    std::string fresh = dir.path() + "/fresh.pdf";
    std::string in = dir.write("in.pdf", bytes);
    ASSERT_EQ(folvex_write(in.c_str(), fresh.c_str(), "New", 0, 0, 0), 1);
    std::string want = fixture::read_file(fresh);
    std::string other = dir.path() + "/other.pdf";
    // One link: replaced by a new file. Two: rewritten through the inode.
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "two links" : "one link");
        in = dir.write("in.pdf", bytes);
        ASSERT_EQ(chmod(in.c_str(), 0640), 0);
        if (linked) {
            ASSERT_EQ(link(in.c_str(), other.c_str()), 0);
        }
        ino_t before = stat_of(in).st_ino;
        ASSERT_EQ(folvex_write(in.c_str(), in.c_str(), "New", 0, 0, 0), 1) << folvex_last_error();
        struct stat st = stat_of(in);
        EXPECT_EQ(fixture::read_file(in), want);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_ino == before, linked);
        EXPECT_EQ(st.st_nlink, linked ? 2u : 1u);
        if (linked) {
            EXPECT_EQ(fixture::read_file(other), want);
            EXPECT_EQ(stat_of(other).st_ino, before);
        }
    }
    EXPECT_EQ(wr::dir_names(dir.path()),
              (std::vector<std::string>{"fresh.pdf", "in.pdf", "other.pdf"}));
}

// Fails the copy over an inode before its first piece.
bool
fail_inode_copy(write_point at)
{
    return at == write_point::inode_copy;
}

TEST(WriteRanges, FailedCopyOverTheInodeFails)
{
    fixture::temp_dir dir;
    std::string bytes = one_page().xref_trailer("/Root 1 0 R/Info 4 0 R").bytes();
    std::string in = dir.write("in.pdf", bytes);
    std::string other = dir.path() + "/other.pdf";
    ASSERT_EQ(link(in.c_str(), other.c_str()), 0);
    for (const writer& w : all_writers()) {
        SCOPED_TRACE(w.name);
        write_knobs knobs(0);
        g_knobs.write_hook = fail_inode_copy;
        EXPECT_EQ(w.run(in.c_str(), in.c_str()), 0);
        EXPECT_EQ(wr::last_error_text(), "short write to " + in);
        EXPECT_EQ(fixture::read_file(in), bytes);
        EXPECT_EQ(fixture::read_file(other), bytes);
    }
    EXPECT_EQ(wr::dir_names(dir.path()), (std::vector<std::string>{"in.pdf", "other.pdf"}));
}

// The step refuse_step refuses.
write_point g_refused = write_point::complete;

bool
refuse_step(write_point at)
{
    return at == g_refused;
}

// However the temporary is made (unnamed and linked in; named, where the
// file system takes no unnamed file; unnamed, then copied to a named one
// where it cannot be linked in), each kind of target gets the same file,
// keeps its mode and, when it is the input with two links, its inode, and
// no temporary is left.
TEST(WriteRanges, EveryTemporaryGivesTheSameFile)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    pdf_builder b = one_page();
    b.stream(5, "", data_of(200000));
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    std::string bytes = b.bytes();
    std::string in = dir.write("in.pdf", bytes);
    std::string fresh = dir.path() + "/fresh.pdf";
    ASSERT_EQ(folvex_write(in.c_str(), fresh.c_str(), "New", 0, 0, 0), 1);
    std::string want = fixture::read_file(fresh);
    fs::remove(fresh);
    struct temporary {
        const char* name;
        bool refuse;
        write_point step;
    };
    const temporary kinds[] = {{"unnamed", false, write_point::complete},
                               {"named", true, write_point::unnamed_open},
                               {"unnamed, not linked", true, write_point::unnamed_link}};
    const char* targets[] = {"new file", "other file", "input", "input with two links"};
    for (const temporary& t : kinds) {
        for (std::string_view target : targets) {
            SCOPED_TRACE(std::string(t.name) + " to " + std::string(target));
            in = dir.write("in.pdf", bytes);
            std::string out = target == "new file"     ? dir.path() + "/out.pdf"
                              : target == "other file" ? dir.write("out.pdf", "OLD\n")
                                                       : in;
            ASSERT_EQ(chmod(in.c_str(), 0640), 0);
            if (target == "other file") {
                ASSERT_EQ(chmod(out.c_str(), 0604), 0);
            }
            std::string other = dir.path() + "/other.pdf";
            if (target == "input with two links") {
                ASSERT_EQ(link(in.c_str(), other.c_str()), 0);
            }
            ino_t before = stat_of(in).st_ino;
            write_knobs knobs(0);
            g_refused = t.step;
            g_knobs.write_hook = t.refuse ? refuse_step : nullptr;
            ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "New", 0, 0, 0), 1)
                << folvex_last_error();
            EXPECT_EQ(fixture::read_file(out), want);
            if (target == "other file") {
                EXPECT_EQ(stat_of(out).st_mode & 07777, 0604u);
            } else if (target != "new file") {
                EXPECT_EQ(stat_of(out).st_mode & 07777, 0640u);
                EXPECT_EQ(stat_of(out).st_ino == before, target == "input with two links");
            }
            if (target == "input with two links") {
                EXPECT_EQ(fixture::read_file(other), want);
            }
            std::vector<std::string> names = {"in.pdf"};
            if (target == "new file" || target == "other file") {
                names.emplace_back("out.pdf");
            }
            if (target == "input with two links") {
                names.emplace_back("other.pdf");
            }
            EXPECT_EQ(wr::dir_names(dir.path()), names);
            std::error_code ec;
            fs::remove(dir.path() + "/out.pdf", ec);
            fs::remove(other, ec);
        }
    }
}

// A limit on the file size stops a range copy half-way, copied in the
// kernel or written: the write fails and the old file stays.
TEST(WriteRanges, FileSizeLimitDuringARangeCopy)
{
    pdf_builder b = one_page();
    b.stream(5, "", data_of(1 << 20));
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.write("out.pdf", "OLD\n");
    for (int path : {0, 1}) {
        SCOPED_TRACE(path);
        write_knobs knobs(path);
        std::string got = wr::with_file_size_limit(300000, [&] {
            int rc = folvex_write(in.c_str(), out.c_str(), "New", 0, 0, 0);
            return std::to_string(rc) + " " + folvex_last_error();
        });
        EXPECT_EQ(got, "0 short write to " + out);
        EXPECT_EQ(fixture::read_file(out), "OLD\n");
    }
    EXPECT_EQ(wr::dir_names(dir.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
}

// A pipe takes no rename and no range copy from a file on some kernels:
// it is written in place, with the bytes a regular file gets.
TEST(WriteRanges, PipeOutputTakesTheSameBytes)
{
    wr::fixed_clock clock;
    pdf_builder b = one_page();
    b.stream(5, "", data_of(1 << 20));
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string file = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_write(in.c_str(), file.c_str(), "New", 0, 0, 0), 1);
    std::string want = fixture::read_file(file);
    std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (int path : {0, 1, 2}) {
        SCOPED_TRACE(path);
        write_knobs knobs(path);
        std::string got;
        std::thread reader([&] { got = fixture::read_file(fifo); });
        EXPECT_EQ(folvex_write(in.c_str(), fifo.c_str(), "New", 0, 0, 0), 1) << folvex_last_error();
        // A write that failed before opening the pipe leaves the reader
        // waiting for a writer.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
        }
        reader.join();
        EXPECT_TRUE(got == want);
    }
}

} // namespace
