// The scrub and strip commands: files and directories written without any
// trace of metadata (scrub) or without their Info dictionary and XMP stream
// (strip), to one output, in place or into an output directory; and the
// strip of one directory into another.
#include "commands.h"
#include "folvex.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The options strip and scrub share, for their --help.
#define MANY_FILE_OPTIONS                                                                          \
    "  -o OUT, --output OUT  write the one FILE to OUT; - writes it to stdout\n"                   \
    "                        (nothing is printed when the write fails);\n"                         \
    "                        FILE may be - too, read from stdin\n"                                 \
    "  --in-place            replace each FILE, only once its new file is\n"                       \
    "                        whole; it keeps its owner and mode, its other\n"                      \
    "                        hard links the old version\n" KEEP_LINKS_OPTION                       \
    "  --out-dir DIR         write each FILE to DIR under its name, and the PDF\n"                 \
    "                        files of a directory operand under their path\n"                      \
    "                        below it\n"                                                           \
    "  -r, --recursive       descend into subdirectories of a directory operand\n"

const char STRIP_HELP[] =
    "usage: folvex strip FILE|DIR... (-o OUT | --in-place | --out-dir DIR) [-r] [-j N]\n"
    "       folvex strip IN_DIR OUT_DIR\n"
    "\n"
    "Writes each FILE without its Info dictionary and the catalog's XMP\n"
    "metadata stream; everything else is copied, objects left from earlier\n"
    "revisions included (scrub removes those too). A DIR stands for its PDF\n"
    "files (names ending in .pdf in any case, hidden ones left out).\n"
    "\n"
    "options:\n" MANY_FILE_OPTIONS "  -j N, --jobs N        strip N files at a time (1 to 256)\n"
    "  -h, --help            show this help\n"
    "\n"
    "The second form writes every PDF file of IN_DIR to OUT_DIR under the same\n"
    "name and prints the number of files written; OUT_DIR is created when\n"
    "missing and may be IN_DIR. Each file that cannot be read or written is\n"
    "named on stderr with the reason, the others are still written, and the\n"
    "exit status is then 1.\n"
    "\n"
    "examples:\n"
    "  folvex strip scans/ stripped/\n"
    "  folvex strip report.pdf -o report-stripped.pdf\n";

const char SCRUB_HELP[] =
    "usage: folvex scrub FILE|DIR... (-o OUT | --in-place | --out-dir DIR) [-r] [-j N]\n"
    "\n"
    "Writes each FILE keeping only what the document needs: the objects its\n"
    "catalog reaches, without the Info dictionary, the document ID, XMP\n"
    "metadata streams and every /Metadata entry, /PieceInfo application data,\n"
    "page thumbnails, /LastModified dates, pdfTeX's /PTEX.FileName,\n"
    "/PTEX.Fullbanner and /PTEX.InfoDict, the dates (/M, /CreationDate) and\n"
    "names (/NM) of annotations, and the author (/T) of markup annotations\n"
    "(comments) and popups; form fields keep their names. Earlier revisions of a file\n"
    "saved incrementally are left out. Content, fonts, images, forms, links\n"
    "and attachments are copied byte for byte.\n"
    "\n"
    "options:\n" MANY_FILE_OPTIONS "  -j N, --jobs N        scrub N files at a time (1 to 256)\n"
    "  -h, --help            show this help\n"
    "\n"
    "A signed file loses the validity of its signatures: a warning says so.\n"
    "An encrypted file keeps its encryption, and every file gets a fresh\n"
    "document ID. Each new file is read back before it takes the place of\n"
    "its output: a file in which a trace would remain fails (\"metadata\n"
    "would remain after the scrub (KEYS)\", KEYS naming the inventory's\n"
    "entries), and its output stays as it was. Each failure is named on\n"
    "stderr, the other files are still written, and the exit status is\n"
    "then 1.\n"
    "\n"
    "examples:\n"
    "  folvex scrub paper.pdf -o paper-clean.pdf\n"
    "  folvex scrub -r -j 4 --out-dir clean/ submissions/\n";

