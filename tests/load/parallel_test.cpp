// The parallel load: on every file the object table, the lost-objects flag
// and every report are what the serial load gives, whatever the thread count
// and wherever the pieces are cut.
#include "folvex.h"
#include "frame/frame.h"
#include "frame/test_knobs.h"
#include "hostile/hostile_gen.h"
#include "hostile/hostile_outcome.h"
#include "load/load.h"
#include "load/workers.h"
#include "support/fixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <sched.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

// Sanitizer builds check every byte read, and run the large tables on a
// sample.
#ifdef FOLVEX_CHECKED_BYTES
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Sets FOLVEX_THREADS and the parallel knobs for one scope, and puts back
// what was there.
class threads_scope {
public:
    threads_scope(const char* threads, int64_t min_bytes, int64_t piece)
        : min_(g_knobs.parallel_min_bytes), piece_(g_knobs.parallel_piece_size)
    {
        const char* old = std::getenv("FOLVEX_THREADS");
        had_ = old != nullptr;
        old_ = old ? old : "";
        set(threads);
        g_knobs.parallel_min_bytes = min_bytes;
        g_knobs.parallel_piece_size = piece;
    }
    ~threads_scope()
    {
        set(had_ ? old_.c_str() : nullptr);
        g_knobs.parallel_min_bytes = min_;
        g_knobs.parallel_piece_size = piece_;
    }
    threads_scope(const threads_scope&) = delete;
    threads_scope& operator=(const threads_scope&) = delete;

    static void
    set(const char* threads)
    {
        if (threads) {
            setenv("FOLVEX_THREADS", threads, 1);
        } else {
            unsetenv("FOLVEX_THREADS");
        }
    }

private:
    int64_t min_;
    int64_t piece_;
    bool had_ = false;
    std::string old_;
};

// Every field of every entry, the bytes of contained objects, and what the
// document holds beside the table, one line each.
std::string
describe(const doc& d)
{
    std::string out = "lost " + std::to_string(d.objects_lost) + " spent " +
                      std::to_string(d.decode_spent) + " max " + std::to_string(d.max_num) +
                      " root " + std::to_string(d.root_num) + " info " +
                      std::to_string(d.info_num) + " pages " + std::to_string(d.pages.size()) +
                      " index " + std::to_string(d.index.ok) + "\n";
    for (const objent& e : d.objects) {
        for (int64_t v :
             {e.num(), e.gen(), e.hdr_pos(), e.dict_pos(), e.stream_kw(), e.data_start(),
              e.data_end(), e.endobj_pos(), e.obj_end(), e.stream_len(), int64_t{e.has_stream()},
              int64_t{e.no_endstream()}, int64_t{e.in_objstm()}}) {
            out += std::to_string(v) + ' ';
        }
        if (e.body()) {
            out.append(e.body(), static_cast<size_t>(e.body_len()));
        }
        out += '\n';
    }
    return out;
}

// The load of path with the threads given and the pieces cut every piece
// bytes (entries for the passes over the table): its result, error and
// document.
std::string
load_with(const std::string& path, const char* threads, int64_t piece)
{
    threads_scope scope(threads, 0, piece);
    doc d;
    int rc = doc_load_ex(path.c_str(), d, 1);
    return std::to_string(rc) + " " + (rc == 0 ? std::string() : error_text()) + "\n" + describe(d);
}

// Expects the loads of path on 2, 3 and 8 threads, cut at each piece size
// given, to equal the serial load.
void
expect_serial_tables(const std::string& path, const std::vector<int64_t>& pieces)
{
    std::string serial = load_with(path, "1", 0);
    for (const char* threads : {"2", "3", "8"}) {
        for (int64_t piece : pieces) {
            SCOPED_TRACE(std::string(threads) + " threads, pieces of " + std::to_string(piece));
            EXPECT_EQ(load_with(path, threads, piece), serial);
        }
    }
}

// Piece sizes that cut a file of len bytes many times: a tiny one, one that
// makes about sixty pieces, and the default.
std::vector<int64_t>
pieces_for(int64_t len)
{
    return {7, std::max<int64_t>(len / 61, 1), 0};
}

// The files below dir (the corpus, the fuzz seeds).
std::vector<std::string>
files_below(const std::string& dir)
{
    std::error_code ec;
    return fs::is_directory(dir, ec) ? fixture::list_files(dir) : std::vector<std::string>{};
}

