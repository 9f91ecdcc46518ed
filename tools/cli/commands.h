// The subcommands of the folvex tool. Each group lives in a file of its own;
// main.cpp dispatches on the name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct command {
    const char* name;
    const char* summary;               // one line for the tool's --help
    const char* help;                  // the subcommand's --help text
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

// Options shared by the read-only reports over files and directories.
struct report_options {
    bool pretty = false;  // --pretty: indented JSON
    bool recurse = false; // -r: descend into subdirectories
    int jobs = 1;         // -j N: worker processes
};
// Parses report options and collects the operands. Returns -1 to go on, or
// the exit status (0 after --help, 2 for a usage error).
int parse_report_args(int argc, char** argv, const char* help, report_options& opts,
                      std::vector<std::string>& operands);
// Runs report over the files and the PDF files of the directories among the
// operands (names ending in .pdf in any case, hidden ones skipped, sorted),
// printing results in input order and a count of ok and failed files on
// stderr when there are several. Returns the exit status.
int run_report_files(const char* (*report)(const char*), const std::vector<std::string>& operands,
                     const report_options& opts);
// Prints a JSON text and a line break; with pretty, indented, every byte of
// its strings kept.
void print_json(const char* json, bool pretty);
