// folvex_check over the corpus against what it cannot do without: a
// folvex_read of each file plus the XMP parse of its packet (the tree), in
// the same run. The counter "ratio" is check / (read + parse); the aim is 1.5 or
// less.
//   build-bench/bench/bench_check
// FOLVEX_BENCH_CORPUS names another directory.
#include "folvex.h"
#include "load/load.h"
#include "xmp/xmp.h"
#include "xmp/xmp_tree.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every *.pdf under the corpus, and the packet of each that has one.
struct corpus {
    std::vector<std::string> files;
    std::vector<std::string> packets;
};

const corpus&
load_corpus()
{
    static corpus c = [] {
        corpus out;
        const char* env = std::getenv("FOLVEX_BENCH_CORPUS");
        std::filesystem::path dir = env ? env : FOLVEX_CORPUS_DIR;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file() && it->path().extension() == ".pdf") {
                out.files.push_back(it->path().string());
            }
        }
        std::sort(out.files.begin(), out.files.end());
        for (const std::string& f : out.files) {
            doc d;
            if (doc_load_ex(f.c_str(), d, ENCRYPTED_OPEN) != 0) {
                continue;
            }
            const objent* e = find_xmp_obj(d);
            block_ptr block;
            std::string_view text;
            if (e && xmp_read_packet(d, *e, block, text)) {
                out.packets.emplace_back(text);
            }
        }
        return out;
    }();
    return c;
}

double
seconds_of(auto&& pass)
{
    auto t0 = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void
read_all(const corpus& c)
{
    for (const std::string& f : c.files) {
        benchmark::DoNotOptimize(folvex_read(f.c_str()));
    }
}

void
parse_all(const corpus& c)
{
    for (const std::string& p : c.packets) {
        xmp_tree t;
        std::string why;
        benchmark::DoNotOptimize(xmp_parse_tree(p, t, why));
    }
}

void
check_all(const corpus& c)
{
    for (const std::string& f : c.files) {
        benchmark::DoNotOptimize(folvex_check(f.c_str()));
    }
}

void
BM_check_ratio(benchmark::State& state)
{
    const corpus& c = load_corpus();
    double base = 0;
    double check = 0;
    for (auto _ : state) {
        base += seconds_of([&] { read_all(c); }) + seconds_of([&] { parse_all(c); });
        check += seconds_of([&] { check_all(c); });
    }
    state.counters["ratio"] = base > 0 ? check / base : 0;
    state.counters["files"] = static_cast<double>(c.files.size());
    state.counters["packets"] = static_cast<double>(c.packets.size());
    state.counters["check_files_per_s"] =
        check > 0 ? static_cast<double>(c.files.size() * state.iterations()) / check : 0;
}
BENCHMARK(BM_check_ratio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void
BM_read(benchmark::State& state)
{
    const corpus& c = load_corpus();
    for (auto _ : state) {
        read_all(c);
    }
}
BENCHMARK(BM_read)->Unit(benchmark::kMillisecond);

void
BM_check(benchmark::State& state)
{
    const corpus& c = load_corpus();
    for (auto _ : state) {
        check_all(c);
    }
}
BENCHMARK(BM_check)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
