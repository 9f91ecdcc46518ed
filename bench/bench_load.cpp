// folvex_read on a large PDF against the floor: reading the same file into
// memory and running memchr over it once.
//   FOLVEX_BENCH_PDF=/tmp/folvex-bench/large-200mb.pdf build-bench/bench/bench_load
// (bench/make_inputs.sh builds such a file from the corpus.)
#include "floor_passes.h"
#include "folvex.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char*
bench_file()
{
    const char* p = std::getenv("FOLVEX_BENCH_PDF");
    return p ? p : "/tmp/folvex-bench/large-200mb.pdf";
}

void
BM_floor_read_memchr(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_pass(bench_file()));
    }
}

void
BM_folvex_read(benchmark::State& state)
{
    for (auto _ : state) {
        const char* json = folvex_read(bench_file());
        if (!json) {
            state.SkipWithError(folvex_last_error());
            return;
        }
        benchmark::DoNotOptimize(json);
    }
}

} // namespace

BENCHMARK(BM_floor_read_memchr)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_folvex_read)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
