// Writes that fail part-way must never damage an existing file: a refused
// rename, a file-size limit, unusable output paths, and a batch strip in
// place with one file it may not replace. Each case checks the result, the
// exact error text, the old bytes and that no temporary file is left.
#include "folvex.h"
#include "support/fixture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::pdf_builder;

// The unprivileged user the refused-rename cases run as.
constexpr uid_t NOBODY = 65534;

// A one-page file with an Info dictionary and an XMP stream.
std::string
input_pdf()
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 5 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
    b.obj(4, "<</Title(Old title)/Producer(Prod)>>");
    b.stream(5, "/Type/Metadata/Subtype/XML",
             "<x:xmpmeta><rdf:RDF><rdf:Description><pdf:Producer>XP</pdf:Producer>"
             "</rdf:Description></rdf:RDF></x:xmpmeta>");
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    return b.bytes();
}

struct writer {
    const char* name;
    std::function<int(const char* in, const char* out)> run;
};

const std::vector<writer>&
writers()
{
    static const std::vector<writer> all = {
        {"folvex_write",
         [](const char* in, const char* out) {
             return folvex_write(in, out, "New", nullptr, nullptr, nullptr);
         }},
        {"folvex_clear", [](const char* in, const char* out) { return folvex_clear(in, out); }},
        {"folvex_write_xmp",
         [](const char* in, const char* out) {
             return folvex_write_xmp(in, out, "{\"dc:title\":\"New\"}");
         }},
        {"folvex_clear_xmp",
         [](const char* in, const char* out) { return folvex_clear_xmp(in, out); }},
        {"folvex_write_full",
         [](const char* in, const char* out) {
             return folvex_write_full(in, out, "{\"title\":\"New\"}");
         }},
    };
    return all;
}

// Runs fn in a child process (as uid when it is not 0) and returns the text
// it gives back; "child failed" when the child could not run it.
std::string
in_child(uid_t uid, const std::function<std::string()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe failed";
    }
    pid_t pid = fork();
    if (pid < 0) {
        return "fork failed";
    }
    if (pid == 0) {
        close(fds[0]);
        if (uid != 0 && setuid(uid) != 0) {
            _exit(2);
        }
        std::string msg = fn();
        (void)!write(fds[1], msg.data(), msg.size());
        _exit(0);
    }
    close(fds[1]);
    std::string msg;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
        msg.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return msg;
}

// "rc error" of one writer call.
std::string
outcome(const writer& w, const std::string& in, const std::string& out)
{
    int rc = w.run(in.c_str(), out.c_str());
    return std::to_string(rc) + " " + folvex_last_error();
}

// The names in dir that a failed write would leave behind.
std::vector<std::string>
temporaries(const std::string& dir)
{
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.rfind(".folvex-", 0) == 0) {
            left.push_back(name);
        }
    }
    return left;
}

// True when every directory from the root down to dir lets other users
// (nobody) pass through it.
bool
others_can_enter(const std::string& dir)
{
    for (fs::path at = fs::absolute(dir);; at = at.parent_path()) {
        struct stat st {};
        if (stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (at == at.root_path()) {
            return true;
        }
    }
}

// A fresh directory, removed with all it holds, on a path nobody can
// walk: below the temporary directory when that path is open to others
// (a private TMPDIR is not), else below /tmp or /var/tmp. path() is empty
// when there is none such.
class open_dir {
public:
    open_dir()
    {
        const char* tmp = std::getenv("TMPDIR");
        for (std::string base : {std::string(tmp && *tmp ? tmp : "/tmp"), std::string("/tmp"),
                                 std::string("/var/tmp")}) {
            std::string pattern = base + "/folvex-open-XXXXXX";
            if (others_can_enter(base) && mkdtemp(pattern.data())) {
                path_ = pattern;
                chmod(path_.c_str(), 0755);
                return;
            }
        }
    }
    ~open_dir()
    {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    open_dir(const open_dir&) = delete;
    open_dir& operator=(const open_dir&) = delete;
    [[nodiscard]] const std::string&
    path() const
    {
        return path_;
    }

private:
    std::string path_;
};

// A directory every user may create files in, but where only a file's
// owner may replace it (the sticky bit), inside a fresh one nobody can
// reach.
std::string
sticky_dir(const open_dir& top)
{
    std::string dir = top.path() + "/shared";
    fs::create_directory(dir);
    chmod(dir.c_str(), 01777);
    return dir;
}

TEST(HostileWrite, RefusedRenameKeepsTheOldFile)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the write as another user whose rename over a "
                        "root-owned file in a sticky directory is refused";
    }
    open_dir top;
    if (top.path().empty()) {
        GTEST_SKIP() << "no temporary directory here (TMPDIR, /tmp, /var/tmp) lets the user "
                        "nobody in";
    }
    std::string dir = sticky_dir(top);
    std::string in = dir + "/in.pdf";
    std::string out = dir + "/out.pdf";
    {
        fixture::temp_dir scratch;
        fs::copy_file(scratch.write("in.pdf", input_pdf()), in);
        fs::copy_file(scratch.write("out.pdf", "OLD CONTENT\n"), out);
    }
    chmod(in.c_str(), 0644);
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(in_child(NOBODY, [&] { return outcome(w, in, out); }), "0 cannot write " + out);
        EXPECT_EQ(fixture::read_file(out), "OLD CONTENT\n");
        EXPECT_TRUE(temporaries(dir).empty());
    }
}

