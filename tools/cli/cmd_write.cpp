// Writing subcommands, the directory strip and the XMP report.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* XMP_HELP =
    "usage: folvex xmp FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON with the properties of its XMP\n"
    "metadata packet: dc:title, dc:creator, dc:description, dc:subject,\n"
    "xmp:CreateDate, xmp:ModifyDate, pdf:Producer and pdf:Keywords first, then\n"
    "every other property found. A file that cannot be read is reported on\n"
    "stderr and makes the exit status 1; the others are still printed.\n"
    "\n"
    "example:\n"
    "  folvex xmp examples/example.pdf\n";

constexpr const char* SET_HELP =
    "usage: folvex set FILE (-o OUT | --in-place) [--title T] [--author A]\n"
    "                  [--subject S] [--keywords K]\n"
    "\n"
    "Writes FILE to OUT with the given Info fields set; the other Info entries\n"
    "are kept, ModDate becomes the current time. At least one field is needed.\n"
    "--in-place (or an OUT naming FILE) replaces FILE, only once the new file\n"
    "is whole.\n"
    "\n"
    "example:\n"
    "  folvex set report.pdf -o out.pdf --title \"Annual report\" --author Ann\n";

constexpr const char* SET_ALL_HELP =
    "usage: folvex set-all FILE (-o OUT | --in-place) JSON\n"
    "\n"
    "Writes FILE to OUT with the Info fields given in JSON, a flat object of\n"
    "strings with any of the keys title, author, subject, keywords, creator,\n"
    "producer, creation_date and mod_date (dates as YYYY-MM-DD, YYYY-MM-DD\n"
    "HH:MM[:SS], YYYYMMDD[HHMMSS] or D:YYYYMMDDHHMMSS...).\n"
    "\n"
    "example:\n"
    "  folvex set-all report.pdf -o out.pdf "
    "'{\"title\":\"Q1\",\"creation_date\":\"2024-01-15\"}'\n";

constexpr const char* WRITE_XMP_HELP =
    "usage: folvex write-xmp FILE (-o OUT | --in-place) JSON\n"
    "\n"
    "Writes FILE to OUT with a new XMP metadata packet built from JSON, a flat\n"
    "object of strings whose keys are property names such as dc:title. A value\n"
    "with commas becomes a list of its pieces. The Info dictionary's ModDate\n"
    "is refreshed.\n"
    "\n"
    "example:\n"
    "  folvex write-xmp report.pdf -o out.pdf '{\"dc:title\":\"Q1\",\"dc:creator\":\"Ann, "
    "Bob\"}'\n";

constexpr const char* CLEAR_HELP =
    "usage: folvex clear FILE (-o OUT | --in-place)\n"
    "\n"
    "Writes FILE to OUT without its Info dictionary. The XMP metadata stays.\n"
    "\n"
    "example:\n"
    "  folvex clear report.pdf -o out.pdf\n";

constexpr const char* CLEAR_XMP_HELP =
    "usage: folvex clear-xmp FILE (-o OUT | --in-place)\n"
    "\n"
    "Writes FILE to OUT without its XMP metadata stream; the Info dictionary's\n"
    "ModDate is refreshed.\n"
    "\n"
    "example:\n"
    "  folvex clear-xmp report.pdf -o out.pdf\n";

constexpr const char* STRIP_HELP =
    "usage: folvex strip IN_DIR OUT_DIR\n"
    "\n"
    "Writes every PDF file of IN_DIR (names ending in .pdf, any case, not\n"
    "hidden) to OUT_DIR under the same name, without its Info dictionary and\n"
    "XMP metadata stream, and prints the number of files written. OUT_DIR is\n"
    "created when missing; it may be IN_DIR. Each file that cannot be read or\n"
    "written is named on stderr with the reason, the others are still written,\n"
    "and the exit status is then 1.\n"
    "\n"
    "example:\n"
    "  folvex strip scans/ stripped/\n";