namespace {

// The files of this run; worker processes inherit them.
std::vector<write_job> g_jobs;
// --keep-links: a file with other hard links is rewritten through its inode.
bool g_keep_links = false;

struct scrub_args {
    const char* out = nullptr;
    const char* out_dir = nullptr;
    bool in_place = false;
    bool keep_links = false;
    report_options opts;
    std::vector<std::string> operands;
};

// Takes -o, --in-place and --out-dir out of argv, then parses the rest as
// the reports do. Returns -1 to go on, or the exit status (0 after --help,
// 2 for a usage error). No output given is left for the caller to refuse.
int
parse_scrub_args(int argc, char** argv, const command& cmd, scrub_args& a)
{
    std::vector<char*> rest;
    bool only_operands = false;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        bool option = !only_operands && arg[0] == '-' && arg[1] != 0;
        only_operands = only_operands || std::strcmp(arg, "--") == 0;
        const char** slot = nullptr;
        if (option && (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0)) {
            slot = &a.out;
        } else if (option && std::strcmp(arg, "--out-dir") == 0) {
            slot = &a.out_dir;
        } else if (option && std::strcmp(arg, "--in-place") == 0) {
            a.in_place = true;
            continue;
        } else if (option && std::strcmp(arg, "--keep-links") == 0) {
            a.keep_links = true;
            continue;
        }
        if (!slot) {
            rest.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            return usage_error(cmd, std::string("option ") + arg + " needs a value");
        }
        *slot = argv[++i];
    }
    int rc = parse_report_args(static_cast<int>(rest.size()), rest.data(), cmd, a.opts, a.operands);
    if (rc >= 0) {
        return rc;
    }
    if (a.opts.pretty) {
        return usage_error(cmd, "unknown option --pretty");
    }
    if (a.operands.empty()) {
        return usage_error(cmd, "no FILE given");
    }
    int modes = (a.out ? 1 : 0) + (a.in_place ? 1 : 0) + (a.out_dir ? 1 : 0);
    if (modes > 1) {
        return usage_error(cmd, "-o, --in-place and --out-dir exclude each other");
    }
    return -1;
}

// Creates the directories above path that are missing; one that cannot be
// made shows when the file is written there.
void
make_parent_dirs(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            return;
        }
    }
}

// True for bytes that continue a PDF name: neither white space nor a
// delimiter.
bool
is_regular(unsigned char c)
{
    return std::strchr(" \t\r\n\f()<>[]{}/%", c) == nullptr && c != 0;
}

// True when the bytes hold a signature: the name /Sig as the value of /FT
// (a signature field) or of /Type (a signature dictionary).
bool
names_signature(std::string_view s)
{
    for (size_t p = s.find("/Sig"); p != std::string_view::npos; p = s.find("/Sig", p + 1)) {
        if (p + 4 < s.size() && is_regular(static_cast<unsigned char>(s[p + 4]))) {
            continue;
        }
        size_t q = p;
        while (q > 0 && !is_regular(static_cast<unsigned char>(s[q - 1])) && s[q - 1] != '/') {
            q--;
        }
        std::string_view before = s.substr(0, q);
        if (before.ends_with("/FT") || before.ends_with("/Type")) {
            return true;
        }
    }
    return false;
}

// True when the file at path names a signature in its plain bytes (one
// inside a compressed object stream is not seen); false also when it
// cannot be read.
bool
has_signature(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        return false;
    }
    // Each block is searched with the last bytes of the one before, so that
    // a name split between blocks is found.
    constexpr size_t BLOCK = 1 << 20;
    constexpr size_t OVERLAP = 64;
    std::string block;
    std::vector<char> chunk(BLOCK);
    bool found = false;
    size_t n = 0;
    while (!found && (n = std::fread(chunk.data(), 1, BLOCK, f)) > 0) {
        block.append(chunk.data(), n);
        found = names_signature(block);
        block.erase(0, block.size() > OVERLAP ? block.size() - OVERLAP : 0);
    }
    std::fclose(f);
    return found;
}

// Starts the text of a task that failed for a reason of the tool's own.
constexpr const char* FAILED_MARK = "failed:";
// Starts the note line that may come before a task's text.
constexpr const char* NOTE_MARK = "folvex: note: ";

