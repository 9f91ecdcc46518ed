// Replacing an output file: the new file is whole once the call returns,
// keeps the old file's mode, and a write killed half-way leaves the old
// file and no temporary behind.
#include "folvex.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string OLD = "OLD CONTENT\n";

// A one-page file with a long Info value, so that its rewrite is some
// kilobytes long.
std::string
input_pdf()
{
    return fixture::simple_pdf(1, "/Subject(" + std::string(20000, 'x') + ")");
}

// True when dir takes unnamed temporary files (O_TMPFILE).
bool
takes_unnamed_files(const std::string& dir)
{
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

mode_t
mode_of(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(WriteReplace, ReplacedFileIsWhole)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    // What the write gives on a fresh path.
    std::string fresh = dir.path() + "/fresh.pdf";
    ASSERT_EQ(folvex_write(in.c_str(), fresh.c_str(), "New", 0, 0, 0), 1);
    std::string want = fixture::read_file(fresh);
    std::string out = dir.write("out.pdf", OLD);
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    std::string link = dir.path() + "/link.pdf";
    ASSERT_EQ(symlink("out.pdf", link.c_str()), 0);
    for (const std::string& target : {out, link}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(folvex_write(in.c_str(), target.c_str(), "New", 0, 0, 0), 1);
        EXPECT_EQ(fixture::read_file(out), want);
        EXPECT_EQ(mode_of(out), 0640u);
    }
    EXPECT_EQ(wr::dir_names(dir.path()),
              (std::vector<std::string>{"fresh.pdf", "in.pdf", "link.pdf", "out.pdf"}));
    // In place: the input becomes the new file.
    ASSERT_EQ(folvex_write(in.c_str(), in.c_str(), "New", 0, 0, 0), 1);
    EXPECT_EQ(fixture::read_file(in), want);
}

// The write runs in a child that the file-size limit kills (SIGXFSZ, whose
// default action ends the process) after its first bytes: nothing gets to
// run after the write that passes the limit.
TEST(WriteReplace, KilledWriteLeavesNoTemporary)
{
    fixture::temp_dir dir;
    if (!takes_unnamed_files(dir.path())) {
        GTEST_SKIP() << "the file system of " << dir.path()
                     << " takes no O_TMPFILE files: a killed write leaves its named temporary";
    }
    std::string in = dir.write("in.pdf", input_pdf());
    std::string before_in = fixture::read_file(in);
    for (bool same : {false, true}) {
        SCOPED_TRACE(same ? "output is the input" : "separate output");
        std::string out = same ? in : dir.write("out.pdf", OLD);
        std::string before = fixture::read_file(out);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_DFL);
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            rlimit lim{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &lim);
            (void)folvex_write(in.c_str(), out.c_str(), "new", 0, 0, 0);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not stopped";
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(fixture::read_file(out), before);
        EXPECT_EQ(fixture::read_file(in), before_in);
        std::vector<std::string> left = {"in.pdf", "out.pdf"};
        if (same) {
            left.pop_back();
        }
        EXPECT_EQ(wr::dir_names(dir.path()), left);
        if (!same) {
            std::remove(out.c_str());
        }
    }
}

} // namespace
