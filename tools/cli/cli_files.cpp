// Running a report over many files: options, directory expansion, worker
// processes that keep the input order, progress, pretty printing.
#include "commands.h"
#include "folvex.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The progress line of a run over many files, on stderr.
struct progress_state {
    bool show;    // the line is wanted
    bool drawn;   // the line stands on stderr now
    bool on_tty;  // stdout is a terminal too: the line goes before each result
    size_t total; // files in the run
    double start; // when the run started, in seconds
    double drawn_at;
};
progress_state g_progress;

// True when name ends in ".pdf", in any case.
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

// A directory as the file system knows it: its device and inode.
using dir_id = std::pair<dev_t, ino_t>;

// Appends the PDF files among the entries of dir (hidden ones skipped) to
// out and, when subdirs is not NULL, its subdirectories that are not in
// seen to subdirs (adding them to seen), both in directory order. A
// directory that cannot be opened is reported on stderr.
void
list_dir(const std::string& dir, std::vector<std::string>* subdirs, std::set<dir_id>& seen,
         std::vector<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d) {
        clear_progress();
        std::fprintf(stderr, "folvex: %s: cannot open directory\n", dir.c_str());
        return;
    }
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
            // A link to a directory is followed, but each directory is
            // listed once: a link back up the tree ends there.
            if (subdirs && seen.insert({st.st_dev, st.st_ino}).second) {
                subdirs->push_back(path);
            }
        } else if (S_ISREG(st.st_mode) && ends_with_pdf(e->d_name)) {
            out.push_back(path);
        }
    }
    closedir(d);
}

// Appends the PDF files of dir (names ending in .pdf in any case, hidden
// entries skipped), descending into subdirectories when recurse is set: each
// directory's files, then each subdirectory's in full, in directory order.
// Each directory (device and inode) is listed once, whatever links lead to
// it.
void
list_pdfs(const std::string& dir, bool recurse, std::vector<std::string>& out)
{
    std::set<dir_id> seen;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        seen.insert({st.st_dev, st.st_ino});
    }
    // A stack of the directories still to list keeps the depth of the tree
    // off the call stack; the next one to list is on top.
    std::vector<std::string> pending{dir};
    while (!pending.empty()) {
        std::string next = std::move(pending.back());
        pending.pop_back();
        std::vector<std::string> subdirs;
        list_dir(next, recurse ? &subdirs : nullptr, seen, out);
        pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
    }
}

