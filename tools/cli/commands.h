// The subcommands of the folvex tool. Each group lives in a file of its own;
// main.cpp dispatches on the name.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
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
// Before a full rewrite of the file read at path (shown as file): false to
// go on (break_signatures given, or no signature found), or true after
// saying on stderr that the file is signed and naming --incremental and
// --break-signatures.
bool refuse_signed_rewrite(const char* file, const char* path, bool break_signatures);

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
// (after ": " or " "), which the tool prints before it anyway; a word such
// as "in" or "on" that the path followed goes with it, so that "no
// document catalog in PATH" becomes "no document catalog".
std::string error_about(const std::string& err, const std::string& path);
// dir and name with one slash between them.
std::string join_path(const std::string& dir, const std::string& name);
// text with each from replaced by to.
std::string replace_all(std::string text, const std::string& from, const std::string& to);
// Prints "folvex: SHOWN: ERR" on stderr, ERR without the tail naming
// lib_path (the progress line cleared first); returns 1.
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

// Appends cell to a CSV row, quoted when it must be, each quote doubled.
void append_csv_cell(std::string& row, std::string_view cell);
// The operands with each directory replaced by its PDF files (sorted, with
// recurse also those of its subdirectories); sets any_dir when an operand
// is a directory.
std::vector<std::string> expand_file_operands(const std::vector<std::string>& operands,
                                              bool recurse, bool& any_dir);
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

// A writer's call of the library: the input path, the output path; 1 or 0,
// or WRITE_REFUSED when it refused the write after saying why on stderr.
using write_call = std::function<int(const char* in, const char* out)>;
constexpr int WRITE_REFUSED = -1;
// Runs write from file (standard input read into a private file for "-")
// to the output path out, or to a private file copied to stdout when out
// is "-", and reports a failure about file. A file with other hard links
// that is its own output is replaced by a rename, a note on stderr saying
// that the other links keep the old version, unless keep_links is set (the
// library then rewrites it through its inode). Returns the exit status, 1
// after a failure (nothing on stdout then).
int write_to(const char* file, const char* out, bool keep_links, const write_call& write);
// The current time as a PDF date in UTC: "D:YYYYMMDDHHMMSSZ".
std::string pdf_date_now();
// The array of objects of the batch report with its items sorted by
// their "file" member (byte order), as a directory's files are elsewhere,
// and the files of the items that give 0 pages appended to no_pages, in
// that order; any other text as it is.
std::string sort_by_file(std::string_view json, std::vector<std::string>& no_pages);
// True when the JSON of an Info report (or one item of the batch report)
// gives 0 pages: the file has no page tree that could be read.
bool reports_no_pages(std::string_view json);
// Says on stderr that file reads with no page tree.
void warn_no_pages(const std::string& file);
// The keys of a flat JSON object of strings (one json_object_problem
// passes), decoded, in order.
std::vector<std::string> json_object_keys(std::string_view text);
// The option of the writers that rewrite a file with other hard links
// through its inode, for their --help.
#define KEEP_LINKS_OPTION                                                                          \
    "  --keep-links          with --in-place, rewrite a file that has other\n"                     \
    "                        hard links through its inode, so that they see\n"                     \
    "                        the new version too; not atomic: a crash or a\n"                      \
    "                        full disk leaves a half-written file\n"
// The JSON object of the given keys and values (NULL values left out).
std::string json_object(const char* const keys[], const char* const values[], int n);

// The sync command: its --help text and its runner, which brings the Info
// and XMP copies of each FILE into step and returns the exit status.
extern const char SYNC_HELP[];
int run_sync(const command& cmd, int argc, char** argv);
// The JSON for folvex_write_synced that brings path into step, the packet
// leading with from_xmp; "" when a report cannot be read, with the
// library's error set.
std::string sync_json(const char* path, bool from_xmp);

// The check command: its --help text and its runner, which checks the
// metadata of each FILE and returns 0 when every one conforms.
extern const char CHECK_HELP[];
int run_check(const command& cmd, int argc, char** argv);
// What the metadata of the file at path conforms to: its PDF/A claim, as
// "PDF/A-1B", or "the general metadata rules" for a file that claims none;
// "" when it does not conform or cannot be checked.
std::string conformance_of(const char* path);
// After a writer wrote out_path (shown_out) from a file (shown_in) whose
// conformance_of was before (nothing when ""): says on stderr when the
// output no longer conforms to it, and why.
void note_conformance(const std::string& shown_in, const std::string& shown_out,
                      const std::string& before, const char* out_path);

// The scrub and file strip commands: their --help texts and their runner,
// which serves both.
extern const char SCRUB_HELP[];
extern const char STRIP_HELP[];
int run_scrub(const command& cmd, int argc, char** argv);
// Writes the PDF files of in_dir to out_dir without their metadata, prints
// how many were written and names each file that was not; returns the exit
// status.
int strip_dirs(const char* in_dir, const char* out_dir);

// The progress line on stderr of a run over total files: files done,
// failed, the rate and the time left, drawn when there are several files
// and stderr is a terminal; FOLVEX_PROGRESS=0 turns it off, 1 draws it on
// any stderr. start_progress begins a run, update_progress says where it
// stands (the line goes when done reaches total), and clear_progress takes
// the line away before a message goes to stderr.
void start_progress(size_t total);
void update_progress(size_t done, size_t failed);
void clear_progress();

// The outputs the writers over several files take: -o OUT, --in-place or
// --out-dir DIR, and -r for directory operands.
struct output_choice {
    const char* out = nullptr;
    const char* out_dir = nullptr;
    bool in_place = false;
    bool recurse = false;
};
// One file to write: the path read and the name messages give it ("-" for
// standard input), the path written and the name messages give it ("-"
// for stdout).
struct write_job {
    std::string in;
    std::string shown_in;
    std::string out;
    std::string shown_out;
};
// Appends a job for each operand, a directory replaced by its PDF files
// (sorted, below their path under --out-dir) and sets any_dir when an
// operand is one. Returns -1 to go on, or 2 after a usage error: "-"
// without -o, or (without -o) two files bound for one output.
int plan_outputs(const output_choice& c, const std::vector<std::string>& operands,
                 const command& cmd, std::vector<write_job>& jobs, bool& any_dir);
// Copies standard input into a file of the new private directory t, for a
// writer to read. Returns its path, or "" with the reason in err.
std::string read_stdin_into(private_dir& t, std::string& err);

// A writer's replace of a file with other hard links that is its own
// output: the new file is written in a private directory beside it (path)
// and renamed over it (target), so the switch is atomic and the other
// links keep the old version.
struct replace_plan {
    std::string path;      // where the library writes
    std::string target;    // the file renamed over, empty when path is the output
    struct stat before {}; // the target before the write
    private_dir beside;
};
// Sets p.path to out, or to a file beside it when in is out (the same
// file) and has other hard links and keep_links is not set. Returns false,
// with the reason in err, when the directory beside it cannot be made.
bool start_replace(const std::string& in, const std::string& out, bool keep_links, replace_plan& p,
                   std::string& err);
// After the library's write (ok): puts p.path in the target's place with
// the target's owner and mode, once the target is still as it was before
// the write. Returns ok, or false with the reason in err; the private
// directory is gone.
bool finish_replace(replace_plan& p, bool ok, std::string& err);
// The note that the other hard links of a replaced file keep its old
// version, "" when p replaced none; a line for stderr.
std::string links_note(const std::string& shown, const replace_plan& p);
