// The subcommands of the folvex tool. Each group lives in a file of its own;
// main.cpp dispatches on the name.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

struct command {
    const char* name;
    const char* summary; // one line for the tool's --help
    const char* help;    // the subcommand's --help text
    // Runs the command; argv[0] is the first argument after the name.
    int (*run)(const command& cmd, int argc, char** argv);
    // The export behind a command whose runner serves several, null for the
    // others: a report over each FILE, a writer taking JSON, one without.
    const char* (*report)(const char* path) = nullptr;
    int (*write_json)(const char* in, const char* out, const char* json) = nullptr;
    int (*write_file)(const char* in, const char* out) = nullptr;
};

// Read-only reports over files (info, the inspection reports, batch and compare).
std::span<const command> report_commands();
// The XMP report, the writers (set, clear, XMP) and the directory strip.
std::span<const command> write_commands();

// Runs cmd.report over each FILE argument, printing one JSON line per file
// and each failure on stderr. Returns the exit status (0, also after --help;
// 1 when any file failed; 2 for a usage error).
int run_file_report(const command& cmd, int argc, char** argv);
// True for -h and --help.
bool is_help(const char* arg);
// Prints "folvex: MSG" and the help text on stderr; returns 2.
int usage_error(const char* msg, const char* help);
// Flushes stdout. Returns 0, or 1 after saying on stderr that the output
// cannot be written.
int flush_output();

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
// printing results in input order, and on stderr a count of ok and failed
// files when there are several or a directory is named. Returns the exit
// status: 1 when any file failed or the output cannot be written, else 0.
int run_report_files(const char* (*report)(const char*), const std::vector<std::string>& operands,
                     const report_options& opts);
// Prints a JSON text and a line break; with pretty, indented, every byte of
// its strings kept.
void print_json(const char* json, bool pretty);

// Appends the PDF files of dir as the reports take them (names ending in
// .pdf in any case, hidden entries skipped), descending with recurse.
void list_pdf_files(const std::string& dir, bool recurse, std::vector<std::string>& out);
// Runs task over each of items, in jobs worker processes when jobs > 1, and
// calls done with each item's number, whether task returned a text, and
// that text or the library's error, in input order. Returns the number of
// failures.
size_t run_tasks(const char* (*task)(const char*), const std::vector<std::string>& items, int jobs,
                 const std::function<void(size_t, bool, const std::string&)>& done);

// The scrub command: its --help text and its runner.
extern const char SCRUB_HELP[];
int run_scrub(const command& cmd, int argc, char** argv);