// Moves n bytes between p and fd with io (read or write), going on after a
// signal. Returns false when the pipe fails or closes first.
template <typename byte, typename io_call>
bool
move_all(int fd, byte* p, size_t n, io_call io)
{
    static_assert(sizeof(byte) == 1);
    while (n > 0) {
        ssize_t done = io(fd, p, n);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// Writes the n bytes at p to fd; returns false when the pipe fails first.
bool
write_all(int fd, const void* p, size_t n)
{
    return move_all(fd, static_cast<const char*>(p), n, ::write);
}

// Fills the n bytes at p from fd; returns false when the pipe fails or
// closes first.
bool
read_all(int fd, void* p, size_t n)
{
    return move_all(fd, static_cast<char*>(p), n, ::read);
}

// The outcome of one file: the JSON, or the error text.
struct result {
    bool ok = false;
    std::string text;
};

// The result of report over the operand path ("-" for stdin).
result
run_one(const char* (*report)(const char*), const std::string& path)
{
    const char* json = report(input_path(path));
    return json ? result{true, json} : result{false, folvex_last_error()};
}

// A worker sends each result to the parent as a status byte (1 for a
// success), the text's length as a uint64_t, then the text. Returns false
// when the pipe fails.
bool
send_result(int fd, const result& r)
{
    uint64_t len = r.text.size();
    unsigned char ok = r.ok ? 1 : 0;
    return write_all(fd, &ok, 1) && write_all(fd, &len, sizeof len) &&
           write_all(fd, r.text.data(), r.text.size());
}

// The next result send_result wrote to fd; a failure when the worker sent
// none.
result
receive_result(int fd)
{
    unsigned char ok = 0;
    uint64_t len = 0;
    if (read_all(fd, &ok, 1) && read_all(fd, &len, sizeof len)) {
        result r = {ok != 0, std::string(len, '\0')};
        if (read_all(fd, r.text.data(), len)) {
            return r;
        }
    }
    return {false, "worker process failed"};
}

// In a worker process: runs report over files first, first + step and so on,
// sending each result down fd, then ends the process, with status 1 when the
// pipe failed.
[[noreturn]] void
work(const char* (*report)(const char*), const std::vector<std::string>& files, size_t first,
     size_t step, int fd)
{
    for (size_t i = first; i < files.size(); i += step) {
        if (!send_result(fd, run_one(report, files[i]))) {
            _exit(1);
        }
    }
    _exit(0);
}

// The worker processes and the read ends of their pipes.
struct workers {
    std::vector<int> fds;
    std::vector<pid_t> pids;
};

// Closes the pipes and waits for the workers to end.
void
stop_workers(const workers& ws)
{
    for (size_t w = 0; w < ws.fds.size(); w++) {
        close(ws.fds[w]);
        int st;
        waitpid(ws.pids[w], &st, 0);
    }
}

// Starts jobs worker processes, worker w running report over files w,
// w + jobs, w + 2 * jobs and so on. Returns them all, or none (the caller then
// does every file itself) when a pipe or fork fails.
workers
start_workers(const char* (*report)(const char*), const std::vector<std::string>& files, int jobs)
{
    workers ws;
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
            for (int fd : ws.fds) {
                close(fd);
            }
            work(report, files, static_cast<size_t>(w), static_cast<size_t>(jobs), p[1]);
        }
        close(p[1]);
        ws.fds.push_back(p[0]);
        ws.pids.push_back(pid);
    }
    if (ws.fds.size() != static_cast<size_t>(jobs)) {
        // Each worker took every jobs-th file; with fewer of them the results
        // would be read against the wrong files, so the parent does them all.
        for (pid_t pid : ws.pids) {
            kill(pid, SIGKILL);
        }
        stop_workers(ws);
        return {};
    }
    return ws;
}

// The JSON line of one file of a run over several: an object report with
// "file" as its first member, an array report as the value of a member
// named after the report, a failure as its error.
std::string
file_json(const result& r, const std::string& path, const report_run& run)
{
    std::string out = "{\"file\":";
    append_json_string(out, path);
    if (!r.ok) {
        out += ",\"error\":";
        append_json_string(out, error_about(r.text, input_path(path)));
        return out + "}";
    }
    if (r.text.starts_with('{')) {
        return out + (r.text.size() > 2 ? "," : "") + r.text.substr(1);
    }
    out += ",";
    append_json_string(out, run.name);
    return out + ":" + r.text + "}";
}

// Prints one result of the run, in the form of its output: the library's
// JSON alone for a single file (one_file), else a line naming the file.
// A failure also goes to stderr. Returns true for a success.
bool
emit(const result& r, const std::string& path, const report_run& run, bool one_file)
{
    if (g_progress.on_tty) {
        clear_progress(); // the result's line goes where the progress line stood
    }
    if (run.form == output_form::csv) {
        std::string row = csv_row(path, r.ok ? r.text.c_str() : nullptr,
                                  r.ok ? "" : error_about(r.text, input_path(path)),
                                  std::strcmp(run.name, "info") == 0);
        std::fwrite(row.data(), 1, row.size(), stdout);
    } else if (run.form == output_form::text || one_file) {
        if (r.ok) {
            print_json(r.text.c_str(), run.opts.pretty);
        }
    } else {
        print_json(file_json(r, path, run).c_str(), run.opts.pretty);
    }
    if (!r.ok) {
        std::fflush(stdout);
        report_failure(path, r.text, input_path(path));
    } else if (!one_file && std::strcmp(run.name, "info") == 0 && reports_no_pages(r.text)) {
        // Among many files, one whose pages could not be read would pass
        // unseen.
        warn_no_pages(path);
    }
    return r.ok;
}