TEST(ParallelLoad, CorpusTablesMatchSerial)
{
    std::vector<std::string> files = files_below(fixture::corpus_dir());
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    // Under the sanitizers every seventh file, on the tiny pieces only.
    for (size_t i = 0; i < files.size(); i += SANITIZED ? 7 : 1) {
        SCOPED_TRACE(files[i]);
        auto len = static_cast<int64_t>(fs::file_size(files[i]));
        expect_serial_tables(files[i], SANITIZED ? std::vector<int64_t>{7} : pieces_for(len));
    }
}

TEST(ParallelLoad, FuzzSeedsMatchSerial)
{
    std::vector<std::string> files = files_below(std::string(FOLVEX_SOURCE_DIR) + "/fuzz/corpus");
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        expect_serial_tables(f, pieces_for(static_cast<int64_t>(fs::file_size(f))));
    }
}

// A zlib stream of s.
std::string
deflate_text(std::string_view s)
{
    uLongf n = compressBound(static_cast<uLong>(s.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
             static_cast<uLong>(s.size()));
    out.resize(n);
    return out;
}

// Plain objects, then count headers whose dictionaries never close: their
// walks use the dictionary budget up part way through the file.
void
write_budget_run(const std::string& path, int64_t count)
{
    hostile::write_with(path, [&](FILE* f) {
        hostile::put(f, "%PDF-1.7\n");
        std::string chunk;
        for (int i = 1; i <= 20000; i++) {
            chunk +=
                std::to_string(i) + " 0 obj\n<</Type/Page/N " + std::to_string(i) + ">>\nendobj\n";
        }
        hostile::put(f, chunk);
        for (int64_t i = 0; i < count; i++) {
            hostile::put(f, "7 0 obj <</A (>>) ");
        }
        hostile::put(f, "\nendobj\n");
        hostile::put_tail(f, "/Root 1 0 R");
    });
}

TEST(ParallelLoad, HostileFilesMatchSerial)
{
    int64_t mb = int64_t{1} << 20;
    int64_t k = SANITIZED ? 10 : 1;
    auto compress_text = [](std::string_view s) { return deflate_text(s); };
    struct row {
        const char* what;
        std::function<void(const std::string&)> write;
    };
    const std::vector<row> rows = {
        {"deep chains", [&](const std::string& p) { hostile::write_deep_chains(p, 3000 / k); }},
        {"wide kids", [&](const std::string& p) { hostile::write_wide_kids(p, 100000 / k); }},
        {"many object streams",
         [&](const std::string& p) { hostile::write_many_objstms(p, 5000 / k, compress_text); }},
        {"inflation bombs",
         [&](const std::string& p) { hostile::write_inflation_bombs(p, 1000000, 1000000); }},
        {"headers without endobj",
         [&](const std::string& p) { hostile::write_repeated(p, "", "1 0 obj ", 2 * mb / k); }},
        {"openers without endobj",
         [&](const std::string& p) {
             hostile::write_repeated(p, "%PDF-1.7\n1 0 obj\n", "<<(", 2 * mb / k);
         }},
        {"openers before one endobj",
         [&](const std::string& p) {
             hostile::write_repeated(p, "%PDF-1.7\n1 0 obj\n", "<<(", 2 * mb / k,
                                     "\nendobj\ntrailer<</Root 1 0 R>>\n");
         }},
        {"unclosed dictionaries after plain objects",
         [&](const std::string& p) { write_budget_run(p, 200000 / k); }},
        {"streams without endstream",
         [&](const std::string& p) {
             hostile::write_repeated(p, "%PDF-1.7\n", "3 0 obj <</Length 99>> stream\n1 0 obj ",
                                     mb / k);
         }},
        {"integers of 40 digits",
         [&](const std::string& p) {
             hostile::write_with(p, [](FILE* f) { hostile::put(f, hostile::huge_integers_pdf()); });
         }},
        {"object number cap",
         [&](const std::string& p) {
             hostile::write_with(
                 p, [](FILE* f) { hostile::put(f, hostile::object_number_cap_pdf()); });
         }},
        {"every byte",
         [&](const std::string& p) {
             hostile::write_with(p, [](FILE* f) { hostile::put(f, hostile::every_byte_pdf()); });
         }},
        {"kids loop",
         [&](const std::string& p) {
             hostile::write_with(p, [](FILE* f) { hostile::put(f, hostile::kids_loop_pdf()); });
         }},
        {"outline loop",
         [&](const std::string& p) {
             hostile::write_with(p, [](FILE* f) {
                 hostile::put(
                     f, hostile::outline_pdf({"/Title(a)/Next 6 0 R", "/Title(b)/Next 5 0 R"}, 6));
             });
         }},
    };
    fixture::temp_dir dir;
    std::string path = dir.path() + "/input.pdf";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.write(path);
        expect_serial_tables(path, pieces_for(static_cast<int64_t>(fs::file_size(path))));
    }
}

