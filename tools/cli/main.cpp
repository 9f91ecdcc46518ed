// folvex: command-line tool over the public library interface.
#include "folvex.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* USAGE = "usage: folvex COMMAND [ARGS...]\n"
                              "\n"
                              "Reads and rewrites the metadata of PDF files.\n"
                              "\n"
                              "commands:\n"
                              "  info FILE...   print the Info report of each file as one JSON line\n"
                              "\n"
                              "options:\n"
                              "  -h, --help     show this help (or a command's: folvex info --help)\n"
                              "  --version      show the version\n"
                              "\n"
                              "exit status: 0 when every file succeeded, 1 when any failed,\n"
                              "2 on a usage error.\n"
                              "\n"
                              "example:\n"
                              "  folvex info report.pdf scan.pdf\n";

constexpr const char* INFO_USAGE =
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

int
usage_error(const char* msg)
{
    std::fprintf(stderr, "folvex: %s\n%s", msg, USAGE);
    return 2;
}

bool
is_help(const char* arg)
{
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

// Runs one report over each file. Returns the exit status.
int
run_report(const char* (*report)(const char*), int argc, char** argv, const char* help)
{
    int files = 0;
    bool only_files = false;
    for (int i = 0; i < argc; i++) {
        if (!only_files && std::strcmp(argv[i], "--") == 0) {
            only_files = true;
        } else if (!only_files && is_help(argv[i])) {
            std::fputs(help, stdout);
            return 0;
        } else if (!only_files && argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "folvex: unknown option %s\n%s", argv[i], help);
            return 2;
        } else {
            files++;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "folvex: no FILE given\n%s", help);
        return 2;
    }
    int status = 0;
    only_files = false;
    for (int i = 0; i < argc; i++) {
        if (!only_files && std::strcmp(argv[i], "--") == 0) {
            only_files = true;
            continue;
        }
        const char* json = report(argv[i]);
        if (json) {
            std::printf("%s\n", json);
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "folvex: %s: %s\n", argv[i], folvex_last_error());
            status = 1;
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "folvex: cannot write the output\n");
        return 1;
    }
    return status;
}

} // namespace

int
main(int argc, char** argv)
{
    if (argc < 2) {
        return usage_error("no command given");
    }
    const char* cmd = argv[1];
    if (is_help(cmd)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (std::strcmp(cmd, "--version") == 0) {
        std::printf("folvex %s\n", FOLVEX_VERSION_TEXT);
        return 0;
    }
    if (std::strcmp(cmd, "info") == 0) {
        return run_report(folvex_read, argc - 2, argv + 2, INFO_USAGE);
    }
    std::fprintf(stderr, "folvex: unknown command %s\n%s", cmd, USAGE);
    return 2;
}
