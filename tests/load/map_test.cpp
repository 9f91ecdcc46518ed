// Mapped input: which files are mapped, a file that shrinks, grows or gets a
// new time stamp under its mapping, and mapped loads giving the same reports
// as read ones.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "load/load.h"
#include "support/fixture.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

namespace {

using fixture::pdf_builder;

// A valid document of about 3 MiB: one large stream between the page tree
// and the Info dictionary, so that cutting the file loses objects.
std::string
large_pdf()
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>")
        .obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
        .obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>")
        .stream(4, "", std::string(size_t{3} << 20, 'x'))
        .obj(5, "<</Title(Mapped)>>")
        .xref_trailer("/Size 6/Root 1 0 R/Info 5 0 R");
    return b.bytes();
}

// How the hook changes the file in another process.
enum class change { none, shrink, empty, grow, touch };
change g_change = change::none;

// Runs in a child, which may only make plain system calls.
void
apply_change(const char* path)
{
    if (g_change == change::shrink || g_change == change::empty) {
        _exit(truncate(path, g_change == change::shrink ? 4096 : 0) == 0 ? 0 : 1);
    }
    if (g_change == change::grow) {
        int fd = open(path, O_WRONLY | O_APPEND);
        _exit(fd >= 0 && write(fd, "\n%more\n", 7) == 7 ? 0 : 1);
    }
    struct timespec times[2] = {{1, 0}, {1, 0}};
    _exit(utimensat(AT_FDCWD, path, times, 0) == 0 ? 0 : 1);
}

// Changes the file at path from a child process and waits for it.
void
change_in_child(const char* path)
{
    if (g_change == change::none) {
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        apply_change(path);
    }
    int status = 0;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Sets the mapping knobs for one test and puts them back after it.
class Map : public ::testing::Test {
protected:
    void
    SetUp() override
    {
        g_change = change::none;
        g_knobs.after_map_hook = change_in_child;
        unsetenv("FOLVEX_MMAP");
    }
    void
    TearDown() override
    {
        reset_test_knobs();
        unsetenv("FOLVEX_MMAP");
    }
};

// Sum of every byte of d, read the way a scan reads them.
uint64_t
byte_sum(const doc& d)
{
    uint64_t sum = 0;
    for (char c : d.bytes()) {
        sum += static_cast<unsigned char>(c);
    }
    return sum;
}

TEST_F(Map, AFileChangedUnderTheMappingFailsTheLoad)
{
    struct row {
        const char* what;
        change how;
    };
    const row rows[] = {
        {"cut to one page", change::shrink},
        {"cut to nothing", change::empty},
        {"grown", change::grow},
        {"new time stamp", change::touch},
    };
    fixture::temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string path = dir.write("t.pdf", large_pdf());
        g_change = r.how;
        doc d;
        EXPECT_EQ(doc_load_ex(path.c_str(), d, 0), -1);
        EXPECT_EQ(std::string(error_text()), "file changed while being read: " + path);
        d = doc{};
        // The export gives the same error, and the cut is not reported twice.
        path = dir.write("t.pdf", large_pdf());
        EXPECT_EQ(folvex_read(path.c_str()), nullptr);
        EXPECT_EQ(std::string(folvex_last_error()), "file changed while being read: " + path);
        EXPECT_EQ(input_cut_path(), nullptr);
    }
}