// The arguments of a writer: positional arguments, -o OUT and the four
// field options of set.
struct write_args {
    const char* pos[3] = {};
    int npos = 0;
    const char* out = nullptr;
    bool in_place = false;     // --in-place: replace FILE itself
    const char* field[4] = {}; // title, author, subject, keywords
};

constexpr const char* FIELD_OPTIONS[4] = {"--title", "--author", "--subject", "--keywords"};

// Reads the option argv[i] and its value into a, leaving i at the last
// argument it used. Returns -1 to go on, or the usage error's status.
int
read_option(int argc, char** argv, int& i, bool fields, const char* help, write_args& a)
{
    const char* arg = argv[i];
    if (std::strcmp(arg, "--in-place") == 0) {
        a.in_place = true;
        return -1;
    }
    const char** slot = nullptr;
    if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0) {
        slot = &a.out;
    }
    for (int f = 0; fields && f < 4; f++) {
        if (std::strcmp(arg, FIELD_OPTIONS[f]) == 0) {
            slot = &a.field[f];
        }
    }
    char msg[256];
    if (!slot) {
        std::snprintf(msg, sizeof msg, "unknown option %s", arg);
        return usage_error(msg, help);
    }
    if (i + 1 >= argc) {
        std::snprintf(msg, sizeof msg, "option %s needs a value", arg);
        return usage_error(msg, help);
    }
    *slot = argv[++i];
    return -1;
}

// Checks that a names FILE, the want_pos positional arguments and one
// output, which --in-place makes FILE itself. Returns -1 when it does, or the
// usage error's status.
int
check_args(int want_pos, const char* help, write_args& a)
{
    if (a.npos == 0) {
        return usage_error("no FILE given", help);
    }
    if (a.npos < want_pos) {
        return usage_error(want_pos == 2 ? "no JSON given" : "missing argument", help);
    }
    if (a.in_place && a.out) {
        return usage_error("-o and --in-place exclude each other", help);
    }
    if (a.in_place) {
        // The library writes a new file and renames it over the input, so a
        // failed write leaves the input as it was.
        a.out = a.pos[0];
    }
    if (!a.out) {
        return usage_error("no output file given (-o OUT, or --in-place)", help);
    }
    return -1;
}

// Reads argv into a, with the field options of set when fields is set;
// returns -1 when parsed, 0 after printing the help, or the usage error's
// status.
int
parse_args(int argc, char** argv, bool fields, int want_pos, const char* help, write_args& a)
{
    bool only_pos = false;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        if (!only_pos && std::strcmp(arg, "--") == 0) {
            only_pos = true;
            continue;
        }
        if (!only_pos && is_help(arg)) {
            std::fputs(help, stdout);
            return 0;
        }
        if (!only_pos && arg[0] == '-' && arg[1] != 0) {
            if (int rc = read_option(argc, argv, i, fields, help, a); rc >= 0) {
                return rc;
            }
            continue;
        }
        if (a.npos >= want_pos) {
            return usage_error("too many arguments", help);
        }
        a.pos[a.npos++] = arg;
    }
    return check_args(want_pos, help, a);
}

// The exit status of one write: 0, or 1 with the error on stderr.
int
report_write(int ok, const char* file)
{
    if (ok) {
        return 0;
    }
    std::fprintf(stderr, "folvex: %s: %s\n", file, folvex_last_error());
    return 1;
}

// Writes FILE to OUT with the Info fields of the options set; returns the
// exit status.
int
run_set(const command& cmd, int argc, char** argv)
{
    write_args a;
    if (int rc = parse_args(argc, argv, true, 1, cmd.help, a); rc >= 0) {
        return rc;
    }
    if (!a.field[0] && !a.field[1] && !a.field[2] && !a.field[3]) {
        return usage_error("no field to set (--title, --author, --subject or --keywords)",
                           cmd.help);
    }
    return report_write(
        folvex_write(a.pos[0], a.out, a.field[0], a.field[1], a.field[2], a.field[3]), a.pos[0]);
}

