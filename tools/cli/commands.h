// The subcommands of the folvex tool. Each group lives in a file of its own;
// main.cpp dispatches on the name.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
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
// The XMP report, the writers (set, clear, XMP) and the strip.
std::span<const command> write_commands();
// The revisions of a file and the revert of its last update.
std::span<const command> revision_commands();
// Before a full rewrite of file: -1 to go on (break_signatures given, or no
// signature found), or 1 after saying on stderr that the file is signed and
// naming --incremental and --break-signatures.
int refuse_signed_rewrite(const char* file, bool break_signatures);

// Runs cmd.report over each FILE argument, printing one JSON line per file
// and each failure on stderr. Returns the exit status (0, also after --help;
// 1 when any file failed; 2 for a usage error).
int run_file_report(const command& cmd, int argc, char** argv);
// True for -h and --help.
bool is_help(const char* arg);
// Prints "folvex: CMD: MSG" and where the command's help is on stderr;
// returns 2.
int usage_error(const command& cmd, const std::string& msg);
// Flushes stdout. Returns 0, or 1 after saying on stderr that the output
// cannot be written.
int flush_output();

// The path the library reads for an operand: /dev/stdin for "-".
const char* input_path(const std::string& operand);
// The library's error text err about path without the path at its end
// (after ": " or " "), which the tool prints before it anyway.
std::string error_about(const std::string& err, const std::string& path);
// Prints "folvex: SHOWN: ERR" on stderr, ERR without the tail naming
// lib_path; returns 1.
int report_failure(const std::string& shown, const std::string& err, const std::string& lib_path);

// Appends text as a JSON string: quotes, backslashes and control bytes
// escaped, the text ending at a NUL byte, and with utf8 set a byte that
// starts no valid UTF-8 sequence as U+FFFD (else every byte as it is).
void append_json_string(std::string& out, std::string_view text, bool utf8 = true);
// Just past the JSON string whose opening quote is at j[p]; the end of j
// when it is not closed.
size_t skip_json_string(std::string_view j, size_t p);
// The text of the JSON string whose opening quote is at j[p], its escapes
// decoded, and p moved past its closing quote.
std::string decode_json_string(std::string_view j, size_t& p);
// Where a flat JSON object of strings, as the writers take it, goes wrong:
// "expected ':' at offset 12" and the like; "" when it is well-formed.
std::string json_object_problem(std::string_view text);

// How a report over files prints its results.
enum class output_form {
    json, // the library's JSON, each line naming its file when there are several
    text, // the report's own line of text (inventory --summary)
    csv,  // one header row, then one row per file
};

// Options shared by the read-only reports over files and directories.
struct report_options {
    bool pretty = false;  // --pretty: indented JSON
    bool recurse = false; // -r: descend into subdirectories
    bool csv = false;     // --csv: comma-separated values (info and inventory)
    int jobs = 1;         // -j N: worker processes
};
// Parses report options and collects the operands; --csv is an option only
// when csv_ok is set. Returns -1 to go on, or the exit status (0 after
// --help, 2 for a usage error).
int parse_report_args(int argc, char** argv, const command& cmd, report_options& opts,
                      std::vector<std::string>& operands, bool csv_ok = false);
// What a run of a report over files prints: the report, its name (the
// member that holds an array report), the form and the options.
struct report_run {
    const char* (*report)(const char*) = nullptr;
    const char* name = "";
    output_form form = output_form::json;
    report_options opts = {};
};
// Runs the report over the files and the PDF files of the directories among
// the operands (names ending in .pdf in any case, hidden ones skipped,
// sorted), printing results in input order, and on stderr a count of ok and
// failed files when there are several or a directory is named. Returns the
// exit status: 1 when any file failed or the output cannot be written, else 0.
int run_report_files(const report_run& run, const std::vector<std::string>& operands);
// Prints a JSON text and a line break; with pretty, indented, every byte of
// its strings kept.
void print_json(const char* json, bool pretty);
// The header row of a CSV report: file, the flattened members of a report
// shaped as the Info report (info true) or as the inventory, and error.
std::string csv_header(bool info);
// The CSV row of one file: its name, the report's members flattened in
// order (objects by dotted names, arrays as their JSON text) and the error
// (empty after a success).
std::string csv_row(const std::string& file, const char* json, const std::string& error, bool info);

// Appends the PDF files of dir as the reports take them (names ending in
// .pdf in any case, hidden entries skipped), descending with recurse.
void list_pdf_files(const std::string& dir, bool recurse, std::vector<std::string>& out);
// Runs task over each of items, in jobs worker processes when jobs > 1, and
// calls done with each item's number, whether task returned a text, and
// that text or the library's error, in input order. Returns the number of
// failures.
size_t run_tasks(const char* (*task)(const char*), const std::vector<std::string>& items, int jobs,
                 const std::function<void(size_t, bool, const std::string&)>& done);

// A private directory (mode 0700, under $TMPDIR or /tmp) for files no one
// else should see: a writer's output on its way to stdout ("-o -"), the
// link a strip reads its input through.
struct private_dir {
    std::string dir; // empty when none was made
};
// Makes the directory of t. Returns false, with the reason in err, when it
// cannot be made.
bool make_private_dir(private_dir& t, std::string& err);
// Removes the directory of t with everything in it.
void remove_private_dir(private_dir& t);
// Copies the file at path (in t) to stdout when ok, then removes t. Returns
// the exit status: 0, or 1 when ok is false or the copy fails (after
// saying so on stderr).
int finish_stdout_target(private_dir& t, const std::string& path, bool ok);

// Runs write with the output path out, or with a private file copied to
// stdout when out is "-", and reports a failure about file. Returns the exit
// status, 1 after a failure (nothing on stdout then).
int write_to(const char* file, const char* out, const std::function<int(const char*)>& write);
// The JSON object of the given keys and values (NULL values left out).
std::string json_object(const char* const keys[], const char* const values[], int n);

// The sync command: its --help text and its runner, which brings the Info
// and XMP copies of each FILE into step and returns the exit status.
extern const char SYNC_HELP[];
int run_sync(const command& cmd, int argc, char** argv);

// The scrub and file strip commands: their --help texts and their runner,
// which serves both.
extern const char SCRUB_HELP[];
extern const char STRIP_HELP[];
int run_scrub(const command& cmd, int argc, char** argv);
// Writes the PDF files of in_dir to out_dir without their metadata, prints
// how many were written and names each file that was not; returns the exit
// status.
int strip_dirs(const char* in_dir, const char* out_dir);
