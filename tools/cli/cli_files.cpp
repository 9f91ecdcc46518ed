// Running a report over many files: options, directory expansion, worker
// processes that keep the input order, progress, pretty printing.
#include "commands.h"
#include "folvex.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool
ends_with_pdf(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    const char* ext = name.c_str() + name.size() - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'd' &&
           (ext[3] | 0x20) == 'f';
}

// Appends the PDF files of dir (names ending in .pdf in any case, hidden
// entries skipped), descending into subdirectories when recurse is set.
void
list_pdfs(const std::string& dir, bool recurse, std::vector<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d) {
        std::fprintf(stderr, "folvex: %s: cannot open directory\n", dir.c_str());
        return;
    }
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (recurse) {
                subdirs.push_back(path);
            }
        } else if (S_ISREG(st.st_mode) && ends_with_pdf(e->d_name)) {
            out.push_back(path);
        }
    }
    closedir(d);
    for (const std::string& s : subdirs) {
        list_pdfs(s, recurse, out);
    }
}

// One result as a worker sends it to the parent: status, then the text.
bool
write_all(int fd, const void* p, size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool
read_all(int fd, void* p, size_t n)
{
    char* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = read(fd, c, n);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

struct result {
    bool ok = false;
    std::string text; // the JSON, or the error text
};

result
run_one(const char* (*report)(const char*), const std::string& path)
{
    const char* json = report(path.c_str());
    return json ? result{true, json} : result{false, folvex_last_error()};
}

// Prints one result; returns true for a success.
bool
emit(const result& r, const std::string& path, bool pretty)
{
    if (r.ok) {
        print_json(r.text.c_str(), pretty);
        return true;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "folvex: %s: %s\n", path.c_str(), r.text.c_str());
    return false;
}

void
progress(size_t done, size_t total, bool show)
{
    if (show) {
        std::fprintf(stderr, "\r%zu/%zu", done, total);
        if (done == total) {
            std::fputs("\r\033[K", stderr);
        }
    }
}

// Runs the files over jobs worker processes, file i on worker i % jobs, and
// prints the results in input order. Returns the number of failures.
size_t
run_parallel(const char* (*report)(const char*), const std::vector<std::string>& files, int jobs,
             bool pretty, bool show_progress)
{
    std::vector<int> fds;
    std::vector<pid_t> pids;
    for (int w = 0; w < jobs; w++) {
        int p[2];
        if (pipe(p) != 0) {
            break;
        }
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) {
            close(p[0]);
            close(p[1]);
            break;
        }
        if (pid == 0) {
            close(p[0]);
            for (int fd : fds) {
                close(fd);
            }
            for (size_t i = static_cast<size_t>(w); i < files.size();
                 i += static_cast<size_t>(jobs)) {
                result r = run_one(report, files[i]);
                uint64_t len = r.text.size();
                unsigned char ok = r.ok ? 1 : 0;
                if (!write_all(p[1], &ok, 1) || !write_all(p[1], &len, sizeof len) ||
                    !write_all(p[1], r.text.data(), r.text.size())) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        close(p[1]);
        fds.push_back(p[0]);
        pids.push_back(pid);
    }
    size_t failed = 0;
    auto n = fds.size();
    for (size_t i = 0; i < files.size(); i++) {
        result r;
        if (n == 0) {
            r = run_one(report, files[i]); // no worker could be started
        } else {
            int fd = fds[i % n];
            unsigned char ok = 0;
            uint64_t len = 0;
            if (!read_all(fd, &ok, 1) || !read_all(fd, &len, sizeof len)) {
                r = {false, "worker process failed"};
            } else {
                r.ok = ok != 0;
                r.text.resize(len);
                if (!read_all(fd, r.text.data(), len)) {
                    r = {false, "worker process failed"};
                }
            }
        }
        failed += emit(r, files[i], pretty) ? 0 : 1;
        progress(i + 1, files.size(), show_progress);
    }
    for (size_t w = 0; w < n; w++) {
        close(fds[w]);
        int st;
        waitpid(pids[w], &st, 0);
    }
    return failed;
}

} // namespace

void
print_json(const char* json, bool pretty)
{
    if (!pretty) {
        std::fputs(json, stdout);
        std::fputc('\n', stdout);
        return;
    }
    // The library writes no white space, so every structural byte outside a
    // string can take a line break; string bytes are copied as they are.
    int depth = 0;
    bool in_string = false;
    std::string out;
    auto newline = [&] {
        out += '\n';
        out.append(static_cast<size_t>(2 * depth), ' ');
    };
    for (const char* p = json; *p; p++) {
        char c = *p;
        if (in_string) {
            out += c;
            if (c == '\\' && p[1]) {
                out += *++p;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            out += c;
            break;
        case '{':
        case '[':
            out += c;
            if (p[1] == '}' || p[1] == ']') {
                out += *++p;
                break;
            }
            depth++;
            newline();
            break;
        case '}':
        case ']':
            depth--;
            newline();
            out += c;
            break;
        case ',':
            out += c;
            newline();
            break;
        case ':': out += ": "; break;
        default: out += c;
        }
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
}

int
parse_report_args(int argc, char** argv, const char* help, report_options& opts,
                  std::vector<std::string>& operands)
{
    bool only_operands = false;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (only_operands || a[0] != '-' || a[1] == 0) {
            operands.emplace_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            only_operands = true;
        } else if (is_help(a)) {
            std::fputs(help, stdout);
            return 0;
        } else if (std::strcmp(a, "--pretty") == 0) {
            opts.pretty = true;
        } else if (std::strcmp(a, "-r") == 0 || std::strcmp(a, "--recursive") == 0) {
            opts.recurse = true;
        } else if (std::strcmp(a, "-j") == 0 || std::strncmp(a, "--jobs=", 7) == 0 ||
                   (a[1] == 'j' && a[2] != 0)) {
            const char* v = a[1] == 'j' && a[2] ? a + 2 : a[1] == '-' ? a + 7 : nullptr;
            if (!v) {
                if (i + 1 >= argc) {
                    return usage_error("-j needs a number", help);
                }
                v = argv[++i];
            }
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            if (!*v || *end || n < 1 || n > 256) {
                return usage_error("-j needs a number from 1 to 256", help);
            }
            opts.jobs = static_cast<int>(n);
        } else {
            std::string msg = std::string("unknown option ") + a;
            return usage_error(msg.c_str(), help);
        }
    }
    return -1;
}

int
run_report_files(const char* (*report)(const char*), const std::vector<std::string>& operands,
                 const report_options& opts)
{
    std::vector<std::string> files;
    bool any_dir = false;
    for (const std::string& op : operands) {
        struct stat st;
        if (stat(op.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            any_dir = true;
            std::vector<std::string> found;
            list_pdfs(op, opts.recurse, found);
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(op); // the library reports a missing file
        }
    }
    bool show_progress = files.size() > 1 && isatty(STDERR_FILENO);
    size_t failed = 0;
    if (opts.jobs > 1 && files.size() > 1) {
        failed =
            run_parallel(report, files, std::min<int>(opts.jobs, static_cast<int>(files.size())),
                         opts.pretty, show_progress);
    } else {
        for (size_t i = 0; i < files.size(); i++) {
            failed += emit(run_one(report, files[i]), files[i], opts.pretty) ? 0 : 1;
            progress(i + 1, files.size(), show_progress);
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "folvex: cannot write the output\n");
        return 1;
    }
    if (any_dir || files.size() > 1) {
        std::fprintf(stderr, "folvex: %zu ok, %zu failed\n", files.size() - failed, failed);
    }
    return failed ? 1 : 0;
}
