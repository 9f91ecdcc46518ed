// Read-only report subcommands.
#include "commands.h"
#include "folvex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The part of each file report's help on its operands and lines, and the
// options every one takes.
#define FILE_REPORT_LINES(SHAPE)                                                                   \
    "FILE may be - for standard input. A DIR stands for its PDF files (names\n"                    \
    "ending in .pdf in any case, hidden ones left out), sorted. With one FILE\n"                   \
    "the line is the library's JSON as it is; with several, or a DIR, each line\n"                 \
    "names its file: " SHAPE ". A file that fails gives\n"                                         \
    "{\"file\":...,\"error\":MESSAGE} and its message on stderr, makes the exit\n"                 \
    "status 1, and the other files are still read; a count of ok and failed\n"                     \
    "files ends the run on stderr.\n"
#define OBJECT_SHAPE "\"file\" is the first member of the object"
#define ARRAY_SHAPE(NAME) "{\"file\":...,\"" NAME "\":[...]}"
#define FILE_REPORT_OPTIONS                                                                        \
    "  -r, --recursive   descend into the subdirectories of each DIR\n"                            \
    "  -j N, --jobs N    read with N worker processes (1 to 256); the lines\n"                     \
    "                    keep the input order\n"                                                   \
    "  --pretty          indented JSON, every byte of its strings kept\n"                          \
    "  -h, --help        show this help\n"
#define CSV_OPTION                                                                                 \
    "  --csv             comma-separated values instead of JSON: a header row,\n"                  \
    "                    then one row per file, lines ending in CR LF, fields\n"                   \
    "                    with a comma, quote or line break quoted and their\n"                     \
    "                    quotes doubled (RFC 4180). The columns are file, the\n"                   \
    "                    report's members in order (a nested object's members\n"                   \
    "                    as object.member, an array as its JSON text) and\n"                       \
    "                    error, empty unless the file failed\n"

constexpr const char* INFO_HELP =
    "usage: folvex info [-r] [-j N] [--pretty | --csv] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the eight Info fields (title,\n"
    "author, subject, keywords, creator, producer, creation_date, mod_date),\n"
    "the page count, the file size and the PDF version.\n"
    "\n" FILE_REPORT_LINES(OBJECT_SHAPE) "\n"
                                         "options:\n" FILE_REPORT_OPTIONS CSV_OPTION "\n"
                                         "example:\n"
                                         "  folvex info examples/example.pdf\n";

constexpr const char* FONTS_HELP =
    "usage: folvex fonts [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: an array with one object per\n"
    "font dictionary (name, type, embedded, subset), in file order. A\n"
    "composite (Type0) font is one object, with the embedding of its\n"
    "descendant CIDFont, which is not listed again.\n"
    "\n" FILE_REPORT_LINES(ARRAY_SHAPE("fonts")) "\n"
                                                 "options:\n" FILE_REPORT_OPTIONS "\n"
                                                 "example:\n"
                                                 "  folvex fonts examples/example.pdf\n";

constexpr const char* IMAGES_HELP =
    "usage: folvex images [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: an array with one object per\n"
    "image stream (page, width, height, bpp, filter, size_bytes). The page is\n"
    "the first page whose resources name the image, 0 when none does.\n"
    "\n" FILE_REPORT_LINES(ARRAY_SHAPE("images")) "\n"
                                                  "options:\n" FILE_REPORT_OPTIONS "\n"
                                                  "example:\n"
                                                  "  folvex images scan.pdf\n";

constexpr const char* BOOKMARKS_HELP =
    "usage: folvex bookmarks [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the outline tree as nested\n"
    "arrays of items (title, page, children). Named destinations and actions\n"
    "give page 0.\n"
    "\n" FILE_REPORT_LINES(ARRAY_SHAPE("bookmarks")) "\n"
                                                     "options:\n" FILE_REPORT_OPTIONS "\n"
                                                     "example:\n"
                                                     "  folvex bookmarks manual.pdf\n";

constexpr const char* SECURITY_HELP =
    "usage: folvex security [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: whether it is encrypted, the\n"
    "security handler, the key length and the print, modify, copy and\n"
    "annotate permissions. Encrypted files are read too; nothing is\n"
    "decrypted.\n"
    "\n" FILE_REPORT_LINES(OBJECT_SHAPE) "\n"
                                         "options:\n" FILE_REPORT_OPTIONS "\n"
                                         "example:\n"
                                         "  folvex security protected.pdf\n";

constexpr const char* ANALYZE_HELP =
    "usage: folvex analyze [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the file size split into font,\n"
    "image and other stream data and the rest, with the page and object\n"
    "counts.\n"
    "\n" FILE_REPORT_LINES(OBJECT_SHAPE) "\n"
                                         "options:\n" FILE_REPORT_OPTIONS "\n"
                                         "example:\n"
                                         "  folvex analyze report.pdf\n";

