// `set` Title on a large PDF against cp and the read + write floor, each
// with and without fsync, and the peak memory of each job.
//   FOLVEX_BENCH_PDF=/tmp/folvex-bench/large-100mb.pdf build-bench/bench/bench_write
// (bench/make_inputs.sh builds such a file from the corpus.) The outputs go
// to FOLVEX_BENCH_OUT (default: the input's directory), so that a range
// copy stays on one file system.
//
// Jobs: load (the load every writer starts with, alone), cp (arg 1 adds an
// fsync of the copy, which cp itself does not do), floor (one read of the
// whole file into memory, one write of it to a new file; arg 1 adds fsync),
// set (folvex_write with Title; sync 0 skips every fsync, path 0 is the
// default (ranges at the same offset within a page copied file to file, the
// others written from the loaded bytes), 1 writes every range from the
// loaded bytes, 2 builds the whole file in memory first),
// write_loaded (the same write of an input loaded once, without the load). Each job reports
// peak_rss_mib, the maximum resident set of one run in a child process, file_mib and table_mib (the
// object table and the xref offsets of the input); set also over_load_mib, its peak less that of
// the load alone, which holds the input's bytes.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "load/load.h"
#include "write/write.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

const char*
bench_file()
{
    const char* p = std::getenv("FOLVEX_BENCH_PDF");
    return p ? p : "/tmp/folvex-bench/large-100mb.pdf";
}

// The output path of every job.
std::string
out_path()
{
    const char* dir = std::getenv("FOLVEX_BENCH_OUT");
    std::string in = bench_file();
    std::string base =
        dir ? dir : in.substr(0, in.rfind('/') == std::string::npos ? 0 : in.rfind('/'));
    return (base.empty() ? "." : base) + "/bench-write-out.pdf";
}

double
file_mib(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<double>(st.st_size) / (1 << 20) : 0;
}

// Runs /bin/cp from to; true when it succeeded.
bool
run_cp(const std::string& from, const std::string& to)
{
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens path and waits until its data is on the disk.
bool
fsync_path(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

// The floor: the whole file read into one block, then written to a new file
// in one write, with fsync when sync is set.
bool
read_write(const std::string& from, const std::string& to, bool sync)
{
    int in = open(from.c_str(), O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        return false;
    }
    auto n = static_cast<size_t>(st.st_size);
    std::unique_ptr<char[]> data(new char[n]);
    size_t got = 0;
    for (ssize_t r = 1; got < n && r > 0; got += static_cast<size_t>(r > 0 ? r : 0)) {
        r = read(in, data.get() + got, n - got);
    }
    close(in);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t put = 0;
    for (ssize_t w = 1; out >= 0 && put < n && w > 0; put += static_cast<size_t>(w > 0 ? w : 0)) {
        w = write(out, data.get() + put, n - put);
    }
    bool ok = out >= 0 && got == n && put == n && (!sync || fsync(out) == 0);
    if (out >= 0) {
        close(out);
    }
    return ok;
}

// The maximum resident set, in MiB, of one run of job in a child process.
double
peak_rss_mib(const std::function<bool()>& job)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(job() ? 0 : 1);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) {
        return -1;
    }
    return static_cast<double>(ru.ru_maxrss) / 1024;
}

// The object table of the input and the write's offset and generation
// per number, in MiB.
double
table_mib()
{
    doc d;
    if (doc_load_ex(bench_file(), d, 0) != 0) {
        return -1;
    }
    double bytes = static_cast<double>(d.objects.capacity() * sizeof(objent)) +
                   static_cast<double>(d.max_num + 1) * (sizeof(int64_t) + sizeof(uint16_t)) +
                   static_cast<double>(d.objects.size() * sizeof(void*));
    return bytes / (1 << 20);
}

// RssAnon of this process in KiB, from /proc/self/status; -1 without it.
long
rss_anon_kib()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) {
            break;
        }
    }
    if (f) {
        std::fclose(f);
    }
    return kib;
}

