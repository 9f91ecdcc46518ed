// The XMP tree and the XMP scan over packets of 1 to 20 MB: the time per
// byte stays flat (linear in the packet).
//   build-bench/bench/bench_xmp
#include "xmp/xmp.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// A packet of about mb megabytes: a description with many properties in
// element and attribute form, arrays and structures.
std::string
packet_of(int64_t mb)
{
    std::string body;
    for (int i = 0; static_cast<int64_t>(body.size()) < (mb << 20); i++) {
        std::string n = std::to_string(i);
        body += "<q:p" + n + ">v &amp; " + n + "</q:p" + n + "><q:a" + n +
                "><rdf:Bag><rdf:li>x</rdf:li><rdf:li>y</rdf:li></rdf:Bag></q:a" + n + "><q:s" + n +
                " q:f=\"1\"/>\n";
    }
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "xmlns:q=\"urn:q\">" +
           body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

void
BM_xmp_tree(benchmark::State& state)
{
    std::string p = packet_of(state.range(0));
    for (auto _ : state) {
        xmp_tree t;
        std::string why;
        benchmark::DoNotOptimize(xmp_parse_tree(p, t, why));
        buf out;
        xmp_tree_json(t, out);
        benchmark::DoNotOptimize(out.len);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ssize(p));
}

void
BM_xmp_scan(benchmark::State& state)
{
    std::string p = packet_of(state.range(0));
    for (auto _ : state) {
        propvec list;
        xmp_scan(p, list);
        benchmark::DoNotOptimize(list.items.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ssize(p));
}

} // namespace

BENCHMARK(BM_xmp_tree)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xmp_scan)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