TEST(HostileWrite, FileSizeLimitKeepsTheOldFile)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    std::string out = dir.write("out.pdf", "OLD CONTENT\n");
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.name);
        std::string got = in_child(0, [&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{200, 200};
            setrlimit(RLIMIT_FSIZE, &lim);
            return outcome(w, in, out);
        });
        EXPECT_EQ(got, "0 short write to " + out);
        EXPECT_EQ(fixture::read_file(out), "OLD CONTENT\n");
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }
}

TEST(HostileWrite, UnusableOutputPaths)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    // A directory holding a file, a link into a missing directory, a link
    // to itself, and a path in a missing directory.
    std::string sub = dir.path() + "/sub.pdf";
    fs::create_directory(sub);
    std::string inside = dir.write("sub.pdf/kept.pdf", "KEPT\n");
    std::string dangling = dir.path() + "/dangling.pdf";
    ASSERT_EQ(symlink("missing/x.pdf", dangling.c_str()), 0);
    std::string loop = dir.path() + "/loop.pdf";
    ASSERT_EQ(symlink("loop.pdf", loop.c_str()), 0);
    std::string missing = dir.path() + "/missing/out.pdf";
    for (const writer& w : writers()) {
        for (const std::string& out : {sub, dangling, loop, missing}) {
            SCOPED_TRACE(std::string(w.name) + " to " + out);
            EXPECT_EQ(outcome(w, in, out), "0 cannot write " + out);
        }
        EXPECT_EQ(fixture::read_file(inside), "KEPT\n");
        EXPECT_TRUE(temporaries(dir.path()).empty());
        EXPECT_TRUE(temporaries(sub).empty());
        EXPECT_FALSE(fs::exists(dir.path() + "/missing"));
    }
    struct stat st {};
    EXPECT_EQ(lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(HostileWrite, DanglingLinkIntoAnExistingDirectoryIsFollowed)
{
    // The link names a file that does not exist yet in a directory that
    // does: the file is created there and the link stays a link.
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    std::string link = dir.path() + "/link.pdf";
    ASSERT_EQ(symlink("target.pdf", link.c_str()), 0);
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(outcome(w, in, link), "1 ");
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_NE(folvex_read((dir.path() + "/target.pdf").c_str()), nullptr);
        fs::remove(dir.path() + "/target.pdf");
    }
}

TEST(HostileWrite, BatchClearInPlaceWithOneFileItMayNotReplace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the strip as another user who cannot replace a "
                        "root-owned file in a sticky directory";
    }
    open_dir top;
    if (top.path().empty()) {
        GTEST_SKIP() << "no temporary directory here (TMPDIR, /tmp, /var/tmp) lets the user "
                        "nobody in";
    }
    std::string dir = sticky_dir(top);
    std::string bytes = input_pdf();
    std::vector<std::string> names = {"a.pdf", "b.pdf", "locked.pdf", "c.pdf"};
    {
        fixture::temp_dir scratch;
        std::string src = scratch.write("in.pdf", bytes);
        for (const std::string& name : names) {
            std::string p = dir + "/" + name;
            fs::copy_file(src, p);
            chmod(p.c_str(), 0644);
            if (name != "locked.pdf") {
                ASSERT_EQ(chown(p.c_str(), NOBODY, NOBODY), 0);
            }
        }
    }
    std::string got = in_child(NOBODY, [&] {
        int n = folvex_batch_clear(dir.c_str(), dir.c_str());
        return std::to_string(n) + " " + folvex_last_error();
    });
    EXPECT_EQ(got, "3 cannot write " + dir + "/locked.pdf");
    EXPECT_EQ(fixture::read_file(dir + "/locked.pdf"), bytes);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        SCOPED_TRACE(name);
        std::string stripped = fixture::read_file(dir + "/" + name);
        EXPECT_EQ(stripped.find("/Info"), std::string::npos);
        EXPECT_EQ(stripped.find("/Metadata"), std::string::npos);
        EXPECT_EQ(stripped.find("Old title"), std::string::npos);
        EXPECT_NE(folvex_read((dir + "/" + name).c_str()), nullptr);
    }
    EXPECT_TRUE(temporaries(dir).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

} // namespace
