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

int
run_info(int argc, char** argv)
{
    return run_file_report(folvex_read, argc, argv, INFO_HELP);
}

constexpr command COMMANDS[] = {
    {"info", "print the Info report of each FILE", INFO_HELP, run_info},
};

} // namespace

command_list
report_commands()
{
    return {COMMANDS, sizeof COMMANDS / sizeof COMMANDS[0]};
}

int
run_file_report(const char* (*report)(const char*), int argc, char** argv, const char* help)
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
            char msg[256];
            std::snprintf(msg, sizeof msg, "unknown option %s", argv[i]);
            return usage_error(msg, help);
        } else {
            files++;
        }
    }
    if (files == 0) {
        return usage_error("no FILE given", help);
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
