// Throughput of inflate_decompress against zlib's inflate on the same zlib
// streams: the FlateDecode streams of the PDF corpus, those streams' data
// joined and compressed as one stream, and a large generated text.
// Bytes per second count decoded bytes.
#include "inflate/inflate.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using bytes = std::vector<unsigned char>;

// One zlib stream and the size zlib decodes it to.
struct stream {
    bytes src;
    size_t out_len;
};

// zlib's decoding of a zlib stream, or an empty vector when zlib does not
// reach its end.
bytes
zlib_inflate(const bytes& src, bool& ok)
{
    ok = false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return {};
    }
    bytes out(std::max<size_t>(src.size() * 4, 1024));
    z.next_in = const_cast<unsigned char*>(src.data());
    z.avail_in = static_cast<uInt>(src.size());
    int r = Z_OK;
    while (r == Z_OK) {
        if (z.total_out == out.size()) {
            if (out.size() >= (size_t{1} << 28)) {
                break;
            }
            out.resize(out.size() * 2);
        }
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        r = inflate(&z, Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    ok = r == Z_STREAM_END;
    return out;
}

// The zlib stream of data at the given level.
bytes
zlib_compress(const bytes& data, int level)
{
    uLongf len = compressBound(data.size());
    bytes out(len);
    if (compress2(out.data(), &len, data.data(), data.size(), level) != Z_OK) {
        std::abort();
    }
    out.resize(len);
    return out;
}

// The corpus folder: FOLVEX_CORPUS in the environment, else the one next to
// the source tree.
std::string
corpus_dir()
{
    const char* env = std::getenv("FOLVEX_CORPUS");
    return env ? env : FOLVEX_CORPUS_DIR;
}

// Every FlateDecode stream of the corpus that zlib decodes completely.
const std::vector<stream>&
corpus_streams()
{
    static const std::vector<stream> streams = [] {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(corpus_dir(), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && it->path().extension() == ".pdf") {
                files.push_back(it->path().string());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<stream> out;
        for (const std::string& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::string file((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            size_t pos = 0;
            while ((pos = file.find("/FlateDecode", pos)) != std::string::npos) {
                size_t kw = file.find("stream", pos);
                if (kw == std::string::npos) {
                    break;
                }
                size_t start = kw + 6;
                if (file.compare(start, 2, "\r\n") == 0) {
                    start += 2;
                } else if (file.compare(start, 1, "\n") == 0) {
                    start += 1;
                } else {
                    pos = start;
                    continue;
                }
                size_t end = file.find("endstream", start);
                if (end == std::string::npos) {
                    break;
                }
                bytes src(file.begin() + static_cast<ptrdiff_t>(start),
                          file.begin() + static_cast<ptrdiff_t>(end));
                bool ok = false;
                bytes plain = zlib_inflate(src, ok);
                if (ok && src.size() >= 2) {
                    out.push_back({std::move(src), plain.size()});
                }
                pos = end;
            }
        }
        return out;
    }();
    return streams;
}

// The decoded corpus streams joined (at most 32 MiB) and compressed at
// level 6 as one stream.
const std::vector<stream>&
joined_stream()
{
    static const std::vector<stream> one = [] {
        bytes all;
        for (const stream& s : corpus_streams()) {
            bool ok = false;
            bytes plain = zlib_inflate(s.src, ok);
            all.insert(all.end(), plain.begin(), plain.end());
            if (all.size() >= (size_t{32} << 20)) {
                break;
            }
        }
        all.resize(std::min(all.size(), size_t{32} << 20));
        return std::vector<stream>{{zlib_compress(all, 6), all.size()}};
    }();
    return one;
}

// 16 MiB of generated text (words with a skewed choice, punctuation, line
// breaks) compressed at level 6.
const std::vector<stream>&
text_stream()
{
    static const std::vector<stream> one = [] {
        static const char* const WORDS[] = {
            "the",      "of",       "and",       "stream", "object",     "page",    "font",
            "metadata", "xref",     "trailer",   "Length", "Filter",     "decode",  "header",
            "Adobe",    "Producer", "reference", "endobj", "dictionary", "content", "a",
            "is",       "in",       "to",        "that",   "with",       "for",     "compressed",
            "document", "version",  "catalog",   "outline"};
        std::mt19937 rng(42);
        bytes text;
        while (text.size() < (size_t{16} << 20)) {
            unsigned r = rng();
            unsigned pick =
                std::min<unsigned>(31, static_cast<unsigned>((r % 1024) * (r % 1024) >> 15));
            const char* w = WORDS[pick];
            text.insert(text.end(), w, w + std::strlen(w));
            text.push_back((r >> 20) % 13 == 0 ? '\n' : (r >> 20) % 7 == 0 ? ',' : ' ');
            if ((r >> 24) % 6 == 0) {
                std::string num = std::to_string(r % 100000);
                text.insert(text.end(), num.begin(), num.end());
                text.push_back(' ');
            }
        }
        return std::vector<stream>{{zlib_compress(text, 6), text.size()}};
    }();
    return one;
}

// Decodes every stream of the set with inflate_decompress per iteration.
void
run_folvex(benchmark::State& state, const std::vector<stream>& set)
{
    size_t max_out = 0;
    size_t total = 0;
    for (const stream& s : set) {
        max_out = std::max(max_out, s.out_len);
        total += s.out_len;
    }
    bytes out(max_out);
    for (auto _ : state) {
        for (const stream& s : set) {
            uint64_t count = 0;
            int r = inflate_decompress(s.src.data(), s.src.size(), out.data(), s.out_len, &count);
            if (r != 0 || count != s.out_len) {
                state.SkipWithError("inflate_decompress disagrees with zlib");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.counters["streams"] = static_cast<double>(set.size());
}

// Decodes every stream of the set with zlib's inflate per iteration, one
// z_stream reset between streams.
void
run_zlib(benchmark::State& state, const std::vector<stream>& set)
{
    size_t max_out = 0;
    size_t total = 0;
    for (const stream& s : set) {
        max_out = std::max(max_out, s.out_len);
        total += s.out_len;
    }
    bytes out(max_out);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        state.SkipWithError("inflateInit failed");
        return;
    }
    for (auto _ : state) {
        for (const stream& s : set) {
            inflateReset(&z);
            z.next_in = const_cast<unsigned char*>(s.src.data());
            z.avail_in = static_cast<uInt>(s.src.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(s.out_len);
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("zlib inflate failed");
                inflateEnd(&z);
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.counters["streams"] = static_cast<double>(set.size());
}

// inflate_decompress on the corpus streams.
void
bm_folvex_corpus(benchmark::State& state)
{
    run_folvex(state, corpus_streams());
}

// zlib on the corpus streams.
void
bm_zlib_corpus(benchmark::State& state)
{
    run_zlib(state, corpus_streams());
}

// inflate_decompress on the joined corpus stream.
void
bm_folvex_joined(benchmark::State& state)
{
    run_folvex(state, joined_stream());
}

// zlib on the joined corpus stream.
void
bm_zlib_joined(benchmark::State& state)
{
    run_zlib(state, joined_stream());
}

// inflate_decompress on the generated text stream.
void
bm_folvex_text(benchmark::State& state)
{
    run_folvex(state, text_stream());
}

// zlib on the generated text stream.
void
bm_zlib_text(benchmark::State& state)
{
    run_zlib(state, text_stream());
}

BENCHMARK(bm_folvex_corpus)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_zlib_corpus)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_folvex_joined)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_zlib_joined)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_folvex_text)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_zlib_text)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