// The monotonic clock in seconds.
double
now_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Appends seconds as M:SS or H:MM:SS.
void
append_duration(std::string& out, double seconds)
{
    auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    out += text;
}

} // namespace

void
start_progress(size_t total)
{
    const char* env = std::getenv("FOLVEX_PROGRESS");
    bool wanted = env && *env ? std::strcmp(env, "0") != 0 : isatty(STDERR_FILENO) == 1;
    g_progress = {.show = wanted && total > 1,
                  .drawn = false,
                  .on_tty = isatty(STDOUT_FILENO) == 1,
                  .total = total,
                  .start = now_seconds(),
                  .drawn_at = -1};
}

void
update_progress(size_t done, size_t failed)
{
    if (!g_progress.show) {
        return;
    }
    if (done >= g_progress.total) {
        clear_progress();
        g_progress.show = false;
        return;
    }
    // Redrawn at most ten times a second, so that a fast run is not slowed
    // by its terminal.
    double t = now_seconds();
    if (g_progress.drawn_at >= 0 && t - g_progress.drawn_at < 0.1) {
        return;
    }
    double elapsed = t - g_progress.start;
    double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    char head[128];
    std::snprintf(head, sizeof head, "\rfolvex: %zu/%zu files, %zu failed, %.1f files/s", done,
                  g_progress.total, failed, rate);
    std::string line = head;
    if (rate > 0) {
        line += ", ";
        append_duration(line, static_cast<double>(g_progress.total - done) / rate);
        line += " left";
    }
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    g_progress.drawn = true;
    g_progress.drawn_at = t;
}

void
clear_progress()
{
    if (g_progress.drawn) {
        std::fputs("\r\033[K", stderr);
        g_progress.drawn = false;
    }
}