constexpr const char* LABELS_HELP =
    "usage: folvex labels [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the page-label ranges (start,\n"
    "style, prefix, start_num) in file order; [] when the file has none.\n"
    "\n" FILE_REPORT_LINES(ARRAY_SHAPE("labels")) "\n"
                                                  "options:\n" FILE_REPORT_OPTIONS "\n"
                                                  "example:\n"
                                                  "  folvex labels book.pdf\n";

constexpr const char* BATCH_HELP =
    "usage: folvex batch [--pretty] DIR\n"
    "\n"
    "Prints one line of JSON: an array with the file name, Info fields, page\n"
    "count, size and version of every PDF file in DIR (names ending in .pdf in\n"
    "any case, hidden files left out, no subdirectories), sorted by name. A\n"
    "file that reads no page tree is named on stderr. Files that cannot be\n"
    "read are left out. A directory that cannot be listed\n"
    "is reported on stderr with exit status 1. -r and -j are refused: 'folvex\n"
    "info -r -j N DIR' reads a tree with workers, one line per file.\n"
    "\n"
    "options:\n"
    "  --pretty          indented JSON, every byte of its strings kept\n"
    "  -h, --help        show this help\n"
    "\n"
    "example:\n"
    "  folvex batch ~/papers\n";

constexpr const char* COMPARE_HELP =
    "usage: folvex compare [--pretty] A B\n"
    "\n"
    "Prints one line of JSON comparing the eight Info fields of A (from) and\n"
    "B (to): the fields added, removed and changed, and those that are the\n"
    "same. Either may be - for standard input. A file that cannot be read is\n"
    "reported on stderr with exit status 1.\n"
    "\n"
    "options:\n"
    "  --pretty          indented JSON, every byte of its strings kept\n"
    "  -h, --help        show this help\n"
    "\n"
    "example:\n"
    "  folvex compare draft.pdf final.pdf\n";

constexpr const char* INVENTORY_HELP =
    "usage: folvex inventory [--summary | --csv | --pretty] [-r] [-j N] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE (and each PDF file of each DIR), one line of JSON:\n"
    "where every trace of metadata lives in it. The revisions (saves), the\n"
    "Info dictionary with its object, every XMP stream with its owner, size\n"
    "and property count, the objects no reference reaches (old Info\n"
    "dictionaries with their fields, old XMP streams, cross-reference\n"
    "streams, and a count of the rest), the objects holding /PieceInfo, the\n"
    "document /ID, the authors of markup annotations, the embedded files and\n"
    "the page thumbnails; \"clean\" is true when there is none of these but\n"
    "embedded files.\n"
    "\n" FILE_REPORT_LINES(
        OBJECT_SHAPE) "\n"
                      "options:\n"
                      "  --summary         one line of text per file instead of JSON, starting\n"
                      "                    with the file\n" FILE_REPORT_OPTIONS CSV_OPTION "\n"
                      "example:\n"
                      "  folvex inventory --summary paper.pdf\n";

// The operands and options of batch and compare.
struct operand_args {
    std::vector<std::string> operands;
    report_options opts;
};

// Collects exactly want operands (after "--" anything is an operand) and
// --pretty into a; -r and -j are refused. Returns -1 when they are there, 0
// after printing the help, or the usage-error status.
int
read_operands(int argc, char** argv, int want, const command& cmd, operand_args& a)
{
    if (int st = parse_report_args(argc, argv, cmd, a.opts, a.operands); st >= 0) {
        return st;
    }
    if (a.opts.recurse || a.opts.jobs != 1) {
        return usage_error(cmd, std::string(a.opts.recurse ? "-r" : "-j") +
                                    " is not supported (folvex info -r -j N DIR reads a tree)");
    }
    if (a.operands.size() > static_cast<size_t>(want)) {
        return usage_error(cmd, "too many arguments");
    }
    if (a.operands.size() < static_cast<size_t>(want)) {
        return usage_error(cmd, want == 1 ? "no DIR given" : "two FILEs needed");
    }
    return -1;
}

// Prints the JSON line, or the failure with the operand it concerns (read
// as lib_path). Returns the exit status.
int
print_result(const char* json, const std::string& shown, const char* lib_path, bool pretty)
{
    if (!json) {
        return report_failure(shown, folvex_last_error(), lib_path);
    }
    print_json(json, pretty);
    return flush_output();
}

// Whether a failed comparison is about b: the error text ends with b (the
// loader's messages end with the path they concern) and b is not a.
bool
failed_b(const char* a, const char* b)
{
    const char* err = folvex_last_error();
    size_t n = std::strlen(err);
    size_t nb = std::strlen(b);
    bool names_b = n >= nb && std::strcmp(err + n - nb, b) == 0;
    return names_b && std::strcmp(a, b) != 0;
}

