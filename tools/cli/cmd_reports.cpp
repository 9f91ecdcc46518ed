// Read-only report subcommands.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* INFO_HELP =
    "usage: folvex info FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the eight Info fields (title,\n"
    "author, subject, keywords, creator, producer, creation_date, mod_date),\n"
    "the page count, the file size and the PDF version. A file that cannot be\n"
    "read is reported on stderr and makes the exit status 1; the others are\n"
    "still printed.\n"
    "\n"
    "example:\n"
    "  folvex info examples/example.pdf\n";

constexpr const char* FONTS_HELP =
    "usage: folvex fonts FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: an array with one object per\n"
    "font dictionary (name, type, embedded, subset), in file order. A file\n"
    "that cannot be read is reported on stderr and makes the exit status 1.\n"
    "\n"
    "example:\n"
    "  folvex fonts examples/example.pdf\n";

constexpr const char* IMAGES_HELP =
    "usage: folvex images FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: an array with one object per\n"
    "image stream (page, width, height, bpp, filter, size_bytes). The page is\n"
    "the first page whose resources name the image, 0 when none does. A file\n"
    "that cannot be read is reported on stderr and makes the exit status 1.\n"
    "\n"
    "example:\n"
    "  folvex images scan.pdf\n";

constexpr const char* BOOKMARKS_HELP =
    "usage: folvex bookmarks FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the outline tree as nested\n"
    "arrays of items (title, page, children). Named destinations and actions\n"
    "give page 0. A file that cannot be read is reported on stderr and makes\n"
    "the exit status 1.\n"
    "\n"
    "example:\n"
    "  folvex bookmarks manual.pdf\n";

constexpr const char* SECURITY_HELP =
    "usage: folvex security FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: whether it is encrypted, the\n"
    "security handler, the key length and the print, modify, copy and\n"
    "annotate permissions. Encrypted files are read too; nothing is\n"
    "decrypted. A file that cannot be read is reported on stderr and makes\n"
    "the exit status 1.\n"
    "\n"
    "example:\n"
    "  folvex security protected.pdf\n";

constexpr const char* ANALYZE_HELP =
    "usage: folvex analyze FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the file size split into font,\n"
    "image and other stream data and the rest, with the page and object\n"
    "counts. A file that cannot be read is reported on stderr and makes the\n"
    "exit status 1.\n"
    "\n"
    "example:\n"
    "  folvex analyze report.pdf\n";

constexpr const char* LABELS_HELP =
    "usage: folvex labels FILE...\n"
    "\n"
    "Prints, for each FILE, one line of JSON: the page-label ranges (start,\n"
    "style, prefix, start_num) in file order; [] when the file has none. A\n"
    "file that cannot be read is reported on stderr and makes the exit\n"
    "status 1.\n"
    "\n"
    "example:\n"
    "  folvex labels book.pdf\n";

constexpr const char* BATCH_HELP =
    "usage: folvex batch DIR\n"
    "\n"
    "Prints one line of JSON: an array with the Info fields, page count, size\n"
    "and version of every PDF file in DIR (names ending in .pdf in any case,\n"
    "hidden files left out, no subdirectories), in directory order. Files\n"
    "that cannot be read are left out. A directory that cannot be listed is\n"
    "reported on stderr with exit status 1.\n"
    "\n"
    "example:\n"
    "  folvex batch ~/papers\n";

constexpr const char* COMPARE_HELP =
    "usage: folvex compare A B\n"
    "\n"
    "Prints one line of JSON comparing the eight Info fields of A (from) and\n"
    "B (to): the fields added, removed and changed, and those that are the\n"
    "same. A file that cannot be read is reported on stderr with exit\n"
    "status 1.\n"
    "\n"
    "example:\n"
    "  folvex compare draft.pdf final.pdf\n";

// The operands and options of batch and compare.
struct operand_args {
    std::vector<std::string> operands;
    report_options opts;
};

// Collects exactly want operands (after "--" anything is an operand) and the
// report options into a. Returns -1 when they are there, 0 after printing the
// help, or the usage-error status.
int
read_operands(int argc, char** argv, int want, const char* help, operand_args& a)
{
    if (int st = parse_report_args(argc, argv, help, a.opts, a.operands); st >= 0) {
        return st;
    }
    if (a.operands.size() > static_cast<size_t>(want)) {
        return usage_error("too many arguments", help);
    }
    if (a.operands.size() < static_cast<size_t>(want)) {
        return usage_error(want == 1 ? "no DIR given" : "two FILEs needed", help);
    }
    return -1;
}

// Prints the JSON line, or the failure with the path it concerns. Returns
// the exit status.
int
print_result(const char* json, const char* path, bool pretty)
{
    if (!json) {
        std::fprintf(stderr, "folvex: %s: %s\n", path, folvex_last_error());
        return 1;
    }
    print_json(json, pretty);
    return flush_output();
}

// The file a failed comparison is about: b when the error text ends with b
// (the loader's messages end with the path they concern) and b is not a,
// else a.
const char*
failed_path(const char* a, const char* b)
{
    const char* err = folvex_last_error();
    size_t n = std::strlen(err);
    size_t nb = std::strlen(b);
    bool names_b = n >= nb && std::strcmp(err + n - nb, b) == 0;
    return names_b && std::strcmp(a, b) != 0 ? b : a;
}

// Prints the Info fields of the PDF files of one directory; returns the exit
// status.
int
run_batch(const command& cmd, int argc, char** argv)
{
    operand_args a;
    if (int st = read_operands(argc, argv, 1, cmd.help, a); st >= 0) {
        return st;
    }
    const char* json = nullptr;
    if (!folvex_batch_read(a.operands[0].c_str(), &json)) {
        json = nullptr;
    }
    return print_result(json, a.operands[0].c_str(), a.opts.pretty);
}

// Prints the comparison of the Info fields of two files; returns the exit
// status.
int
run_compare(const command& cmd, int argc, char** argv)
{
    operand_args a;
    if (int st = read_operands(argc, argv, 2, cmd.help, a); st >= 0) {
        return st;
    }
    const char* from = a.operands[0].c_str();
    const char* to = a.operands[1].c_str();
    const char* json = folvex_compare(from, to);
    // The message names the file that failed to load.
    return print_result(json, json ? from : failed_path(from, to), a.opts.pretty);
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
    report_options opts;
    std::vector<std::string> operands;
    if (int st = parse_report_args(argc, argv, cmd.help, opts, operands); st >= 0) {
        return st;
    }
    if (operands.empty()) {
        return usage_error("no FILE given", cmd.help);
    }
    return run_report_files(cmd.report, operands, opts);
}
