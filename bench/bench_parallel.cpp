// The Info report, the inventory and the object scan of a large PDF on 1,
// 2, 4 and 8 threads, side by side with the mmap + memchr floor and
// mutool's xref-only reads of the same file. The inventory reads every
// object's keys and references where the Info report reads one dictionary:
// it should cost at most 1.3 times as much.
//   FOLVEX_BENCH_PDF=/tmp/folvex-bench/large-100mb.pdf build-bench/bench/bench_parallel
// (bench/make_inputs.sh builds such a file from the corpus.)
#include "folvex.h"
#include "load/load.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char*
bench_file()
{
    const char* p = std::getenv("FOLVEX_BENCH_PDF");
    return p ? p : "/tmp/folvex-bench/large-100mb.pdf";
}

// Maps the file and counts one byte value with memchr; 0 when it cannot
// be mapped.
size_t
floor_mmap_pass(const char* path)
{
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
        if (fd >= 0) {
            close(fd);
        }
        return 0;
    }
    auto n = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (m == MAP_FAILED) {
        return 0;
    }
    const char* data = static_cast<const char*>(m);
    size_t count = 0;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, 'Z', n - static_cast<size_t>(p - data))));
         p++) {
        count++;
    }
    munmap(m, n);
    return count;
}

void
BM_floor_mmap_memchr(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor_mmap_pass(bench_file()));
    }
}

// folvex_read with FOLVEX_THREADS set to the benchmark's argument.
void
BM_folvex_read_threads(benchmark::State& state)
{
    setenv("FOLVEX_THREADS", std::to_string(state.range(0)).c_str(), 1);
    for (auto _ : state) {
        const char* json = folvex_read(bench_file());
        if (!json) {
            state.SkipWithError(folvex_last_error());
            break;
        }
        benchmark::DoNotOptimize(json);
    }
    unsetenv("FOLVEX_THREADS");
}

// folvex_inventory with FOLVEX_THREADS set to the benchmark's argument.
void
BM_folvex_inventory_threads(benchmark::State& state)
{
    setenv("FOLVEX_THREADS", std::to_string(state.range(0)).c_str(), 1);
    for (auto _ : state) {
        const char* json = folvex_inventory(bench_file());
        if (!json) {
            state.SkipWithError(folvex_last_error());
            break;
        }
        benchmark::DoNotOptimize(json);
    }
    unsetenv("FOLVEX_THREADS");
}

// The header scan, stream extents and filter alone, on a file loaded once.
void
BM_scan_threads(benchmark::State& state)
{
    setenv("FOLVEX_THREADS", std::to_string(state.range(0)).c_str(), 1);
    doc d;
    if (doc_load_ex(bench_file(), d, 1) != 0) {
        state.SkipWithError("the file does not load");
        unsetenv("FOLVEX_THREADS");
        return;
    }
    for (auto _ : state) {
        d.objects.clear();
        scan_objects(d);
        fix_stream_extents(d);
        filter_objects(d);
        benchmark::DoNotOptimize(d.objects.data());
    }
    state.counters["objects"] = static_cast<double>(d.objects.size());
    unsetenv("FOLVEX_THREADS");
}

// Runs "tool args FILE tail" with its output discarded; the benchmark is
// skipped when the tool is not installed.
void
run_peer(benchmark::State& state, const char* tool, const char* args, const char* tail)
{
    std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        state.SkipWithError((std::string(tool) + " is not installed").c_str());
        return;
    }
    std::string cmd =
        std::string(tool) + " " + args + " '" + bench_file() + "' " + tail + " >/dev/null 2>&1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(cmd.c_str()));
    }
}

// mutool reads the xref and page 1 only.
void
BM_mutool_info_page1(benchmark::State& state)
{
    run_peer(state, "mutool", "info", "1");
}

void
BM_mutool_show_trailer(benchmark::State& state)
{
    run_peer(state, "mutool", "show", "trailer");
}

// The cost of starting a shell for a peer, to subtract from the peers.
void
BM_shell_true(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system("true"));
    }
}

} // namespace

BENCHMARK(BM_floor_mmap_memchr)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_folvex_read_threads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_folvex_inventory_threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan_threads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mutool_info_page1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mutool_show_trailer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shell_true)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