// Prints the Info fields of the PDF files of one directory; returns the exit
// status.
int
run_batch(const command& cmd, int argc, char** argv)
{
    operand_args a;
    if (int st = read_operands(argc, argv, 1, cmd, a); st >= 0) {
        return st;
    }
    const char* json = nullptr;
    if (!folvex_batch_read(a.operands[0].c_str(), &json)) {
        return report_failure(a.operands[0], folvex_last_error(), a.operands[0]);
    }
    std::vector<std::string> no_pages;
    std::string sorted = sort_by_file(json, no_pages);
    std::sort(no_pages.begin(), no_pages.end());
    for (const std::string& file : no_pages) {
        warn_no_pages(a.operands[0] + (a.operands[0].ends_with('/') ? "" : "/") + file);
    }
    return print_result(sorted.c_str(), a.operands[0], a.operands[0].c_str(), a.opts.pretty);
}

// Prints the comparison of the Info fields of two files; returns the exit
// status.
int
run_compare(const command& cmd, int argc, char** argv)
{
    operand_args a;
    if (int st = read_operands(argc, argv, 2, cmd, a); st >= 0) {
        return st;
    }
    const char* from = input_path(a.operands[0]);
    const char* to = input_path(a.operands[1]);
    const char* json = folvex_compare(from, to);
    // The message names the file that failed to load.
    bool b = !json && failed_b(from, to);
    return print_result(json, a.operands[b ? 1 : 0], b ? to : from, a.opts.pretty);
}

// Where the value of the first "key": starts, or npos. In JSON text a quote
// inside a string is escaped, so the pattern cannot match there.
size_t
json_value_at(const std::string& j, const std::string& key, size_t from = 0)
{
    size_t k = j.find("\"" + key + "\":", from);
    return k == std::string::npos ? k : k + key.size() + 3;
}

// The integer value of "key" (0 when absent).
long
json_int(const std::string& j, const std::string& key, size_t from = 0)
{
    size_t v = json_value_at(j, key, from);
    return v == std::string::npos ? 0 : std::strtol(j.c_str() + v, nullptr, 10);
}

// The number of members of the array or object that is the value of "key"
// (for an object, of those whose value is not ""); 0 when it is absent.
long
json_count(const std::string& j, const std::string& key, size_t from = 0)
{
    size_t p = json_value_at(j, key, from);
    if (p == std::string::npos || p >= j.size() || (j[p] != '[' && j[p] != '{')) {
        return 0;
    }
    bool object = j[p] == '{';
    long n = 0;
    int depth = 0;
    size_t start = p + 1;
    auto member = [&](size_t end) {
        std::string_view m(j.data() + start, end - start);
        n += !m.empty() && !(object && m.ends_with(":\"\""));
        start = end + 1;
    };
    for (size_t q = p; q < j.size(); q++) {
        char c = j[q];
        if (c == '"') {
            q = skip_json_string(j, q) - 1;
        } else if (c == '[' || c == '{') {
            depth++;
        } else if (c == ',' && depth == 1) {
            member(q);
        } else if ((c == ']' || c == '}') && --depth == 0) {
            member(q);
            break;
        }
    }
    return n;
}

// Appends ", N what" (with "s" unless N is 1) when N is above 0.
void
add_count(std::string& out, long n, const char* what)
{
    if (n > 0) {
        out += ", " + std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    }
}

