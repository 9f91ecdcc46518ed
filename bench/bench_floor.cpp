// folvex_read on a large PDF beside the floors of touching its bytes once:
// read into memory + memchr, and mmap + memchr (plain, populated, and with
// sequential access advised). The sized pairs compare reading with mapping
// on prefixes of the file, and folvex_read reading or mapping each file of
// FOLVEX_BENCH_SIZED, for the size from which the loader maps; the RSS run
// gives the private memory one folvex_read takes at its peak. The scan
// passes time the byte searches over the file in memory beside memchr.
//   FOLVEX_BENCH_PDF=/tmp/folvex-bench/large-100mb.pdf \
//   FOLVEX_BENCH_SIZED=a.pdf:b.pdf build-bench/bench/bench_floor
#include "floor_passes.h"
#include "folvex.h"
#include "frame/test_knobs.h"
#include "syntax/syntax.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char*
bench_file()
{
    const char* p = std::getenv("FOLVEX_BENCH_PDF");
    return p ? p : "/tmp/folvex-bench/large-100mb.pdf";
}

enum class prefault { none, populate, sequential };

// Maps the file read-only, prefaulted as asked, and counts with memchr.
size_t
map_pass(const char* path, prefault how)
{
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        return 0;
    }
    auto n = static_cast<size_t>(st.st_size);
    int flags = MAP_PRIVATE | (how == prefault::populate ? MAP_POPULATE : 0);
    void* p = mmap(nullptr, n, PROT_READ, flags, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        return 0;
    }
    if (how == prefault::sequential) {
        madvise(p, n, MADV_SEQUENTIAL);
        madvise(p, n, MADV_WILLNEED);
    }
    size_t count = count_z(static_cast<const char*>(p), n);
    munmap(p, n);
    return count;
}

void
BM_floor_read_memchr(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_pass(bench_file()));
    }
}

void
BM_floor_mmap_memchr(benchmark::State& state)
{
    auto how = static_cast<prefault>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(map_pass(bench_file(), how));
    }
    const char* names[] = {"plain", "populate", "sequential+willneed"};
    state.SetLabel(names[state.range(0)]);
}

// folvex_read on path; false with the benchmark skipped when it fails.
bool
folvex_pass(benchmark::State& state, const char* path)
{
    const char* json = folvex_read(path);
    if (!json) {
        state.SkipWithError(folvex_last_error());
        return false;
    }
    benchmark::DoNotOptimize(json);
    return true;
}

// folvex_read, mapping the file (range 1) or reading it (range 0).
void
BM_folvex_read(benchmark::State& state)
{
    if (state.range(0) == 0) {
        setenv("FOLVEX_MMAP", "0", 1);
    }
    for (auto _ : state) {
        if (!folvex_pass(state, bench_file())) {
            break;
        }
    }
    unsetenv("FOLVEX_MMAP");
    state.SetLabel(state.range(0) ? "mapped" : "read");
}

// A file of the first size bytes of the bench file, made once per size.
std::string
prefix_file(int64_t size)
{
    std::string path = "/tmp/folvex-bench-prefix-" + std::to_string(size) + ".pdf";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size == size) {
        return path;
    }
    int in = open(bench_file(), O_RDONLY);
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::unique_ptr<char[]> block(new char[static_cast<size_t>(size)]);
    ssize_t got = in >= 0 ? read(in, block.get(), static_cast<size_t>(size)) : -1;
    if (out >= 0 && got > 0) {
        (void)!write(out, block.get(), static_cast<size_t>(got));
    }
    close(in);
    close(out);
    return path;
}

// The sized pairs: range(0) is the size, range(1) 0 reads and 1 maps; the
// floors count with memchr, folvex_read gets a threshold that maps or not.
void
BM_sized_floor(benchmark::State& state)
{
    std::string path = prefix_file(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.range(1) ? map_pass(path.c_str(), prefault::populate)
                                                : read_pass(path.c_str()));
    }
    state.SetLabel(state.range(1) ? "mmap" : "read");
}

// folvex_read on one file of the list, reading it (range 0) or mapping it
// whatever its size (range 1).
void
BM_sized_folvex(benchmark::State& state, const std::string& path)
{
    g_knobs.map_min_size = state.range(0) ? 1 : INT64_MAX;
    for (auto _ : state) {
        if (!folvex_pass(state, path.c_str())) {
            break;
        }
    }
    g_knobs.map_min_size = int64_t{1} << 20;
    struct stat st;
    state.counters["KiB"] =
        stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1024.0 : 0;
    state.SetLabel(state.range(0) ? "mmap" : "read");
}

