// Bounds of every export on hostile files: wall time and peak resident size
// of each call, next to the file size. Each call runs in a child of its own
// (forked from a lean parent) so that its peak size is its own; the parent
// reads the child's ru_maxrss.
//   build-bench/bench/bench_hostile [--quick] [--keep] [dir]
// dir (default /tmp/folvex-hostile-bench) receives the generated files;
// --quick builds the large files at a tenth of their size; --keep leaves
// them there. Prints one Markdown table row per file and export.
#include "../tests/hostile/hostile_gen.h"
#include "folvex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

std::string
zlib_compress(std::string_view data)
{
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    std::string out(cap, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  6) != Z_OK) {
        std::abort();
    }
    out.resize(cap);
    return out;
}

struct call {
    const char* name;
    // Runs the export on in (inside dir, alone there as input.pdf) with
    // out as a scratch output path; returns "ok", or "fail: <error>".
    std::string (*run)(const std::string& in, const std::string& dir, const std::string& out);
};

std::string
text_outcome(const char* json)
{
    if (json) {
        return "ok " + std::to_string(std::strlen(json)) + " B";
    }
    return std::string("fail: ") + folvex_last_error();
}

std::string
flag_outcome(int rc)
{
    return rc == 1 ? "ok" : std::string("fail: ") + folvex_last_error();
}

#define REPORT(fn)                                                                                 \
    {                                                                                              \
#fn, [](const std::string& in, const std::string&,                                         \
                const std::string&) { return text_outcome(fn(in.c_str())); }                       \
    }

const call CALLS[] = {
    REPORT(folvex_read),
    REPORT(folvex_read_xmp),
    REPORT(folvex_fonts),
    REPORT(folvex_images),
    REPORT(folvex_bookmarks),
    REPORT(folvex_security),
    REPORT(folvex_analyze),
    REPORT(folvex_page_labels),
    {"folvex_compare",
     [](const std::string& in, const std::string&, const std::string&) {
         return text_outcome(folvex_compare(in.c_str(), in.c_str()));
     }},
    {"folvex_batch_read",
     [](const std::string&, const std::string& dir, const std::string&) {
         const char* json = nullptr;
         return folvex_batch_read(dir.c_str(), &json) ? text_outcome(json) : text_outcome(nullptr);
     }},
    {"folvex_write",
     [](const std::string& in, const std::string&, const std::string& out) {
         return flag_outcome(folvex_write(in.c_str(), out.c_str(), "T", "A", "S", "k1, k2"));
     }},
    {"folvex_clear",
     [](const std::string& in, const std::string&, const std::string& out) {
         return flag_outcome(folvex_clear(in.c_str(), out.c_str()));
     }},
    {"folvex_write_xmp",
     [](const std::string& in, const std::string&, const std::string& out) {
         return flag_outcome(folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"T\"}"));
     }},
    {"folvex_clear_xmp",
     [](const std::string& in, const std::string&, const std::string& out) {
         return flag_outcome(folvex_clear_xmp(in.c_str(), out.c_str()));
     }},
    {"folvex_write_full",
     [](const std::string& in, const std::string&, const std::string& out) {
         return flag_outcome(folvex_write_full(in.c_str(), out.c_str(), "{\"title\":\"T\"}"));
     }},
    {"folvex_batch_clear",
     [](const std::string&, const std::string& dir, const std::string& out) {
         int n = folvex_batch_clear(dir.c_str(), (out + ".d").c_str());
         return n >= 0 ? "ok, " + std::to_string(n) + " written"
                       : std::string("fail: ") + folvex_last_error();
     }},
};

struct measured {
    double seconds = 0;
    long peak_kib = 0;
    std::string outcome;
};

// Runs one call in a child and measures it.
measured
measure(const call& c, const std::string& in, const std::string& dir, const std::string& out)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::abort();
    }
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        std::abort();
    }
    if (pid == 0) {
        close(fds[0]);
        std::string o = c.run(in, dir, out);
        (void)!write(fds[1], o.data(), std::min<size_t>(o.size(), 200));
        _exit(0);
    }
    close(fds[1]);
    measured m;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
        m.outcome.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.peak_kib = ru.ru_maxrss;
    if (!WIFEXITED(status)) {
        m.outcome = "child died with status " + std::to_string(status);
    }
    fs::remove_all(out + ".d");
    std::remove(out.c_str());
    return m;
}

struct input {
    std::string name;
    std::function<void(const std::string&)> make;
};