// One line of text from the inventory of path, such as "a.pdf: 3 revisions,
// Info (5 fields), 2 XMP packets (1 unreferenced)"; NULL when the inventory
// fails (the error text stays). The text lives until the next call.
const char*
inventory_summary(const char* path)
{
    static std::string line;
    const char* json = folvex_inventory(path);
    if (!json) {
        return nullptr;
    }
    std::string j = json;
    long revisions = json_int(j, "revisions");
    line = std::string(path) + ": " + std::to_string(revisions) +
           (revisions == 1 ? " revision" : " revisions");
    if (json_int(j, "object", json_value_at(j, "info")) > 0) {
        line += ", Info (" + std::to_string(json_count(j, "fields")) + " fields)";
    }
    size_t orphans = json_value_at(j, "orphans");
    long xmp = json_count(j, "xmp");
    long unreferenced = 0;
    for (size_t p = j.find("\"unreferenced\""); p < orphans;
         p = j.find("\"unreferenced\"", p + 1)) {
        unreferenced++;
    }
    add_count(line, xmp, "XMP packet");
    if (unreferenced > 0) {
        line += " (" + std::to_string(unreferenced) + " unreferenced)";
    }
    add_count(line, json_count(j, "info", orphans), "old Info");
    add_count(line, json_count(j, "xref_streams", orphans) + json_int(j, "other", orphans),
              "other unreachable object");
    if (long pieces = json_count(j, "piece_info"); pieces > 0) {
        line += ", PieceInfo in " + std::to_string(pieces) + (pieces == 1 ? " object" : " objects");
    }
    size_t id = json_value_at(j, "document_id");
    if (j.compare(id, 16, "{\"trailer\":true,") == 0 || json_count(j, "xref_streams", id) > 0) {
        line += ", document ID";
    }
    if (long authors = json_count(j, "annotation_authors"); authors > 0) {
        line += ", annotation authors: " + std::to_string(authors);
    }
    add_count(line, json_count(j, "embedded_files"), "embedded file");
    add_count(line, json_int(j, "thumbnails"), "thumbnail");
    // The other traces, each as the objects that hold it.
    constexpr std::pair<const char*, const char*> HELD[] = {
        {"last_modified", "/LastModified"},       {"tex_keys", "pdfTeX keys"},
        {"annotation_dates", "annotation dates"}, {"annotation_names", "annotation names"},
        {"metadata_entries", "other /Metadata"},  {"nested_too_deep", "nesting too deep to read"},
    };
    for (const auto& [key, what] : HELD) {
        if (long n = json_count(j, key); n > 0) {
            line += std::string(", ") + what + " in " + std::to_string(n) +
                    (n == 1 ? " object" : " objects");
        }
    }
    if (j.find("\"clean\":true") != std::string::npos) {
        line += ", clean";
    }
    return line.c_str();
}

// The inventory of each FILE, as JSON, CSV or, with --summary, one line
// each; returns the exit status.
int
run_inventory(const command& cmd, int argc, char** argv)
{
    std::vector<char*> args;
    bool summary = false;
    bool after_dashes = false;
    for (int i = 0; i < argc; i++) {
        if (!after_dashes && std::strcmp(argv[i], "--summary") == 0) {
            summary = true;
        } else {
            after_dashes = after_dashes || std::strcmp(argv[i], "--") == 0;
            args.push_back(argv[i]);
        }
    }
    report_run run{.report = summary ? inventory_summary : folvex_inventory, .name = cmd.name};
    std::vector<std::string> operands;
    if (int st = parse_report_args(static_cast<int>(args.size()), args.data(), cmd, run.opts,
                                   operands, true);
        st >= 0) {
        return st;
    }
    if (summary && (run.opts.csv || run.opts.pretty)) {
        return usage_error(cmd, std::string("--summary and ") +
                                    (run.opts.csv ? "--csv" : "--pretty") + " exclude each other");
    }
    if (operands.empty()) {
        return usage_error(cmd, "no FILE given");
    }
    run.form = summary ? output_form::text : run.opts.csv ? output_form::csv : output_form::json;
    return run_report_files(run, operands);
}

// Name, summary, help, runner, and the report a file runner calls.
constexpr command COMMANDS[] = {
    {"info", "print the Info report of each FILE", INFO_HELP, run_file_report, folvex_read},
    {"fonts", "list the fonts of each FILE", FONTS_HELP, run_file_report, folvex_fonts},
    {"images", "list the images of each FILE with their pages", IMAGES_HELP, run_file_report,
     folvex_images},
    {"bookmarks", "print the outline tree of each FILE", BOOKMARKS_HELP, run_file_report,
     folvex_bookmarks},
    {"security", "print the encryption and permissions of each FILE", SECURITY_HELP,
     run_file_report, folvex_security},
    {"analyze", "break the size of each FILE down", ANALYZE_HELP, run_file_report, folvex_analyze},
    {"labels", "print the page labels of each FILE", LABELS_HELP, run_file_report,
     folvex_page_labels},
    {"inventory", "list every trace of metadata in each FILE", INVENTORY_HELP, run_inventory},
    {"check", "check the metadata of each FILE against PDF/A", CHECK_HELP, run_check},
    {"batch", "print the Info fields of every PDF file in DIR", BATCH_HELP, run_batch},
    {"compare", "compare the Info fields of two files", COMPARE_HELP, run_compare},
};

} // namespace

std::span<const command>
report_commands()
{
    return COMMANDS;
}

int
run_file_report(const command& cmd, int argc, char** argv)
{
    report_run run{.report = cmd.report, .name = cmd.name};
    std::vector<std::string> operands;
    bool csv_ok = std::strcmp(cmd.name, "info") == 0;
    if (int st = parse_report_args(argc, argv, cmd, run.opts, operands, csv_ok); st >= 0) {
        return st;
    }
    if (operands.empty()) {
        return usage_error(cmd, "no FILE given");
    }
    run.form = run.opts.csv ? output_form::csv : output_form::json;
    return run_report_files(run, operands);
}
