// The whole corpus in one process: folvex_read (and the other reports) on
// every PDF under the corpus directory, against the floor of reading each
// file into memory and running memchr over it once, in the same run.
//   build-bench/bench/bench_corpus [--benchmark_filter=read]
// FOLVEX_BENCH_CORPUS names another directory. The ratio benchmarks time the
// job and its floor alternately, file list by file list, and report
// folvex / floor as the counter "ratio", for the whole corpus and for
// each size class.
#include "floor_passes.h"
#include "folvex.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Files below this size count as small; from LARGE_FILE on (the size from
// which the loader maps) as large; medium between.
constexpr uintmax_t SMALL_FILE = 10 * 1024;
constexpr uintmax_t LARGE_FILE = 1024 * 1024;

struct corpus_lists {
    std::vector<std::string> all;
    std::vector<std::string> small;
    std::vector<std::string> medium;
    std::vector<std::string> large;
};

// Every regular *.pdf under the corpus directory, in path order, and those
// of them in each size class.
const corpus_lists&
corpus()
{
    static const corpus_lists lists = [] {
        corpus_lists c;
        const char* env = std::getenv("FOLVEX_BENCH_CORPUS");
        std::filesystem::path root = env ? env : FOLVEX_CORPUS_DIR;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && it->path().extension() == ".pdf") {
                c.all.push_back(it->path().string());
            }
        }
        std::sort(c.all.begin(), c.all.end());
        for (const std::string& p : c.all) {
            uintmax_t size = std::filesystem::file_size(p, ec);
            if (ec) {
                continue;
            }
            (size < SMALL_FILE ? c.small : size < LARGE_FILE ? c.medium : c.large).push_back(p);
        }
        return c;
    }();
    return lists;
}

using job_fn = const char* (*)(const char*);

const char*
floor_job(const char* path)
{
    benchmark::DoNotOptimize(read_pass(path));
    return path;
}

// Runs job on every file of list; returns the number of results (failures
// such as encrypted files are part of the work and are not counted).
size_t
run_list(const std::vector<std::string>& list, job_fn job)
{
    size_t ok = 0;
    for (const std::string& p : list) {
        const char* r = job(p.c_str());
        benchmark::DoNotOptimize(r);
        ok += r != nullptr ? 1 : 0;
    }
    return ok;
}

// One pass of job over list per iteration; the time per file is the
// iteration time over the "files" counter.
void
run_job(benchmark::State& state, const std::vector<std::string>& list, job_fn job)
{
    if (list.empty()) {
        state.SkipWithError("no corpus files found");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_list(list, job));
    }
    state.counters["files"] = static_cast<double>(list.size());
}

// Seconds one pass of job over list takes.
double
time_pass(const std::vector<std::string>& list, job_fn job)
{
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run_list(list, job));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Alternates a pass of job and a pass of the floor; the iteration time is
// the job's, and "ratio" is the job's total over the floor's.
void
run_ratio(benchmark::State& state, const std::vector<std::string>& list, job_fn job)
{
    if (list.empty()) {
        state.SkipWithError("no corpus files found");
        return;
    }
    double job_total = 0;
    double floor_total = 0;
    for (auto _ : state) {
        double f = time_pass(list, floor_job);
        double j = time_pass(list, job);
        floor_total += f;
        job_total += j;
        state.SetIterationTime(j);
    }
    state.counters["ratio"] = floor_total > 0 ? job_total / floor_total : 0;
    state.counters["floor_us_per_file"] =
        floor_total * 1e6 / static_cast<double>(list.size() * state.iterations());
    state.counters["us_per_file"] =
        job_total * 1e6 / static_cast<double>(list.size() * state.iterations());
}

const char*
fonts_job(const char* path)
{
    return folvex_fonts(path);
}

const char*
xmp_job(const char* path)
{
    return folvex_read_xmp(path);
}

const char*
xmp_tree_job(const char* path)
{
    return folvex_xmp_tree(path);
}

const char*
analyze_job(const char* path)
{
    return folvex_analyze(path);
}

const char*
inventory_job(const char* path)
{
    return folvex_inventory(path);
}

void
BM_floor_all(benchmark::State& state)
{
    run_job(state, corpus().all, floor_job);
}

void
BM_read_all(benchmark::State& state)
{
    run_job(state, corpus().all, folvex_read);
}

void
BM_floor_small(benchmark::State& state)
{
    run_job(state, corpus().small, floor_job);
}

void
BM_read_small(benchmark::State& state)
{
    run_job(state, corpus().small, folvex_read);
}

void
BM_ratio_read_all(benchmark::State& state)
{
    run_ratio(state, corpus().all, folvex_read);
}

void
BM_ratio_read_small(benchmark::State& state)
{
    run_ratio(state, corpus().small, folvex_read);
}

void
BM_ratio_read_medium(benchmark::State& state)
{
    run_ratio(state, corpus().medium, folvex_read);
}

void
BM_ratio_read_large(benchmark::State& state)
{
    run_ratio(state, corpus().large, folvex_read);
}

// The inventory against the floor, next to the Info report's ratio: it
// should cost at most 1.3 times as much.
void
BM_ratio_inventory_all(benchmark::State& state)
{
    run_ratio(state, corpus().all, inventory_job);
}

void
BM_ratio_xmp_all(benchmark::State& state)
{
    run_ratio(state, corpus().all, xmp_job);
}

// The full XMP report against the XMP report: "ratio" is the first's total
// over the second's.
void
BM_xmp_tree_over_xmp(benchmark::State& state)
{
    const std::vector<std::string>& list = corpus().all;
    if (list.empty()) {
        state.SkipWithError("no corpus files found");
        return;
    }
    double tree_total = 0;
    double xmp_total = 0;
    for (auto _ : state) {
        double x = time_pass(list, xmp_job);
        double t = time_pass(list, xmp_tree_job);
        xmp_total += x;
        tree_total += t;
        state.SetIterationTime(t);
    }
    state.counters["ratio"] = xmp_total > 0 ? tree_total / xmp_total : 0;
}

void
BM_ratio_fonts_all(benchmark::State& state)
{
    run_ratio(state, corpus().all, fonts_job);
}

void
BM_ratio_analyze_all(benchmark::State& state)
{
    run_ratio(state, corpus().all, analyze_job);
}

} // namespace

BENCHMARK(BM_floor_all)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_read_all)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_floor_small)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_read_small)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ratio_read_all)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_ratio_read_small)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ratio_read_medium)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ratio_read_large)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ratio_inventory_all)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_ratio_xmp_all)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_xmp_tree_over_xmp)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ratio_fonts_all)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ratio_analyze_all)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK_MAIN();