// Writes FILE to OUT through cmd.write_json, which takes the JSON argument
// too, or cmd.write_file; returns the exit status.
int
run_write(const command& cmd, int argc, char** argv)
{
    write_args a;
    int want_pos = cmd.write_json ? 2 : 1;
    if (int rc = parse_args(argc, argv, false, want_pos, cmd.help, a); rc >= 0) {
        return rc;
    }
    int ok = cmd.write_json ? cmd.write_json(a.pos[0], a.out, a.pos[1])
                            : cmd.write_file(a.pos[0], a.out);
    return report_write(ok, a.pos[0]);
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
// with a dot, in directory order, each with the state of its output path.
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
        strip_file f{.in = std::string(in_dir) + "/" + e->d_name,
                     .out = std::string(out_dir) + "/" + e->d_name};
        struct stat st {};
        if (stat(f.in.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            f.existed = stat(f.out.c_str(), &f.before) == 0;
            files.push_back(std::move(f));
        }
    }
    closedir(d);
    return files;
}

// Why f was not written: the library's last error when it names the file,
// else the error of loading it, else that its output was not written.
std::string
strip_reason(const strip_file& f, const std::string& last)
{
    if (last.find(f.in) != std::string::npos || last.find(f.out) != std::string::npos) {
        return last;
    }
    if (!folvex_read(f.in.c_str())) {
        return folvex_last_error();
    }
    return f.out + " was not written";
}

// Strips the files of in_dir into out_dir, prints the count and names on
// stderr each file that was not written, with the reason; returns the exit
// status: 1 when any file was not written.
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
        if (!was_written(f)) {
            std::fprintf(stderr, "folvex: %s: %s\n", f.in.c_str(), strip_reason(f, last).c_str());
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

// Writes the PDF files of IN_DIR to OUT_DIR without their metadata and
// prints how many were written; returns the exit status.
int
run_strip(const command& cmd, int argc, char** argv)
{
    const char* dirs[2] = {};
    int n = 0;
    bool only_pos = false;
    for (int i = 0; i < argc; i++) {
        if (!only_pos && std::strcmp(argv[i], "--") == 0) {
            only_pos = true;
        } else if (!only_pos && is_help(argv[i])) {
            std::fputs(cmd.help, stdout);
            return 0;
        } else if (!only_pos && argv[i][0] == '-' && argv[i][1] != 0) {
            char msg[256];
            std::snprintf(msg, sizeof msg, "unknown option %s", argv[i]);
            return usage_error(msg, cmd.help);
        } else if (n >= 2) {
            return usage_error("too many arguments", cmd.help);
        } else {
            dirs[n++] = argv[i];
        }
    }
    if (n < 2) {
        return usage_error(n == 0 ? "no IN_DIR given" : "no OUT_DIR given", cmd.help);
    }
    return strip_dirs(dirs[0], dirs[1]);
}

// Name, summary, help, runner, then the export the runner calls: a report,
// a writer taking JSON or one taking FILE alone.
constexpr command COMMANDS[] = {
    {"xmp", "print the XMP properties of each FILE", XMP_HELP, run_file_report, folvex_read_xmp},
    {"set", "write FILE to OUT with Info fields set", SET_HELP, run_set},
    {"set-all", "write FILE to OUT with the Info fields of a JSON object", SET_ALL_HELP, run_write,
     nullptr, folvex_write_full},
    {"write-xmp", "write FILE to OUT with a new XMP packet from JSON", WRITE_XMP_HELP, run_write,
     nullptr, folvex_write_xmp},
    {"clear", "write FILE to OUT without its Info dictionary", CLEAR_HELP, run_write, nullptr,
     nullptr, folvex_clear},
    {"clear-xmp", "write FILE to OUT without its XMP metadata", CLEAR_XMP_HELP, run_write, nullptr,
     nullptr, folvex_clear_xmp},
    {"strip", "strip the metadata of every PDF of IN_DIR into OUT_DIR", STRIP_HELP, run_strip},
    {"scrub", "write each FILE without any trace of metadata", SCRUB_HELP, run_scrub},
};

} // namespace

std::span<const command>
write_commands()
{
    return COMMANDS;
}
