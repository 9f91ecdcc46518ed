// folvex_read and folvex_read_xmp on an encrypted file against the same file
// unencrypted, with the floor (reading the file and one memchr pass) of each.
// Make the inputs outside the repository:
//   qpdf --encrypt "" owner 256 -- /tmp/folvex-bench/large-100mb.pdf enc.pdf
//   qpdf /tmp/folvex-bench/large-100mb.pdf plain.pdf   (the same rewrite, clear)
//   FOLVEX_BENCH_ENCRYPTED=enc.pdf FOLVEX_BENCH_PLAIN=plain.pdf \
//       build-bench/bench/bench_encrypted
#include "floor_pass.h"
#include "folvex.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

const char*
encrypted_file()
{
    const char* p = std::getenv("FOLVEX_BENCH_ENCRYPTED");
    return p ? p : "/tmp/folvex-bench/large-100mb-aes256.pdf";
}

const char*
plain_file()
{
    const char* p = std::getenv("FOLVEX_BENCH_PLAIN");
    return p ? p : "/tmp/folvex-bench/large-100mb.pdf";
}

void
BM_floor(benchmark::State& state, const char* (*file)())
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor_pass(file()));
    }
}

void
BM_report(benchmark::State& state, const char* (*report)(const char*), const char* (*file)())
{
    for (auto _ : state) {
        const char* json = report(file());
        if (!json) {
            state.SkipWithError(folvex_last_error());
            return;
        }
        benchmark::DoNotOptimize(json);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_floor, plain, plain_file)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_floor, encrypted, encrypted_file)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_report, read_plain, folvex_read, plain_file)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_report, read_encrypted, folvex_read, encrypted_file)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_report, read_xmp_plain, folvex_read_xmp, plain_file)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_report, read_xmp_encrypted, folvex_read_xmp, encrypted_file)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_MAIN();