// Small files whose headers, keywords and stream data a cut can split.
const std::vector<std::pair<const char*, std::string>> CUT_FIXTURES = {
    {"plain objects", "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                      "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
                      "trailer<</Root 1 0 R>>\n"},
    {"headers inside stream data",
     "%PDF-1.7\n1 0 obj\n<</Type/Catalog>>\nendobj\n4 0 obj\n<</Length 34>>\nstream\n"
     "5 0 obj\n<</Fake 1>>\nendobj\n6 0 obj\nendstream\nendobj\n7 0 obj\n(after)\nendobj\n"},
    {"wrong length", "%PDF-1.7\n3 0 obj\n<</Length 3>>\nstream\n8 0 obj (x) endobj\r\n"
                     "endstream\nendobj\n9 0 obj (y) endobj\n"},
    {"indirect length", "%PDF-1.7\n3 0 obj\n<</Length 4 0 R>>\nstream\nabcde\nendstream\nendobj\n"
                        "4 0 obj\n5\nendobj\n"},
    {"no endstream", "%PDF-1.7\n1 0 obj <<>> endobj\n3 0 obj\n<</Length 500>>\nstream\n"
                     "2 0 obj (in data) endobj\n"},
    {"comment, update and hex string",
     "%PDF-1.7\n1 0 obj % note\n<</A<41>>>\nendobj\n%%EOF2 0 obj\n<3E3E>\nendobj\n"
     "3 0 obj\n<</S (>> stream) /D <</E 1>>>>\nendobj\n12 5 obj\t(x)\vendobj"},
    {"object streams", "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                       "5 0 obj\n<</Type/ObjStm/N 2/First 8/Length 30>>\nstream\n2 0 6 33 "
                       "<</Type/Pages/Count 0>>(hidden)\nendstream\nendobj\n"},
    {"ends in obj", "%PDF-1.7\n1 0 obj (a) endobj 2 0 obj"},
};

TEST(ParallelLoad, HeadersCutAtEveryByte)
{
    fixture::temp_dir dir;
    for (const auto& [what, bytes] : CUT_FIXTURES) {
        SCOPED_TRACE(what);
        std::string path = dir.write("cut.pdf", bytes);
        std::string serial = load_with(path, "1", 0);
        for (size_t piece = 1; piece <= bytes.size(); piece++) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(load_with(path, "2", static_cast<int64_t>(piece)), serial);
        }
        EXPECT_EQ(load_with(path, "8", 1), serial);
    }
}

TEST(ParallelLoad, FailedAllocationsGiveTheSerialOutcome)
{
    // While failures are injected the load stays serial, so each countdown
    // gives the serial outcome.
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", CUT_FIXTURES[6].second);
    for (long n = 1; n < 200; n++) {
        SCOPED_TRACE(n);
        std::string got[2];
        long left[2] = {0, 0};
        for (int i = 0; i < 2; i++) {
            g_knobs.alloc_fail_countdown = n;
            got[i] = load_with(path, i == 0 ? "1" : "8", 1);
            left[i] = g_knobs.alloc_fail_countdown;
            g_knobs.alloc_fail_countdown = -1;
        }
        EXPECT_EQ(got[1], got[0]);
        EXPECT_EQ(left[1], left[0]);
        if (left[0] > 0) {
            break;
        }
    }
}

TEST(ParallelLoad, ThreadsThatCannotStartGiveTheSerialOutcome)
{
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", CUT_FIXTURES[1].second);
    std::string serial = load_with(path, "1", 0);
    for (int limit : {0, 1, 5}) {
        SCOPED_TRACE(limit);
        g_knobs.thread_start_limit = limit;
        std::string got = load_with(path, "8", 3);
        bool ran = for_each_piece(8, 100, [](int64_t, int) {});
        g_knobs.thread_start_limit = -1;
        EXPECT_EQ(got, serial);
        EXPECT_FALSE(ran);
    }
}