// Runs write, which writes job j to the path it is given and returns its
// text ("", "signed"...) with ok false when the output must not stand, or
// FAILED_MARK and the reason. A file with other hard links that is its own
// output is written beside it and renamed over it; the note that says so
// then comes first, as a line of its own. The text lives until the next
// call.
const char*
replacing_task(const write_job& j,
               bool (*write)(const write_job& j, const std::string& path, std::string& text))
{
    static std::string text;
    replace_plan plan;
    std::string err;
    if (!start_replace(j.in, j.out, g_keep_links, plan, err)) {
        text = FAILED_MARK + err;
        return text.c_str();
    }
    bool ok = write(j, plan.path, text);
    if (!plan.target.empty()) {
        text = replace_all(text, plan.path, j.out);
    }
    if (!finish_replace(plan, ok, err)) {
        text = ok ? FAILED_MARK + err : text;
        return text.c_str();
    }
    text = links_note(j.shown_in, plan) + text;
    return text.c_str();
}

// Scrubs job j into path. The text is "signed" for a file with a
// signature, else "", or FAILED_MARK with the library's error, and false,
// when the output must not stand.
bool
scrub_into(const write_job& j, const std::string& path, std::string& text)
{
    bool sig = has_signature(j.in.c_str());
    if (!folvex_scrub(j.in.c_str(), path.c_str())) {
        text = FAILED_MARK + std::string(folvex_last_error());
        return false;
    }
    // The library reads its new file back before it takes the place of
    // path, and fails the file, path untouched, when a trace would remain.
    text = sig ? "signed" : "";
    return true;
}

// Scrubs the file of job number item (a decimal text); the text of
// scrub_into, after the note of replacing_task.
const char*
scrub_task(const char* item)
{
    return replacing_task(g_jobs[std::strtoul(item, nullptr, 10)], scrub_into);
}

