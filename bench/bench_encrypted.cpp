// folvex_read, folvex_read_xmp and folvex_write (set) on an encrypted file
// against the same file unencrypted, with the floor (reading the file and
// one memchr pass) of each. The write puts its output beside the input.
// Make the inputs outside the repository:
//   qpdf --encrypt "" owner 256 -- /tmp/folvex-bench/large-100mb.pdf enc.pdf
//   qpdf /tmp/folvex-bench/large-100mb.pdf plain.pdf   (the same rewrite, clear)
//   FOLVEX_BENCH_ENCRYPTED=enc.pdf FOLVEX_BENCH_PLAIN=plain.pdf \
//       build-bench/bench/bench_encrypted
#include "floor_passes.h"
#include "folvex.h"
#include "load/encrypt.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
        benchmark::DoNotOptimize(read_pass(file()));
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

// folvex_write of a new title: the set command's whole write.
void
BM_set(benchmark::State& state, const char* (*file)())
{
    std::string out = std::string(file()) + ".bench-out.pdf";
    for (auto _ : state) {
        if (!folvex_write(file(), out.c_str(), "Bench title", nullptr, nullptr, nullptr)) {
            state.SkipWithError(folvex_last_error());
            break;
        }
    }
    (void)std::remove(out.c_str());
}

// One AES-256 decryption pass over state.range(0) MiB: what decrypting the
// object streams of the encrypted file costs, to set its read against.
void
BM_aes256_pass(benchmark::State& state)
{
    crypt_handler h;
    h.open = true;
    h.key_len = 32;
    h.streams = crypt_method::aes_256;
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)) << 20, 0x5a);
    std::string_view in(reinterpret_cast<const char*>(data.data()), data.size());
    std::vector<unsigned char> out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypt_decrypt_stream(h, 1, 0, stream_kind::plain, in, out.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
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
BENCHMARK_CAPTURE(BM_set, set_plain, plain_file)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_set, set_encrypted, encrypted_file)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_aes256_pass)->Arg(36)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