// The cores the process may use, as the library counts them.
int
cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST(ParallelLoad, ThreadCount)
{
    int fallback = std::min(cores(), 8);
    struct row {
        const char* threads; // nullptr: unset
        int64_t len;
        int want;
    };
    const row rows[] = {
        {nullptr, 100, fallback}, {"1", 100, 1},         {"3", 100, 3},       {"64", 100, 64},
        {"65", 100, fallback},    {"0", 100, fallback},  {"", 100, fallback}, {"-2", 100, fallback},
        {"2x", 100, fallback},    {" 2", 100, fallback}, {"8", 99, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.threads ? r.threads : "(unset)");
        threads_scope scope(r.threads, 100, 0);
        EXPECT_EQ(worker_count(r.len), r.want);
    }
    threads_scope scope("8", 0, 0);
    g_knobs.alloc_fail_countdown = 5;
    int armed = worker_count(100);
    g_knobs.alloc_fail_countdown = -1;
    EXPECT_EQ(armed, 1);
}

TEST(ParallelLoad, PiecesRunOnceEach)
{
    // Every piece is run exactly once, whether threads outnumber pieces or
    // not; a task that throws fails the run without escaping.
    for (int n : {1, 2, 8}) {
        for (int64_t pieces : {0, 1, 5, 1000}) {
            SCOPED_TRACE(std::to_string(n) + " threads, " + std::to_string(pieces) + " pieces");
            std::vector<std::atomic<int>> runs(static_cast<size_t>(pieces));
            // The last piece each slot ran: a slot's pieces come in order.
            std::vector<int64_t> last(static_cast<size_t>(n), -1);
            std::atomic<bool> in_order{true};
            EXPECT_TRUE(for_each_piece(n, pieces, [&](int64_t k, int slot) {
                runs[static_cast<size_t>(k)]++;
                if (slot < 0 || slot >= n || last[static_cast<size_t>(slot)] >= k) {
                    in_order = false;
                } else {
                    last[static_cast<size_t>(slot)] = k;
                }
            }));
            EXPECT_TRUE(in_order);
            EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](auto& r) { return r == 1; }));
        }
        EXPECT_FALSE(for_each_piece(n, 10, [](int64_t k, int) {
            if (k == 3) {
                throw std::bad_alloc();
            }
        }));
    }
}

TEST(ParallelLoad, CorpusReportsMatchSerial)
{
    // Every export's outcome, written files included, on 8 threads.
    std::vector<std::string> files = files_below(fixture::corpus_dir());
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    fixture::temp_dir dir;
    fixture::temp_dir outs;
    std::string input = dir.path() + "/input.pdf";
    int64_t clock = g_knobs.write_clock;
    g_knobs.write_clock = 1700000000;
    for (size_t i = 0; i < files.size(); i += SANITIZED ? 25 : 3) {
        SCOPED_TRACE(files[i]);
        fs::copy_file(files[i], input, fs::copy_options::overwrite_existing);
        std::vector<hostile::outcome> got[2];
        std::string written[2];
        std::string inventory[2];
        for (int t = 0; t < 2; t++) {
            threads_scope scope(t == 0 ? "1" : "8", 0, 61);
            got[t] = hostile::run_every_export(dir.path());
            // The inventory reads the entries on threads too.
            const char* json = folvex_inventory(input.c_str());
            inventory[t] = json ? json : folvex_last_error();
            std::string out = outs.path() + "/out.pdf";
            fs::remove(out);
            // The same AES IVs in both writes of an encrypted file.
            g_knobs.random_fixed = 1;
            int ok = folvex_write(input.c_str(), out.c_str(), "T", "A", nullptr, nullptr);
            g_knobs.random_fixed = 0;
            written[t] = std::to_string(ok) + (ok ? fixture::read_file(out) : "");
        }
        EXPECT_EQ(hostile::format_outcomes(got[1]), hostile::format_outcomes(got[0]));
        EXPECT_TRUE(written[1] == written[0]);
        EXPECT_EQ(inventory[1], inventory[0]);
    }
    g_knobs.write_clock = clock;
    std::error_code ec;
    fs::remove_all(dir.path() + ".out.pdf", ec);
    fs::remove_all(dir.path() + ".batch", ec);
}

} // namespace