// The directory part of path ("." when it has none) and its last part.
std::pair<std::string, std::string>
split_path(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// True for a name the directory strip takes: not hidden, longer than four
// bytes and ending in ".pdf" in any case.
bool
is_pdf_name(const std::string& name)
{
    size_t n = name.size();
    return n > 4 && name[0] != '.' && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'p' &&
           (name[n - 2] | 0x20) == 'd' && (name[n - 1] | 0x20) == 'f';
}

// Writes in to out without its Info dictionary and XMP stream; returns
// true, or false with the reason in err.
bool
strip_one(const std::string& in, const std::string& out, std::string& err)
{
    // The library strips directories: a private one holds a link to in
    // named as out and is stripped into out's directory, so the library
    // writes out itself. An out whose name the strip would not take is
    // written in a private directory beside it and renamed over it.
    auto [out_dir, out_name] = split_path(out);
    bool direct = is_pdf_name(out_name);
    private_dir links;
    private_dir beside{.dir = out_dir + "/.folvex-XXXXXX"};
    if (!make_private_dir(links, err)) {
        return false;
    }
    if (!direct && !mkdtemp(beside.dir.data())) {
        err = "cannot create a temporary directory in " + out_dir + ": " + std::strerror(errno);
        remove_private_dir(links);
        return false;
    }
    std::string link = links.dir + "/" + (direct ? out_name : "out.pdf");
    std::string target = in;
    if (in[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        target = std::string(cwd ? cwd : ".") + "/" + in;
        std::free(cwd);
    }
    bool ok =
        symlink(target.c_str(), link.c_str()) == 0 &&
        folvex_batch_clear(links.dir.c_str(), direct ? out_dir.c_str() : beside.dir.c_str()) == 1;
    err = ok ? "" : replace_all(folvex_last_error(), link, in);
    if (!ok && err.empty()) {
        // The strip left out an input that is no regular file: the loader
        // says why.
        err = folvex_read(in.c_str()) ? out + " was not written" : folvex_last_error();
    }
    if (ok && !direct && rename((beside.dir + "/out.pdf").c_str(), out.c_str()) != 0) {
        ok = false;
        err = "cannot write " + out + ": " + std::strerror(errno);
    }
    remove_private_dir(links);
    if (!direct) {
        remove_private_dir(beside);
    }
    return ok;
}

// Strips job j into path; the text is "", or FAILED_MARK and the reason.
bool
strip_into(const write_job& j, const std::string& path, std::string& text)
{
    std::string err;
    bool ok = strip_one(j.in, path, err);
    text = ok ? "" : FAILED_MARK + err;
    return ok;
}

// Strips the file of job number item (a decimal text); the text of
// strip_into, after the note of replacing_task.
const char*
strip_task(const char* item)
{
    return replacing_task(g_jobs[std::strtoul(item, nullptr, 10)], strip_into);
}

// Reports the outcome of job i of a scrub or strip on stderr: its failure,
// or that its signatures broke. Returns true
// when the file counts as failed although its task returned a text.
bool
report_job(size_t i, bool ok, const std::string& task_text)
{
    const write_job& j = g_jobs[i];
    std::string_view text = task_text;
    clear_progress();
    if (ok && text.starts_with(NOTE_MARK)) {
        size_t eol = text.find('\n');
        std::fwrite(text.data(), 1, eol + 1, stderr);
        text.remove_prefix(eol + 1);
    }
    if (!ok) {
        report_failure(j.shown_in, task_text, j.in);
    } else if (text.starts_with(FAILED_MARK)) {
        report_failure(j.shown_in, std::string(text.substr(std::strlen(FAILED_MARK))), j.in);
        return true;
    } else if (text == "signed") {
        std::fprintf(stderr,
                     "folvex: %s: warning: the file is signed; the signatures of %s are no "
                     "longer valid\n",
                     j.shown_in.c_str(), j.shown_out.c_str());
    }
    return false;
}

// The directory form of strip: two operands, the first no regular file
// (a directory, or a missing one the library names), and no option.
bool
is_dir_strip(const scrub_args& a)
{
    struct stat st {};
    bool file = stat(a.operands[0].c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    return !a.out && !a.out_dir && !a.in_place && a.operands.size() == 2 && !file &&
           a.operands[0] != "-" && !a.opts.recurse && a.opts.jobs == 1;
}

// True when name ends in ".pdf", in any case.
bool
ends_with_pdf(std::string_view name)
{
    return name.size() >= 4 && name[name.size() - 4] == '.' &&
           (name[name.size() - 3] | 0x20) == 'p' && (name[name.size() - 2] | 0x20) == 'd' &&
           (name[name.size() - 1] | 0x20) == 'f';
}

// One file the strip should write: its input and output paths and what
// stood at the output path before.
struct strip_file {
    std::string in;
    std::string out;
    bool existed = false;
    struct stat before {};
};

// True when the output path of f holds a file the strip wrote: one that is
// new, or another than before (a written file replaces the old one).
bool
was_written(const strip_file& f)
{
    struct stat now {};
    if (stat(f.out.c_str(), &now) != 0) {
        return false;
    }
    return !f.existed || now.st_ino != f.before.st_ino || now.st_dev != f.before.st_dev ||
           now.st_ctim.tv_sec != f.before.st_ctim.tv_sec ||
           now.st_ctim.tv_nsec != f.before.st_ctim.tv_nsec;
}

// The files the library's strip takes from in_dir, as it names them:
// regular files whose names end in ".pdf" in any case and do not start
// with a dot, sorted, each with the state of its output path.
std::vector<strip_file>
list_strip_files(const char* in_dir, const char* out_dir)
{
    std::vector<strip_file> files;
    DIR* d = opendir(in_dir);
    if (!d) {
        return files;
    }
    while (const dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() <= 4 || name[0] == '.' || !ends_with_pdf(name)) {
            continue;
        }
        strip_file f{.in = join_path(in_dir, e->d_name), .out = join_path(out_dir, e->d_name)};
        struct stat st {};
        if (stat(f.in.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            f.existed = stat(f.out.c_str(), &f.before) == 0;
            files.push_back(std::move(f));
        }
    }
    closedir(d);
    std::sort(files.begin(), files.end(),
              [](const strip_file& a, const strip_file& b) { return a.in < b.in; });
    return files;
}

// Why f was not written: the library's last error when it names the file,
// else the reason a strip of f alone gives. Empty when that strip wrote
// it after all.
std::string
strip_reason(const strip_file& f, const std::string& last)
{
    if (last.find(f.in) != std::string::npos || last.find(f.out) != std::string::npos) {
        return last;
    }
    // The library keeps the error of its last failure only.
    std::string err;
    return strip_one(f.in, f.out, err) ? "" : err;
}

} // namespace

int
strip_dirs(const char* in_dir, const char* out_dir)
{
    std::vector<strip_file> files = list_strip_files(in_dir, out_dir);
    int count = folvex_batch_clear(in_dir, out_dir);
    std::string last = folvex_last_error();
    if (count < 0) {
        std::fprintf(stderr, "folvex: %s\n", last.c_str());
        return 1;
    }
    bool failed = false;
    for (const strip_file& f : files) {
        if (was_written(f)) {
            continue;
        }
        std::string reason = strip_reason(f, last);
        if (reason.empty()) {
            count++;
        } else {
            report_failure(f.in, reason, f.in);
            failed = true;
        }
    }
    if (!failed && !last.empty()) {
        // A file that came or changed during the run.
        std::fprintf(stderr, "folvex: %s\n", last.c_str());
        failed = true;
    }
    std::printf("%d\n", count);
    int status = flush_output();
    return failed ? 1 : status;
}

namespace {

// Writes the jobs of g_jobs as a says; returns the exit status.
int
run_jobs(const scrub_args& a, bool strip, bool any_dir)
{
    private_dir to_stdout;
    if (a.out && std::strcmp(a.out, "-") == 0) {
        std::string err;
        if (!make_private_dir(to_stdout, err)) {
            std::fprintf(stderr, "folvex: %s\n", err.c_str());
            return 1;
        }
        g_jobs[0].out = to_stdout.dir + "/out.pdf";
    }
    std::vector<std::string> items;
    for (size_t i = 0; i < g_jobs.size(); i++) {
        if (a.out_dir) {
            make_parent_dirs(g_jobs[i].out);
        }
        items.push_back(std::to_string(i));
    }
    std::vector<std::string> claims;
    for (const write_job& j : g_jobs) {
        claims.push_back(conformance_of(j.in.c_str()));
    }
    size_t marked = 0;
    size_t failed = run_tasks(strip ? strip_task : scrub_task, items, a.opts.jobs,
                              [&](size_t i, bool ok, const std::string& text) {
                                  bool mark = report_job(i, ok, text);
                                  marked += mark ? 1u : 0u;
                                  if (ok && !mark) {
                                      note_conformance(g_jobs[i].shown_in, g_jobs[i].shown_out,
                                                       claims[i], g_jobs[i].out.c_str());
                                  }
                              });
    failed += marked;
    if (!to_stdout.dir.empty()) {
        return finish_stdout_target(to_stdout, g_jobs[0].out, failed == 0);
    }
    if (any_dir || g_jobs.size() > 1) {
        std::fprintf(stderr, "folvex: %zu ok, %zu failed\n", g_jobs.size() - failed, failed);
    }
    return failed ? 1 : 0;
}

} // namespace

int
run_scrub(const command& cmd, int argc, char** argv)
{
    bool strip = std::strcmp(cmd.name, "strip") == 0;
    scrub_args a;
    if (int rc = parse_scrub_args(argc, argv, cmd, a); rc >= 0) {
        return rc;
    }
    if (strip && is_dir_strip(a)) {
        return strip_dirs(a.operands[0].c_str(), a.operands[1].c_str());
    }
    if (!a.out && !a.out_dir && !a.in_place) {
        return usage_error(cmd, "no output given (-o OUT, --in-place or --out-dir DIR)");
    }
    bool any_dir = false;
    output_choice to{
        .out = a.out, .out_dir = a.out_dir, .in_place = a.in_place, .recurse = a.opts.recurse};
    if (int rc = plan_outputs(to, a.operands, cmd, g_jobs, any_dir); rc >= 0) {
        return rc;
    }
    if (a.out && (any_dir || g_jobs.size() != 1)) {
        return usage_error(cmd, "-o takes one FILE; use --out-dir for several");
    }
    g_keep_links = a.keep_links;
    private_dir from_stdin;
    if (g_jobs[0].in == "-") {
        std::string err;
        g_jobs[0].in = read_stdin_into(from_stdin, err);
        if (g_jobs[0].in.empty()) {
            std::fprintf(stderr, "folvex: %s\n", err.c_str());
            return 1;
        }
    }
    int status = run_jobs(a, strip, any_dir);
    remove_private_dir(from_stdin);
    return status;
}
