// The in-process jobs of bench/run_all.sh, timed inside one process:
//   bench_jobs read  [-r REPS] FILE... | @LIST   folvex_read on every file
//   bench_jobs floor [-r REPS] FILE... | @LIST   read each file into a buffer
//                                                sized once, one memchr pass
// @LIST names a file holding one path a line. Prints one line of JSON with
// the median seconds of the REPS passes (default 1) and what the pass found,
// so bench/peers.py can compare the two modes in the same run.
#include "folvex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The paths named by args: each argument itself, or the lines of the file
// after '@'. An unreadable list file gives no paths from it.
std::vector<std::string>
read_paths(int argc, char** argv, int from)
{
    std::vector<std::string> paths;
    for (int i = from; i < argc; i++) {
        if (argv[i][0] != '@') {
            paths.emplace_back(argv[i]);
            continue;
        }
        std::FILE* f = std::fopen(argv[i] + 1, "rb");
        if (f == nullptr) {
            continue;
        }
        char line[4096];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            size_t n = std::strlen(line);
            while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) {
                n--;
            }
            if (n > 0) {
                paths.emplace_back(line, n);
            }
        }
        std::fclose(f);
    }
    return paths;
}

// The floor for one file: one read into a buffer sized once by fstat, then
// one memchr pass counting '%' bytes. Returns the count, or -1 when the file
// cannot be opened or read.
long
floor_one(const char* path, std::vector<char>& block)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        close(fd);
        return -1;
    }
    auto size = static_cast<size_t>(st.st_size);
    block.resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, block.data() + got, size - got);
        if (r <= 0) {
            close(fd);
            return -1;
        }
        got += static_cast<size_t>(r);
    }
    close(fd);
    long hits = 0;
    const char* p = block.data();
    const char* end = p + size;
    while (p < end) {
        const void* q = std::memchr(p, '%', static_cast<size_t>(end - p));
        if (q == nullptr) {
            break;
        }
        hits++;
        p = static_cast<const char*>(q) + 1;
    }
    return hits;
}

// One pass of the job over paths: the number of files it handled (read and
// scanned, or reported by folvex_read) is stored in *ok.
void
run_pass(bool read_mode, const std::vector<std::string>& paths, long* ok)
{
    std::vector<char> block;
    long n = 0;
    for (const std::string& p : paths) {
        if (read_mode) {
            n += folvex_read(p.c_str()) != nullptr ? 1 : 0;
        } else {
            n += floor_one(p.c_str(), block) >= 0 ? 1 : 0;
        }
    }
    *ok = n;
}

} // namespace

int
main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "floor") != 0)) {
        std::fprintf(stderr, "usage: bench_jobs (read|floor) [-r REPS] FILE... | @LIST\n");
        return 2;
    }
    bool read_mode = std::strcmp(argv[1], "read") == 0;
    int from = 2;
    int reps = 1;
    if (std::strcmp(argv[2], "-r") == 0 && argc > 3) {
        reps = std::max(1, std::atoi(argv[3]));
        from = 4;
    }
    std::vector<std::string> paths = read_paths(argc, argv, from);
    std::vector<double> secs;
    long ok = 0;
    for (int r = 0; r < reps; r++) {
        auto t0 = std::chrono::steady_clock::now();
        run_pass(read_mode, paths, &ok);
        auto t1 = std::chrono::steady_clock::now();
        secs.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(secs.begin(), secs.end());
    std::printf("{\"mode\":\"%s\",\"files\":%zu,\"ok\":%ld,\"reps\":%d,\"median_s\":%.6f,"
                "\"min_s\":%.6f}\n",
                argv[1], paths.size(), ok, reps, secs[secs.size() / 2], secs.front());
    return 0;
}
