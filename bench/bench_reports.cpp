// folvex_images and folvex_bookmarks on generated files of N pages, N images
// (one per page) and N outline items, for N = 10,000, 20,000 and 40,000,
// next to the load alone (doc_load_ex) and folvex_read on the same files.
// Twice the size should take about twice the time: the page search and the
// outline walk are linear, so a report costs the load and a little more.
//   build-bench/bench/bench_reports
#include "folvex.h"
#include "load/load.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes the file of n pages, images and outline items once and returns its
// path: pages 3.., images after them, outline items after those, in
// chapters of 100 items.
std::string
generated_file(int n)
{
    std::string path = "/tmp/folvex-bench-reports-" + std::to_string(n) + ".pdf";
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    auto obj = [&](long num, const std::string& body) {
        offsets.resize(static_cast<size_t>(num) + 1, 0);
        offsets[static_cast<size_t>(num)] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    long first_page = 3;
    long first_image = first_page + n;
    long outlines = first_image + n;
    long first_item = outlines + 1;
    obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines " + std::to_string(outlines) + " 0 R>>");
    std::string kids;
    for (long i = 0; i < n; i++) {
        kids += std::to_string(first_page + i) + " 0 R ";
    }
    obj(2, "<</Type/Pages/Count " + std::to_string(n) + "/Kids[" + kids + "]>>");
    for (long i = 0; i < n; i++) {
        obj(first_page + i, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</XObject"
                            "<</Im0 " +
                                std::to_string(first_image + i) + " 0 R>>>>>>");
    }
    std::string pixels(48, 'x');
    for (long i = 0; i < n; i++) {
        obj(first_image + i, "<</Type/XObject/Subtype/Image/Width 4/Height 4/ColorSpace/DeviceRGB"
                             "/BitsPerComponent 8/Length 48>>\nstream\n" +
                                 pixels + "\nendstream");
    }
    obj(outlines, "<</Type/Outlines/First " + std::to_string(first_item) + " 0 R>>");
    // Item k: a chapter when k % 100 == 0 (its children are the next 99),
    // else a section; chapters chain to the next chapter.
    for (long k = 0; k < n; k++) {
        long num = first_item + k;
        std::string body = "<</Title(Item " + std::to_string(k) + ")/Dest[" +
                           std::to_string(first_page + k) + " 0 R/Fit]";
        bool chapter = k % 100 == 0;
        long next = chapter ? k + 100 : k + 1;
        bool last_in_list = chapter ? next >= n : (k % 100 == 99 || k + 1 >= n);
        if (chapter && k + 1 < n) {
            body += "/First " + std::to_string(num + 1) + " 0 R";
        }
        if (!last_in_list) {
            body += "/Next " + std::to_string(first_item + next) + " 0 R";
        }
        obj(num, body + ">>");
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f\r\n";
    for (size_t i = 1; i < offsets.size(); i++) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[i]);
        out += line;
    }
    out += "trailer\n<</Root 1 0 R/Size " + std::to_string(offsets.size()) + ">>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
    return path;
}

void
run(benchmark::State& state, const char* (*report)(const char*))
{
    int n = static_cast<int>(state.range(0));
    std::string path = generated_file(n);
    for (auto _ : state) {
        const char* json = report(path.c_str());
        if (!json) {
            state.SkipWithError(folvex_last_error());
            return;
        }
        benchmark::DoNotOptimize(json);
    }
    state.SetComplexityN(n);
}

void
BM_load(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    std::string path = generated_file(n);
    for (auto _ : state) {
        doc d;
        if (doc_load_ex(path.c_str(), d, 0) != 0) {
            state.SkipWithError(folvex_last_error());
            return;
        }
        benchmark::DoNotOptimize(d.objects.data());
    }
    state.SetComplexityN(n);
}

void
BM_read(benchmark::State& state)
{
    run(state, folvex_read);
}

void
BM_images(benchmark::State& state)
{
    run(state, folvex_images);
}

void
BM_bookmarks(benchmark::State& state)
{
    run(state, folvex_bookmarks);
}

} // namespace

// The sizes of one run: 10,000, 20,000 and 40,000 pages, images and items.
void
sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_load)->Apply(sizes);
BENCHMARK(BM_read)->Apply(sizes);
BENCHMARK(BM_images)->Apply(sizes);
BENCHMARK(BM_bookmarks)->Apply(sizes);
BENCHMARK_MAIN();
