// The ciphers and hashes on their own: the revision-6 password hash per
// call, AES-256-CBC both ways and SHA-256/512 in bytes per second, and
// folvex_read of one AES-256 file whose load runs that hash twice. The
// "/portable" cases force the portable code where the processor has AES
// and SHA instructions.
//   build-bench/bench/bench_crypt
// FOLVEX_BENCH_R6 names another revision-6 file.
#include "crypt/crypt.h"
#include "folvex.h"
#include "load/encrypt.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr unsigned char SALT[8] = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce};

// The hash of the empty user password, as a load computes it, and of a
// 5-byte one, whose sequence is not a whole number of AES blocks.
void
BM_hash_r6(benchmark::State& state, const char* password, bool portable)
{
    g_crypt_portable = portable;
    unsigned char out[32];
    for (auto _ : state) {
        crypt_hash_r6(password, SALT, "", out);
        benchmark::DoNotOptimize(out);
    }
    g_crypt_portable = false;
}

// A 1 MiB buffer of fixed bytes.
std::vector<unsigned char>
data_mib()
{
    std::vector<unsigned char> d(size_t{1} << 20);
    for (size_t i = 0; i < d.size(); i++) {
        d[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return d;
}

void
BM_aes256_cbc(benchmark::State& state, bool decrypt, bool portable)
{
    g_crypt_portable = portable;
    std::vector<unsigned char> d = data_mib();
    std::vector<unsigned char> out(d.size());
    unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    aes_key k;
    if (!aes_set_key(k, key, sizeof key)) {
        state.SkipWithError("key refused");
        return;
    }
    for (auto _ : state) {
        unsigned char iv[AES_BLOCK] = {};
        if (decrypt) {
            aes_cbc_decrypt(k, iv, d.data(), out.data(), d.size());
        } else {
            aes_cbc_encrypt(k, iv, d.data(), out.data(), d.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(d.size()));
    g_crypt_portable = false;
}

void
BM_sha(benchmark::State& state, int bits, bool portable)
{
    g_crypt_portable = portable;
    std::vector<unsigned char> d = data_mib();
    unsigned char out[SHA512_SIZE];
    for (auto _ : state) {
        if (bits == 256) {
            sha256(d.data(), d.size(), out);
        } else {
            sha512(d.data(), d.size(), out);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(d.size()));
    g_crypt_portable = false;
}

void
BM_read_r6_file(benchmark::State& state, bool portable)
{
    g_crypt_portable = portable;
    const char* env = std::getenv("FOLVEX_BENCH_R6");
    std::string path =
        env ? env
            : std::string(FOLVEX_CORPUS_DIR) + "/qpdf/qpdf/qtest/qpdf/enc-XI-R6,V5,O=master.pdf";
    for (auto _ : state) {
        const char* json = folvex_read(path.c_str());
        if (!json) {
            g_crypt_portable = false;
            state.SkipWithError(folvex_last_error());
            return;
        }
        benchmark::DoNotOptimize(json);
    }
    g_crypt_portable = false;
}

} // namespace

BENCHMARK_CAPTURE(BM_hash_r6, empty, "", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_hash_r6, empty / portable, "", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_hash_r6, five_bytes, "abcde", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_hash_r6, five_bytes / portable, "abcde", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_aes256_cbc, decrypt, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_aes256_cbc, decrypt / portable, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_aes256_cbc, encrypt, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_aes256_cbc, encrypt / portable, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_sha, sha256, 256, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_sha, sha256 / portable, 256, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_sha, sha512, 512, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_read_r6_file, read, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_read_r6_file, read / portable, true)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