// The Markdown rows of every call on one file.
void
bench_file(const std::string& root, const input& f)
{
    std::string dir = root + "/" + f.name;
    fs::create_directories(dir);
    std::string in = dir + "/input.pdf";
    f.make(in);
    auto size = static_cast<double>(fs::file_size(in));
    std::string out = root + "/out.pdf";
    double worst_s = 0;
    long worst_kib = 0;
    for (const call& c : CALLS) {
        measured m = measure(c, in, dir, out);
        worst_s = std::max(worst_s, m.seconds);
        worst_kib = std::max(worst_kib, m.peak_kib);
        std::printf("| %s | %.1f MB | %s | %.3f | %.1f | %s |\n", f.name.c_str(), size / 1e6,
                    c.name, m.seconds, static_cast<double>(m.peak_kib) / 1024.0, m.outcome.c_str());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "%s: %.1f MB, slowest call %.3f s, largest peak %.1f MiB\n",
                 f.name.c_str(), size / 1e6, worst_s, static_cast<double>(worst_kib) / 1024.0);
}

void
write_bytes(const std::string& path, std::string_view bytes)
{
    hostile::write_with(path, [&](FILE* fp) { hostile::put(fp, bytes); });
}

// The corpus file on which the read-only reports take longest, in process,
// and the largest one (through *largest).
std::string
slowest_corpus_file(std::string* largest)
{
    std::string best;
    double best_s = -1;
    uintmax_t largest_size = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(FOLVEX_CORPUS_DIR, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        std::string p = it->path().string();
        if (it->file_size(ec) > largest_size) {
            largest_size = it->file_size(ec);
            *largest = p;
        }
        auto t0 = std::chrono::steady_clock::now();
        for (auto* fn : {folvex_read, folvex_read_xmp, folvex_fonts, folvex_images,
                         folvex_bookmarks, folvex_security, folvex_analyze, folvex_page_labels}) {
            (void)fn(p.c_str());
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > best_s) {
            best_s = s;
            best = p;
        }
    }
    return best;
}

} // namespace

int
main(int argc, char** argv)
{
    bool quick = false;
    bool keep = false;
    std::string root = "/tmp/folvex-hostile-bench";
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else {
            root = argv[i];
        }
    }
    uint64_t scale = quick ? 10 : 1;
    fs::remove_all(root);
    fs::create_directories(root);
    std::string largest;
    std::string worst = slowest_corpus_file(&largest);
    const uint64_t gib = uint64_t{1} << 30;
    std::vector<input> inputs = {
        {"empty-0", [](const std::string& p) { write_bytes(p, ""); }},
        {"tiny-8", [](const std::string& p) { write_bytes(p, "%PDF-1.7"); }},
        {"deep-chains-1m",
         [&](const std::string& p) { hostile::write_deep_chains(p, 1000000 / scale); }},
        {"wide-kids-1m",
         [&](const std::string& p) { hostile::write_wide_kids(p, 1000000 / scale); }},
        {"kids-loop", [](const std::string& p) { write_bytes(p, hostile::kids_loop_pdf()); }},
        {"huge-integers",
         [](const std::string& p) { write_bytes(p, hostile::huge_integers_pdf()); }},
        {"object-number-cap",
         [](const std::string& p) { write_bytes(p, hostile::object_number_cap_pdf()); }},
        {"every-byte", [](const std::string& p) { write_bytes(p, hostile::every_byte_pdf()); }},
        {"objstm-100k",
         [&](const std::string& p) {
             hostile::write_many_objstms(p, 100000 / scale, zlib_compress);
         }},
        {"inflate-1000x",
         [](const std::string& p) { hostile::write_inflation_bombs(p, 4u << 20, 4u << 20); }},
        {"inflate-3gib",
         [&](const std::string& p) {
             hostile::write_inflation_bombs(p, 3 * gib / scale, 3 * gib / scale);
         }},
        {"headers-200mb",
         [&](const std::string& p) {
             hostile::write_repeated(p, "", "1 0 obj ", (200u << 20) / scale);
         }},
        {"open-100mb",
         [&](const std::string& p) {
             hostile::write_repeated(p, "%PDF-1.7\n1 0 obj\n", "<<(", (100u << 20) / scale);
         }},
        {"open-100mb-endobj",
         [&](const std::string& p) {
             hostile::write_repeated(p, "%PDF-1.7\n1 0 obj\n", "<<(", (100u << 20) / scale,
                                     "\nendobj\ntrailer<</Root 1 0 R>>\n");
         }},
        {"corpus-slowest", [worst](const std::string& p) { fs::copy_file(worst, p); }},
        {"corpus-largest", [largest](const std::string& p) { fs::copy_file(largest, p); }},
    };
    std::fprintf(stderr, "slowest corpus file: %s\nlargest corpus file: %s\n", worst.c_str(),
                 largest.c_str());
    std::printf("| file | size | export | seconds | peak RSS MiB | outcome |\n"
                "|---|---|---|---|---|---|\n");
    for (const input& f : inputs) {
        bench_file(root, f);
        if (!keep) {
            fs::remove_all(root + "/" + f.name);
        }
    }
    if (!keep) {
        fs::remove_all(root);
    }
    return 0;
}
