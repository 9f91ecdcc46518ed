// The subcommands of the folvex tool. Each group lives in a file of its own;
// main.cpp dispatches on the name.
#pragma once

#include <cstddef>

struct command {
    const char* name;
    const char* summary; // one line for the tool's --help
    const char* help;    // the subcommand's --help text
    int (*run)(int argc, char** argv); // argv[0] is the first argument after the name
};

struct command_list {
    const command* items;
    size_t count;
};

// Read-only reports over files (info and the inspection reports).
command_list report_commands();
// Writers (set, clear, XMP) and the directory strip.
command_list write_commands();

// Runs a report function over each FILE argument, printing one JSON line per
// file and each failure on stderr. Returns the exit status (0, 1, or 2 for a
// usage error).
int run_file_report(const char* (*report)(const char*), int argc, char** argv, const char* help);
// True for -h and --help.
bool is_help(const char* arg);
// Prints "folvex: MSG" and the help text on stderr; returns 2.
int usage_error(const char* msg, const char* help);