// One pair of BM_sized_folvex per file in FOLVEX_BENCH_SIZED (paths
// separated by ':'), so that the threshold is measured on whole PDFs.
void
register_sized()
{
    const char* list = std::getenv("FOLVEX_BENCH_SIZED");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string path = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        std::string name = "BM_sized_folvex/" + path.substr(path.rfind('/') + 1);
        benchmark::RegisterBenchmark(name.c_str(), BM_sized_folvex, path)
            ->Unit(benchmark::kMicrosecond)
            ->Arg(0)
            ->Arg(1);
    }
}

// The file's bytes, read once and kept for the scan passes.
const std::string&
bench_bytes()
{
    static const std::string bytes = [] {
        std::string out;
        int fd = open(bench_file(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
            out.resize(static_cast<size_t>(st.st_size));
            size_t got = 0;
            while (got < out.size()) {
                ssize_t n = read(fd, out.data() + got, out.size() - got);
                if (n <= 0) {
                    break;
                }
                got += static_cast<size_t>(n);
            }
            out.resize(got);
        }
        if (fd >= 0) {
            close(fd);
        }
        return out;
    }();
    return bytes;
}

// One pass of the scan primitives over the file in memory, beside memchr
// over the same bytes: 0 memchr, 1 every "obj" (find_bytes), 2 every
// "endobj" (find_kw), 3 the dictionary walk from every "<<" after an "obj"
// to its close. The rate is in bytes of the file per second.
void
BM_scan_pass(benchmark::State& state)
{
    std::string_view s = bench_bytes();
    if (s.empty()) {
        state.SkipWithError("no bench file");
        return;
    }
    for (auto _ : state) {
        int64_t count = 0;
        switch (state.range(0)) {
        case 0: count = static_cast<int64_t>(count_z(s.data(), s.size())); break;
        case 1:
            for (int64_t p = find_bytes(s, 0, "obj"); p >= 0; p = find_bytes(s, p + 1, "obj")) {
                count++;
            }
            break;
        case 2:
            for (int64_t p = find_kw(s, 0, "endobj"); p >= 0; p = find_kw(s, p + 1, "endobj")) {
                count++;
            }
            break;
        default:
            for (int64_t p = find_bytes(s, 0, "obj"); p >= 0; p = find_bytes(s, p + 1, "obj")) {
                int64_t v = skip_ws(s, p + 3);
                if (v + 1 < ssize(s) && s[static_cast<size_t>(v)] == '<' &&
                    s[static_cast<size_t>(v) + 1] == '<') {
                    count += find_dict_close(s, v, ssize(s)) >= 0 ? 1 : 0;
                }
            }
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ssize(s));
    const char* names[] = {"memchr", "find_bytes obj", "find_kw endobj", "dictionary walks"};
    state.SetLabel(names[state.range(0)]);
}

// RssAnon of this process in KiB, -1 when /proc does not give it.
long
rss_anon_kib()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "RssAnon:", 8) == 0) {
            kib = std::strtol(line + 8, nullptr, 10);
        }
    }
    if (f) {
        std::fclose(f);
    }
    return kib;
}

// One folvex_read with a thread sampling RssAnon every 100 µs: the peak
// above the level before the call, against the file size.
void
BM_folvex_read_rss(benchmark::State& state)
{
    struct stat st;
    if (stat(bench_file(), &st) != 0) {
        state.SkipWithError("no bench file");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        long before = rss_anon_kib();
        std::atomic<bool> done{false};
        std::atomic<long> high{before};
        std::thread sampler([&] {
            while (!done.load()) {
                long now = rss_anon_kib();
                high.store(std::max(high.load(), now));
                usleep(100);
            }
        });
        bool ok = folvex_pass(state, bench_file());
        done.store(true);
        sampler.join();
        if (!ok) {
            break;
        }
        peak = std::max(peak, high.load() - before);
    }
    state.counters["rss_anon_peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["file_MiB"] = static_cast<double>(st.st_size) / 1048576.0;
}

} // namespace

BENCHMARK(BM_floor_read_memchr)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_floor_mmap_memchr)->Unit(benchmark::kMillisecond)->MinTime(2.0)->DenseRange(0, 2);
BENCHMARK(BM_folvex_read)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(1)->Arg(0);
BENCHMARK(BM_sized_floor)
    ->Unit(benchmark::kMicrosecond)
    ->ArgsProduct({benchmark::CreateRange(64 << 10, 16 << 20, 2), {0, 1}});
BENCHMARK(BM_scan_pass)->Unit(benchmark::kMillisecond)->DenseRange(0, 3);
BENCHMARK(BM_folvex_read_rss)->Unit(benchmark::kMillisecond)->Iterations(3);

int
main(int argc, char** argv)
{
    register_sized();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