namespace {

// Prints the results of the files in input order, file i read from worker
// i % (workers started), or run here when none was. Returns the number of
// failures.
size_t
print_results(const report_run& run, const std::vector<std::string>& files, const workers& ws,
              bool one_file)
{
    size_t failed = 0;
    size_t n = ws.fds.size();
    for (size_t i = 0; i < files.size(); i++) {
        result r = n == 0 ? run_one(run.report, files[i]) : receive_result(ws.fds[i % n]);
        if (!emit(r, files[i], run, one_file)) {
            failed++;
        }
        update_progress(i + 1, failed);
    }
    return failed;
}

// The operands with each directory replaced by its PDF files, sorted; sets
// any_dir when an operand is a directory.
std::vector<std::string>
expand_operands(const std::vector<std::string>& operands, bool recurse, bool& any_dir)
{
    std::vector<std::string> files;
    for (const std::string& op : operands) {
        struct stat st;
        if (op != "-" && stat(op.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            any_dir = true;
            std::vector<std::string> found;
            list_pdfs(op, recurse, found);
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(op); // the library reports a missing file
        }
    }
    return files;
}

// The JSON laid out one member or element a line, indented two spaces a
// level, with a space after each colon; empty brackets stay together.
std::string
indent_json(const char* json)
{
    // The library writes no white space, so every structural byte outside a
    // string can take a line break; string bytes are copied as they are.
    int depth = 0;
    bool in_string = false;
    std::string out;
    auto newline = [&] {
        out += '\n';
        out.append(2 * static_cast<size_t>(depth), ' ');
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
    return out;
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
    std::string out = indent_json(json);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
}

namespace {

// Reads the number of -j N, -jN or --jobs N at argv[i] into jobs, leaving i
// on the last argument used. Returns -1 to go on, or the usage error's
// status.
int
read_jobs(int argc, char** argv, int& i, const command& cmd, int& jobs)
{
    const char* a = argv[i];
    const char* v = a[1] == 'j' && a[2] ? a + 2 : nullptr;
    if (!v) {
        if (i + 1 >= argc) {
            return usage_error(cmd, std::string(a) + " needs a number");
        }
        v = argv[++i];
    }
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (!*v || *end || n < 1 || n > 256) {
        return usage_error(cmd,
                           std::string(a[1] == 'j' ? "-j" : a) + " needs a number from 1 to 256");
    }
    jobs = static_cast<int>(n);
    return -1;
}

} // namespace

int
parse_report_args(int argc, char** argv, const command& cmd, report_options& opts,
                  std::vector<std::string>& operands, bool csv_ok)
{
    bool only_operands = false;
    for (int i = 0; i < argc; i++) {
        std::string_view a = argv[i];
        if (only_operands || a.size() <= 1 || a[0] != '-') {
            operands.emplace_back(a);
        } else if (a == "--") {
            only_operands = true;
        } else if (is_help(argv[i])) {
            std::fputs(cmd.help, stdout);
            return flush_output();
        } else if (a == "--pretty") {
            opts.pretty = true;
        } else if (csv_ok && a == "--csv") {
            opts.csv = true;
        } else if (a == "-r" || a == "--recursive") {
            opts.recurse = true;
        } else if (a.starts_with("-j") || a == "--jobs") {
            if (int st = read_jobs(argc, argv, i, cmd, opts.jobs); st >= 0) {
                return st;
            }
        } else {
            return usage_error(cmd, "unknown option " + std::string(a));
        }
    }
    if (opts.csv && opts.pretty) {
        return usage_error(cmd, "--csv and --pretty exclude each other");
    }
    return -1;
}

int
run_report_files(const report_run& run, const std::vector<std::string>& operands)
{
    bool any_dir = false;
    std::vector<std::string> files = expand_operands(operands, run.opts.recurse, any_dir);
    start_progress(files.size());
    bool several = any_dir || files.size() > 1;
    if (run.form == output_form::csv) {
        std::string header = csv_header(std::strcmp(run.name, "info") == 0);
        std::fwrite(header.data(), 1, header.size(), stdout);
    }
    workers ws;
    if (run.opts.jobs > 1 && files.size() > 1) {
        ws = start_workers(run.report, files,
                           std::min<int>(run.opts.jobs, static_cast<int>(files.size())));
    }
    size_t failed = print_results(run, files, ws, !several);
    stop_workers(ws);
    if (flush_output() != 0) {
        return 1;
    }
    if (several) {
        std::fprintf(stderr, "folvex: %zu ok, %zu failed\n", files.size() - failed, failed);
    }
    return failed ? 1 : 0;
}

std::vector<std::string>
expand_file_operands(const std::vector<std::string>& operands, bool recurse, bool& any_dir)
{
    return expand_operands(operands, recurse, any_dir);
}

void
list_pdf_files(const std::string& dir, bool recurse, std::vector<std::string>& out)
{
    list_pdfs(dir, recurse, out);
}

size_t
run_tasks(const char* (*task)(const char*), const std::vector<std::string>& items, int jobs,
          const std::function<void(size_t, bool, const std::string&)>& done)
{
    workers ws;
    if (jobs > 1 && items.size() > 1) {
        ws = start_workers(task, items, std::min<int>(jobs, static_cast<int>(items.size())));
    }
    start_progress(items.size());
    size_t failed = 0;
    size_t n = ws.fds.size();
    for (size_t i = 0; i < items.size(); i++) {
        result r = n == 0 ? run_one(task, items[i]) : receive_result(ws.fds[i % n]);
        failed += r.ok ? 0 : 1;
        if (g_progress.on_tty) {
            clear_progress(); // done may print the item's result on stdout
        }
        done(i, r.ok, r.text);
        update_progress(i + 1, failed);
    }
    stop_workers(ws);
    return failed;
}