// Bytes read into memory are the load's own: a change of the file after the
// read leaves the load standing, while input_intact, which the writers ask
// before they replace their target, sees it. A mapped load sees it at once.
TEST_F(Map, AChangeAfterTheReadFailsOnlyMappedLoads)
{
    fixture::temp_dir dir;
    struct row {
        const char* what;
        int64_t min_size;
        bool mapped;
    };
    const row rows[] = {{"read", int64_t{1} << 40, false}, {"mapped", 1, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        g_knobs.map_min_size = r.min_size;
        std::string path = dir.write("t.pdf", fixture::simple_pdf(1, "/Title(Kept)"));
        doc d;
        ASSERT_EQ(doc_load_ex(path.c_str(), d, 0), 0) << error_text();
        ASSERT_EQ(d.data.mapped(), r.mapped);
        struct timespec times[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_FALSE(input_intact(d));
        EXPECT_EQ(check_input(d, path.c_str()), r.mapped ? -1 : 0);
        if (r.mapped) {
            EXPECT_EQ(std::string(error_text()), "file changed while being read: " + path);
        }
    }
}

TEST_F(Map, ReadingPastACutSeesZerosAndFailsTheExport)
{
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", large_pdf());
    doc d;
    ASSERT_EQ(doc_load_ex(path.c_str(), d, 0), 0);
    ASSERT_TRUE(d.data.mapped());
    EXPECT_TRUE(input_intact(d));
    uint64_t whole = byte_sum(d);
    g_change = change::shrink;
    change_in_child(path.c_str());
    // Only the first page of the file is left; the rest reads as zeros.
    uint64_t cut = byte_sum(d);
    EXPECT_LT(cut, whole);
    EXPECT_EQ(cut, byte_sum(d));
    EXPECT_FALSE(input_intact(d));
    EXPECT_STREQ(input_cut_path(), path.c_str());
    d = doc{};
    EXPECT_STREQ(input_cut_path(), path.c_str());
    input_cut_clear();
    EXPECT_EQ(input_cut_path(), nullptr);
}

TEST_F(Map, RegularFilesFromTheThresholdOnAreMapped)
{
    fixture::temp_dir dir;
    std::string large = dir.write("large.pdf", large_pdf());
    std::string small = dir.write("small.pdf", fixture::simple_pdf(1, "/Title(Small)"));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::string simple = fixture::simple_pdf(1, "/Title(Small)");
    ASSERT_EQ(write(pipe_fds[1], simple.data(), simple.size()),
              static_cast<ssize_t>(simple.size()));
    close(pipe_fds[1]);
    std::string piped = "/dev/fd/" + std::to_string(pipe_fds[0]);
    struct row {
        const char* what;
        std::string path;
        int64_t min_size;
        const char* env; // FOLVEX_MMAP, or nullptr for unset
        bool mapped;
    };
    const row rows[] = {
        {"large", large, int64_t{1} << 20, nullptr, true},
        {"large, mapping on", large, int64_t{1} << 20, "1", true},
        {"large, mapping off", large, int64_t{1} << 20, "0", false},
        {"small", small, int64_t{1} << 20, nullptr, false},
        {"small, threshold 1", small, 1, nullptr, true},
        {"pipe, threshold 1", piped, 1, nullptr, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        g_knobs.map_min_size = r.min_size;
        if (r.env) {
            setenv("FOLVEX_MMAP", r.env, 1);
        } else {
            unsetenv("FOLVEX_MMAP");
        }
        doc d;
        ASSERT_EQ(doc_load_ex(r.path.c_str(), d, 0), 0) << error_text();
        EXPECT_EQ(d.data.mapped(), r.mapped);
        EXPECT_EQ(d.input.fd >= 0, r.path != piped);
        EXPECT_EQ(d.objects.size(), r.path == large ? 5U : 4U);
        EXPECT_TRUE(input_intact(d));
    }
    close(pipe_fds[0]);
}

TEST_F(Map, AFaultOutsideTheLibraryMappingsStillEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", large_pdf());
    std::string other = dir.write("other.bin", std::string(8192, 'y'));
    auto fault_outside = [&] {
        doc d;
        if (doc_load_ex(path.c_str(), d, 0) != 0 || !d.data.mapped()) {
            _exit(3);
        }
        int fd = open(other.c_str(), O_RDWR);
        void* p = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
        if (fd < 0 || p == MAP_FAILED || ftruncate(fd, 0) != 0) {
            _exit(4);
        }
        _exit(static_cast<const volatile char*>(p)[4096]);
    };
#if defined(UNDER_ASAN)
    // The sanitizer's own handler was there first: it reports the fault and
    // exits, or aborts when ASAN_OPTIONS asks for abort_on_error.
    auto sanitizer_ended = [](int status) {
        return ::testing::ExitedWithCode(1)(status) || ::testing::KilledBySignal(SIGABRT)(status);
    };
    EXPECT_EXIT(fault_outside(), sanitizer_ended, "BUS");
#else
    EXPECT_EXIT(fault_outside(), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

// Every single-file report of path, with each failure's error text.
std::string
all_reports(const std::string& path)
{
    using report = const char* (*)(const char*);
    const report reports[] = {folvex_read,    folvex_read_xmp,    folvex_fonts,
                              folvex_images,  folvex_bookmarks,   folvex_security,
                              folvex_analyze, folvex_page_labels, folvex_inventory};
    std::string out;
    for (report r : reports) {
        const char* json = r(path.c_str());
        out += json ? std::string(json) : "error: " + std::string(folvex_last_error());
        out += '\n';
    }
    return out;
}

TEST_F(Map, MappedLoadsGiveTheReportsOfReadOnes)
{
    std::string dir = fixture::corpus_dir();
    if (dir.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    int files = 0;
    for (const std::string& f : fixture::list_files(dir)) {
        if (f.size() < 4 || f.compare(f.size() - 4, 4, ".pdf") != 0) {
            continue;
        }
        SCOPED_TRACE(f);
        setenv("FOLVEX_MMAP", "0", 1);
        std::string read = all_reports(f);
        unsetenv("FOLVEX_MMAP");
        g_knobs.map_min_size = 1;
        std::string mapped = all_reports(f);
        g_knobs.map_min_size = int64_t{1} << 20;
        EXPECT_EQ(mapped, read);
        files++;
    }
    EXPECT_GT(files, 100);
}

} // namespace