// The largest private (anonymous) resident memory, in MiB, seen while job
// runs once in a child process, sampled every half millisecond: unlike the
// resident set it leaves out the pages of a mapped input.
double
peak_anon_mib(const std::function<bool()>& job)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        std::atomic<bool> done{false};
        std::atomic<long> peak{rss_anon_kib()};
        std::thread sampler([&] {
            while (!done.load()) {
                peak.store(std::max(peak.load(), rss_anon_kib()));
                usleep(500);
            }
        });
        bool ok = job();
        done.store(true);
        sampler.join();
        long kib = ok ? peak.load() : -1;
        (void)!write(fds[1], &kib, sizeof kib);
        _exit(0);
    }
    close(fds[1]);
    long kib = -1;
    bool got = pid > 0 && read(fds[0], &kib, sizeof kib) == static_cast<ssize_t>(sizeof kib);
    close(fds[0]);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return got && kib >= 0 ? static_cast<double>(kib) / 1024 : -1;
}

// Times job, with the output removed before each run, and reports the
// peak memory of one run.
void
run_job(benchmark::State& state, const std::function<bool()>& job)
{
    std::string out = out_path();
    for (auto _ : state) {
        state.PauseTiming();
        unlink(out.c_str());
        state.ResumeTiming();
        if (!job()) {
            state.SkipWithError("the job failed");
            break;
        }
    }
    unlink(out.c_str());
    state.counters["peak_rss_mib"] = peak_rss_mib(job);
    state.counters["peak_anon_mib"] = peak_anon_mib(job);
    state.counters["file_mib"] = file_mib(bench_file());
    state.counters["table_mib"] = table_mib();
    unlink(out.c_str());
}

// Loads the input as every writer does first.
bool
load_only()
{
    doc d;
    return doc_load_ex(bench_file(), d, 0) == 0;
}

void
BM_load(benchmark::State& state)
{
    run_job(state, load_only);
}

void
BM_cp(benchmark::State& state)
{
    bool sync = state.range(0) != 0;
    run_job(state, [sync] {
        std::string out = out_path();
        return run_cp(bench_file(), out) && (!sync || fsync_path(out));
    });
}

void
BM_floor_read_write(benchmark::State& state)
{
    bool sync = state.range(0) != 0;
    run_job(state, [sync] { return read_write(bench_file(), out_path(), sync); });
}

void
BM_set_title(benchmark::State& state)
{
    g_knobs.write_skip_sync = state.range(0) == 0;
    g_knobs.write_path = static_cast<int>(state.range(1));
    run_job(state, [] {
        std::string out = out_path();
        return folvex_write(bench_file(), out.c_str(), "Bench title", nullptr, nullptr, nullptr) ==
               1;
    });
    state.counters["over_load_mib"] = state.counters["peak_rss_mib"] - peak_rss_mib(load_only);
    g_knobs.write_skip_sync = false;
    g_knobs.write_path = 0;
}

// The write alone: the input loaded once, then written with a new Title
// each time, so that the figure holds the layout and the copy, not the load.
void
BM_write_loaded(benchmark::State& state)
{
    g_knobs.write_skip_sync = state.range(0) == 0;
    g_knobs.write_path = static_cast<int>(state.range(1));
    doc d;
    if (doc_load_ex(bench_file(), d, 0) != 0) {
        state.SkipWithError("the input does not load");
        return;
    }
    run_job(state, [&d] {
        std::string out = out_path();
        return doc_write(d, out.c_str(), {.values = {"Bench title"}, .source = bench_file()});
    });
    g_knobs.write_skip_sync = false;
    g_knobs.write_path = 0;
}

} // namespace

BENCHMARK(BM_load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cp)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_floor_read_write)
    ->ArgName("sync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_set_title)
    ->ArgNames({"sync", "path"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_write_loaded)
    ->ArgNames({"sync", "path"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
