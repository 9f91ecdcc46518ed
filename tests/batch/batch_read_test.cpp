// Batch reading of a directory's PDF files.
#include "folvex.h"
#include "support/fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

std::string
file_object(const std::string& name, const std::string& title, int pages, size_t size,
            const char* version = "1.7")
{
    return "{\"file\":\"" + name + "\",\"title\":\"" + title +
           "\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\",\"creator\":\"\","
           "\"producer\":\"\",\"creation_date\":\"\",\"mod_date\":\"\",\"pages\":" +
           std::to_string(pages) + ",\"file_size\":" + std::to_string(size) +
           ",\"pdf_version\":\"" + version + "\"}";
}

// The objects of a batch result, sorted (directory order is not fixed).
std::vector<std::string>
objects_of(const std::string& json)
{
    std::vector<std::string> out;
    EXPECT_EQ(json.front(), '[');
    EXPECT_EQ(json.back(), ']');
    size_t p = 1;
    while (p < json.size() - 1) {
        size_t q = json.find("\"},{\"file\"", p);
        size_t end = q == std::string::npos ? json.size() - 1 : q + 2;
        out.push_back(json.substr(p, end - p));
        p = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BatchRead, ChoosesPdfNames)
{
    fixture::temp_dir dir;
    std::string a = fixture::simple_pdf(1, "/Title(A)");
    std::string b = fixture::simple_pdf(2, "/Title(Upper)");
    std::string x = fixture::simple_pdf(1, "", "1.4");
    dir.write("a.pdf", a);
    dir.write("REPORT.PDF", b);
    dir.write("x.pdf", x);
    dir.write(".hidden.pdf", a);
    dir.write(".pdf", a);
    dir.write("x.pdf.bak", a);
    dir.write("notes.txt", "text");
    std::filesystem::create_directory(dir.path() + "/sub.pdf");
    dir.write("broken.pdf", "no objects at all");
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    ASSERT_NE(json, nullptr);
    std::vector<std::string> want = {file_object("REPORT.PDF", "Upper", 2, b.size()),
                                     file_object("a.pdf", "A", 1, a.size()),
                                     file_object("x.pdf", "", 1, x.size(), "1.4")};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(objects_of(json), want);
    // A failed file leaves its loader message behind although the call
    // succeeded; the directory sub.pdf is passed over without a load.
    EXPECT_EQ(std::string(folvex_last_error()),
              "no PDF objects found — not a PDF: " + dir.path() + "/broken.pdf");
}

TEST(BatchRead, EmptyAndMissingDirectories)
{
    fixture::temp_dir dir;
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    EXPECT_STREQ(json, "[]");
    EXPECT_STREQ(folvex_last_error(), "");
    dir.write("readme.txt", "x");
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    EXPECT_STREQ(json, "[]");

    std::string missing = dir.path() + "/nope";
    const char* untouched = "untouched";
    json = untouched;
    EXPECT_EQ(folvex_batch_read(missing.c_str(), &json), 0);
    EXPECT_EQ(json, untouched);
    EXPECT_EQ(std::string(folvex_last_error()), "cannot open directory " + missing);
}

TEST(BatchRead, NullArguments)
{
    fixture::temp_dir dir;
    dir.write("a.pdf", fixture::simple_pdf(1));
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    std::string before = json;
    EXPECT_EQ(folvex_batch_read(nullptr, &json), 0);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_batch_read(dir.path().c_str(), nullptr), 0);
    // The slot is left as it was.
    EXPECT_EQ(before, json);
}

TEST(BatchRead, LongNamesAreNotCut)
{
    fixture::temp_dir dir;
    // A path past 1023 bytes: the subdirectories make it long.
    std::string deep = dir.path();
    for (int i = 0; i < 6; i++) {
        deep += "/" + std::string(200, 'd');
        std::filesystem::create_directory(deep);
    }
    std::string name = std::string(200, 'n') + ".pdf";
    std::string pdf = fixture::simple_pdf(1, "/Title(Long)");
    std::string full = deep + "/" + name;
    ASSERT_GT(full.size(), 1023u);
    {
        std::FILE* f = std::fopen(full.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(pdf.data(), 1, pdf.size(), f);
        std::fclose(f);
    }
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(deep.c_str(), &json), 1);
    EXPECT_EQ(std::string(json), "[" + file_object(name, "Long", 1, pdf.size()) + "]");
}

TEST(BatchRead, FieldsOnlyFromTrailerInfo)
{
    fixture::temp_dir dir;
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    b.obj(4, "<</Title(Orphan)/Producer(P)>>");
    b.xref_trailer("/Root 1 0 R");
    dir.write("o.pdf", b.bytes());
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    EXPECT_EQ(std::string(json), "[" + file_object("o.pdf", "", 1, b.bytes().size()) + "]");
}

// Lets a reader stuck in opening one of the FIFOs go after a deadline (it
// then reads an empty file), so that a call that would wait forever fails
// its test instead of hanging it.
class fifo_watchdog {
public:
    explicit fifo_watchdog(std::vector<std::string> fifos) : fifos_(std::move(fifos))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~fifo_watchdog()
    {
        done_ = true;
        thread_.join();
    }
    fifo_watchdog(const fifo_watchdog&) = delete;
    fifo_watchdog& operator=(const fifo_watchdog&) = delete;

private:
    void
    run()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < deadline) {
                continue;
            }
            for (const std::string& f : fifos_) {
                int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    close(fd);
                }
            }
        }
    }

    std::vector<std::string> fifos_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A listening-free UNIX socket bound at path; the descriptor stays open.
int
bind_socket(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) {
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
}

// Only regular files are read and stripped, symbolic links to them
// included: a FIFO named *.pdf would block the open for ever.
TEST(BatchRead, OnlyRegularFiles)
{
    std::string pdf = fixture::simple_pdf(1, "/Title(A)");
    struct row {
        const char* what;
        bool links;
        std::vector<std::string> names;
    } rows[] = {
        {"a FIFO next to a PDF", false, {"a.pdf"}},
        {"links, a directory and a socket as well", true, {"a.pdf", "link.pdf"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixture::temp_dir dir;
        fixture::temp_dir out;
        dir.write("a.pdf", pdf);
        std::string fifo = dir.path() + "/x.pdf";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int sock = -1;
        if (r.links) {
            namespace fs = std::filesystem;
            fs::create_symlink("a.pdf", dir.path() + "/link.pdf");
            fs::create_symlink("x.pdf", dir.path() + "/fifolink.pdf");
            fs::create_symlink("gone.pdf", dir.path() + "/dangling.pdf");
            fs::create_directory(dir.path() + "/sub.pdf");
            fs::create_directory_symlink("sub.pdf", dir.path() + "/sublink.pdf");
            sock = bind_socket(dir.path() + "/s.pdf");
            ASSERT_GE(sock, 0);
        }
        fifo_watchdog watchdog({fifo});
        auto start = std::chrono::steady_clock::now();
        const char* json = nullptr;
        ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
        std::vector<std::string> want;
        for (const std::string& n : r.names) {
            want.push_back(file_object(n, "A", 1, pdf.size()));
        }
        EXPECT_EQ(objects_of(json), want);
        EXPECT_STREQ(folvex_last_error(), "");
        EXPECT_EQ(folvex_batch_clear(dir.path().c_str(), out.path().c_str()),
                  static_cast<int>(r.names.size()));
        std::vector<std::string> written;
        for (const auto& e : std::filesystem::directory_iterator(out.path())) {
            written.push_back(e.path().filename().string());
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, r.names);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        if (sock >= 0) {
            close(sock);
        }
    }
}

} // namespace
