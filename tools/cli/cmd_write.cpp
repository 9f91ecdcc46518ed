// The writers that take one FILE (set, set-all, write-xmp, clear and
// clear-xmp) with their option handling, the output path or stdout they
// write to, and the table of the writing commands, the XMP report and sync,
// strip and scrub included.
#include "commands.h"
#include "folvex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* XMP_HELP =
    "usage: folvex xmp [--all] [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON with the properties of its XMP\n"
    "metadata packet: dc:title, dc:creator, dc:description, dc:subject,\n"
    "xmp:CreateDate, xmp:ModifyDate, pdf:Producer and pdf:Keywords first, then\n"
    "every other property found. With --all, every property of the packet as\n"
    "a tree (namespace URI, prefix, name, kind, language, value, the items of\n"
    "an array, the fields of a structure, qualifiers), and every other\n"
    "metadata stream of the file with its owner: {\"document\":...,\n"
    "\"others\":[...]}.\n"
    "\n"
    "FILE may be - for standard input. A DIR stands for its PDF files (names\n"
    "ending in .pdf in any case, hidden ones left out), sorted. With one FILE\n"
    "the line is the library's JSON as it is; with several, or a DIR, each line\n"
    "names its file: \"file\" is the first member of the object. A file that\n"
    "fails gives {\"file\":...,\"error\":MESSAGE} and its message on stderr,\n"
    "makes the exit status 1, and the other files are still read; a count of\n"
    "ok and failed files ends the run on stderr.\n"
    "\n"
    "options:\n"
    "  --all             the full report: every property as a tree\n"
    "  -r, --recursive   descend into the subdirectories of each DIR\n"
    "  -j N, --jobs N    read with N worker processes (1 to 256); the lines\n"
    "                    keep the input order\n"
    "  --pretty          indented JSON, every byte of its strings kept\n"
    "  -h, --help        show this help\n"
    "\n"
    "example:\n"
    "  folvex xmp examples/example.pdf\n";

// The output options of the writers that take one FILE, for their --help.
#define OUTPUT_OPTIONS                                                                             \
    "  -o OUT, --output OUT  write the new file to OUT; - writes it to stdout\n"                   \
    "                        (nothing is printed when the write fails);\n"                         \
    "                        FILE may be - too, read from stdin\n"                                 \
    "  --in-place            replace FILE, only once the new file is whole;\n"                     \
    "                        FILE keeps its owner and mode, its other hard\n"                      \
    "                        links the old version\n" KEEP_LINKS_OPTION                            \
    "  --break-signatures    rewrite a signed file even so (refused otherwise:\n"                  \
    "                        a whole new file breaks every signature)\n"                           \
    "  -h, --help            show this help\n"

constexpr const char* SET_HELP =
    "usage: folvex set FILE (-o OUT | --in-place) [--title T] [--author A]\n"
    "                  [--subject S] [--keywords K] [--creator C] [--producer P]\n"
    "                  [--info-only | --incremental]\n"
    "\n"
    "Writes FILE to OUT with the given Info fields set; the other Info entries\n"
    "are kept, ModDate becomes the current time. At least one field is needed.\n"
    "A PDF holds these fields twice: in the Info dictionary, which older\n"
    "readers show, and in the catalog's XMP packet, which XMP-aware readers\n"
    "(pdf.js, Acrobat, exiftool) prefer. By default both are set: dc:title,\n"
    "dc:creator, dc:description and pdf:Keywords, with xmp:ModifyDate and\n"
    "xmp:MetadataDate, every other byte of the packet kept. A packet the\n"
    "editor cannot read leaves the file unwritten. An OUT naming FILE\n"
    "replaces it as --in-place does.\n"
    "\n"
    "options:\n"
    "  --title T             the title to set\n"
    "  --author A            the author to set\n"
    "  --subject S           the subject to set\n"
    "  --keywords K          the keywords to set\n"
    "  --creator C           the creator (the program that made the content)\n"
    "  --producer P          the producer (the program that wrote the PDF)\n"
    "  --info-only           set the Info dictionary alone\n"
    "  --incremental         append the change as an incremental update: the\n"
    "                        old bytes stay as they were, so signatures stay\n"
    "                        valid, and the cost is the change's, not the\n"
    "                        file's; the old values stay in the file (scrub\n"
    "                        removes them)\n" OUTPUT_OPTIONS "\n"
    "example:\n"
    "  folvex set report.pdf -o out.pdf --title \"Annual report\" --author Ann\n";

constexpr const char* SET_ALL_HELP =
    "usage: folvex set-all FILE (-o OUT | --in-place) [--info-only | --incremental]\n"
    "                      JSON\n"
    "\n"
    "Writes FILE to OUT with the Info fields given in JSON, a flat object of\n"
    "strings with any of the keys title, author, subject, keywords, creator,\n"
    "producer, creation_date and mod_date (dates as YYYY-MM-DD, YYYY-MM-DD\n"
    "HH:MM[:SS], YYYYMMDD[HHMMSS] or D:YYYYMMDDHHMMSS...). As with set, the\n"
    "XMP twin of each field in the catalog's packet is set too (xmp:CreatorTool,\n"
    "pdf:Producer and xmp:CreateDate for creator, producer and creation_date),\n"
    "and ModDate is the current time unless given. JSON that is not such an\n"
    "object is a usage error naming the fault and its offset, and an unknown\n"
    "key is a usage error naming it.\n"
    "\n"
    "options:\n"
    "  --info-only           set the Info dictionary alone and keep an old\n"
    "                        ModDate\n"
    "  --incremental         append the change as an incremental update: the\n"
    "                        old bytes stay as they were, so signatures stay\n"
    "                        valid, and the cost is the change's, not the\n"
    "                        file's; the old values stay in the file (scrub\n"
    "                        removes them)\n" OUTPUT_OPTIONS "\n"
    "example:\n"
    "  folvex set-all report.pdf -o out.pdf "
    "'{\"title\":\"Q1\",\"creation_date\":\"2024-01-15\"}'\n";

constexpr const char* WRITE_XMP_HELP =
    "usage: folvex write-xmp FILE (-o OUT | --in-place) JSON\n"
    "\n"
    "Writes FILE to OUT with a new XMP metadata packet built from JSON, a flat\n"
    "object of strings whose keys are property names such as dc:title. A value\n"
    "with commas becomes a list of its pieces. The Info dictionary's ModDate\n"
    "is refreshed. JSON that is not such an object is a usage error naming\n"
    "the fault and its offset.\n"
    "\n"
    "options:\n" OUTPUT_OPTIONS "\n"
    "example:\n"
    "  folvex write-xmp report.pdf -o out.pdf '{\"dc:title\":\"Q1\",\"dc:creator\":\"Ann, "
    "Bob\"}'\n";

constexpr const char* CLEAR_HELP =
    "usage: folvex clear FILE (-o OUT | --in-place)\n"
    "\n"
    "Writes FILE to OUT without its Info dictionary. The XMP metadata stays,\n"
    "and XMP-aware readers go on showing its title and author: a note on\n"
    "stderr says so when FILE has a packet (strip or scrub remove both).\n"
    "\n"
    "options:\n" OUTPUT_OPTIONS "\n"
    "example:\n"
    "  folvex clear report.pdf -o out.pdf\n";

constexpr const char* CLEAR_XMP_HELP =
    "usage: folvex clear-xmp FILE (-o OUT | --in-place)\n"
    "\n"
    "Writes FILE to OUT without its XMP metadata stream; the Info dictionary's\n"
    "ModDate is refreshed.\n"
    "\n"
    "options:\n" OUTPUT_OPTIONS "\n"
    "example:\n"
    "  folvex clear-xmp report.pdf -o out.pdf\n";

// The arguments of a writer: positional arguments, -o OUT and the four
// field options of set.
struct write_args {
    const char* pos[3] = {};
    int npos = 0;
    const char* out = nullptr;
    bool in_place = false;         // --in-place: replace FILE itself
    bool info_only_ok = false;     // the command takes --info-only
    bool info_only = false;        // --info-only: leave the XMP packet alone
    bool keep_links = false;       // --keep-links: rewrite FILE through its inode
    const char* field[6] = {};     // title, author, subject, keywords, creator, producer
    bool incremental_ok = false;   // the command takes --incremental
    bool incremental = false;      // --incremental: append an update
    bool break_signatures = false; // --break-signatures: rewrite a signed file whole
};

constexpr const char* FIELD_OPTIONS[6] = {"--title",    "--author",  "--subject",
                                          "--keywords", "--creator", "--producer"};

// Reads the option argv[i] and its value into a, leaving i at the last
// argument it used. Returns -1 to go on, or the usage error's status.
int
read_option(int argc, char** argv, int& i, bool fields, const command& cmd, write_args& a)
{
    std::string_view arg = argv[i];
    if (arg == "--in-place") {
        a.in_place = true;
        return -1;
    }
    if (arg == "--keep-links") {
        a.keep_links = true;
        return -1;
    }
    if (a.info_only_ok && arg == "--info-only") {
        a.info_only = true;
        return -1;
    }
    if ((a.incremental_ok && arg == "--incremental") || arg == "--break-signatures") {
        (arg == "--incremental" ? a.incremental : a.break_signatures) = true;
        return -1;
    }
    const char** slot = nullptr;
    if (arg == "-o" || arg == "--output") {
        slot = &a.out;
    }
    for (int f = 0; fields && f < 6; f++) {
        if (arg == FIELD_OPTIONS[f]) {
            slot = &a.field[f];
        }
    }
    if (!slot) {
        return usage_error(cmd, "unknown option " + std::string(arg));
    }
    if (i + 1 >= argc) {
        return usage_error(cmd, "option " + std::string(arg) + " needs a value");
    }
    *slot = argv[++i];
    return -1;
}

// Checks that a names FILE, the want_pos arguments (a JSON one a flat
// object of strings) and one output, which --in-place makes FILE. Returns
// -1 when all holds, or the usage error's status.
int
check_args(int want_pos, const command& cmd, write_args& a)
{
    if (a.npos == 0) {
        return usage_error(cmd, "no FILE given");
    }
    if (a.npos < want_pos) {
        return usage_error(cmd, want_pos == 2 ? "no JSON given" : "missing argument");
    }
    if (a.in_place && a.out) {
        return usage_error(cmd, "-o and --in-place exclude each other");
    }
    if (a.in_place && std::strcmp(a.pos[0], "-") == 0) {
        return usage_error(cmd, "--in-place cannot replace standard input");
    }
    if (a.in_place) {
        // The library writes the whole new file before it replaces the
        // input, so a failed write leaves the input as it was.
        a.out = a.pos[0];
    }
    if (!a.out) {
        return usage_error(cmd, "no output file given (-o OUT, or --in-place)");
    }
    if (a.incremental && a.info_only) {
        return usage_error(cmd, "--incremental and --info-only exclude each other");
    }
    if (want_pos == 2) {
        if (std::string fault = json_object_problem(a.pos[1]); !fault.empty()) {
            return usage_error(cmd, "invalid JSON: " + fault);
        }
    }
    return -1;
}

// Reads argv into a, with the field options of set when fields is set;
// returns -1 when parsed, 0 after printing the help, or the usage error's
// status.
int
parse_args(int argc, char** argv, bool fields, int want_pos, const command& cmd, write_args& a)
{
    bool only_pos = false;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        if (!only_pos && std::strcmp(arg, "--") == 0) {
            only_pos = true;
            continue;
        }
        if (!only_pos && is_help(arg)) {
            std::fputs(cmd.help, stdout);
            return flush_output();
        }
        if (!only_pos && arg[0] == '-' && arg[1] != 0) {
            if (int rc = read_option(argc, argv, i, fields, cmd, a); rc >= 0) {
                return rc;
            }
            continue;
        }
        if (a.npos >= want_pos) {
            return usage_error(cmd, "too many arguments");
        }
        a.pos[a.npos++] = arg;
    }
    return check_args(want_pos, cmd, a);
}

// The exit status of one write of file, read at in: 0, or 1 with the error
// on stderr, where the library's name for the output, written, is
// replaced by the one given, out.
int
report_write(int ok, const char* file, const std::string& in, const std::string& written,
             const char* out)
{
    if (ok) {
        return 0;
    }
    return report_failure(file, replace_all(folvex_last_error(), written, out), in);
}

// write_to once the input is a file (in): to stdout through a private
// file, or to out, replacing a file with other hard links by a rename
// unless keep_links is set.
int
write_from(const char* file, const std::string& in, const char* out, bool keep_links,
           const write_call& write)
{
    if (std::strcmp(out, "-") == 0) {
        private_dir t;
        std::string err;
        if (!make_private_dir(t, err)) {
            std::fprintf(stderr, "folvex: %s\n", err.c_str());
            return 1;
        }
        std::string path = t.dir + "/out.pdf";
        int ok = write(in.c_str(), path.c_str());
        if (ok != WRITE_REFUSED) {
            report_write(ok, file, in, path, "-");
        }
        return finish_stdout_target(t, path, ok == 1);
    }
    replace_plan plan;
    std::string err;
    if (!start_replace(in, out, keep_links, plan, err)) {
        return report_failure(file, err, "");
    }
    int ok = write(in.c_str(), plan.path.c_str());
    if (ok == WRITE_REFUSED) {
        ok = 0;
    } else if (!ok) {
        report_write(ok, file, in, plan.path, out);
    }
    if (!finish_replace(plan, ok != 0, err)) {
        return ok ? report_failure(file, err, "") : 1;
    }
    if (std::string note = links_note(file, plan); !note.empty()) {
        clear_progress();
        std::fputs(note.c_str(), stderr);
    }
    return 0;
}

} // namespace

int
write_to(const char* file, const char* out, bool keep_links, const write_call& write)
{
    if (std::strcmp(file, "-") != 0) {
        return write_from(file, file, out, keep_links, write);
    }
    private_dir from_stdin;
    std::string err;
    std::string in = read_stdin_into(from_stdin, err);
    if (in.empty()) {
        std::fprintf(stderr, "folvex: %s\n", err.c_str());
        return 1;
    }
    int status = write_from(file, in, out, keep_links, write);
    remove_private_dir(from_stdin);
    return status;
}

std::string
json_object(const char* const keys[], const char* const values[], int n)
{
    std::string out = "{";
    for (int i = 0; i < n; i++) {
        if (!values[i]) {
            continue;
        }
        if (out.size() > 1) {
            out.push_back(',');
        }
        // The bytes of an argument go to the library as they are, valid
        // UTF-8 or not.
        append_json_string(out, keys[i], false);
        out.push_back(':');
        append_json_string(out, values[i], false);
    }
    return out + "}";
}

namespace {

// The Info keys of the library's JSON, in the order of FIELD_OPTIONS, then
// the dates.
constexpr const char* FIELD_KEYS[8] = {"title",   "author",   "subject",       "keywords",
                                       "creator", "producer", "creation_date", "mod_date"};

// Writes FILE to OUT with the Info fields of the options set, and their
// XMP twins unless --info-only; returns the exit status.
int
run_set(const command& cmd, int argc, char** argv)
{
    write_args a{.info_only_ok = true, .incremental_ok = true};
    if (int rc = parse_args(argc, argv, true, 1, cmd, a); rc >= 0) {
        return rc;
    }
    if (std::none_of(a.field, a.field + 6, [](const char* f) { return f != nullptr; })) {
        return usage_error(cmd, "no field to set (--title, --author, --subject, --keywords, "
                                "--creator or --producer)");
    }
    std::string json = json_object(FIELD_KEYS, a.field, 6);
    // The Info-only writer of four fields sets ModDate itself; the full one
    // is given the current time.
    bool four = !a.field[4] && !a.field[5];
    std::string full = json;
    full.insert(full.size() - 1, ",\"mod_date\":\"" + pdf_date_now() + "\"");
    return write_to(a.pos[0], a.out, a.keep_links, [&](const char* in, const char* out) {
        if (a.incremental) {
            return folvex_update(in, out, json.c_str());
        }
        if (refuse_signed_rewrite(a.pos[0], in, a.break_signatures)) {
            return WRITE_REFUSED;
        }
        if (!a.info_only) {
            return folvex_write_synced(in, out, json.c_str());
        }
        return four ? folvex_write(in, out, a.field[0], a.field[1], a.field[2], a.field[3])
                    : folvex_write_full(in, out, full.c_str());
    });
}

// Writes FILE to OUT with the Info fields of the JSON argument, and their
// XMP twins unless --info-only; returns the exit status.
int
run_set_all(const command& cmd, int argc, char** argv)
{
    write_args a{.info_only_ok = true, .incremental_ok = true};
    if (int rc = parse_args(argc, argv, false, 2, cmd, a); rc >= 0) {
        return rc;
    }
    std::vector<std::string> unknown;
    for (const std::string& key : json_object_keys(a.pos[1])) {
        if (std::find_if(std::begin(FIELD_KEYS), std::end(FIELD_KEYS),
                         [&](const char* k) { return key == k; }) == std::end(FIELD_KEYS)) {
            unknown.push_back(key);
        }
    }
    if (!unknown.empty()) {
        std::string names;
        for (const std::string& k : unknown) {
            names += (names.empty() ? "" : ", ") + k;
        }
        return usage_error(cmd, (unknown.size() == 1 ? "unknown key " : "unknown keys ") + names +
                                    " (the keys are title, author, subject, keywords, creator, "
                                    "producer, creation_date and mod_date)");
    }
    return write_to(a.pos[0], a.out, a.keep_links, [&](const char* in, const char* out) {
        if (a.incremental) {
            return folvex_update(in, out, a.pos[1]);
        }
        if (refuse_signed_rewrite(a.pos[0], in, a.break_signatures)) {
            return WRITE_REFUSED;
        }
        return a.info_only ? folvex_write_full(in, out, a.pos[1])
                           : folvex_write_synced(in, out, a.pos[1]);
    });
}

// True when the XMP report of path names any property.
bool
has_xmp_properties(const char* path)
{
    const char* json = folvex_read_xmp(path);
    if (!json) {
        return false;
    }
    // Every value of the report is a string: a non-empty one ends in a
    // byte other than the opening quote before ",\"" or "}".
    std::string_view s = json;
    for (size_t q = s.find("\":\""); q != std::string_view::npos; q = s.find("\":\"", q + 1)) {
        if (q + 3 < s.size() && s[q + 3] != '"') {
            return true;
        }
    }
    return false;
}

// Writes FILE to OUT through cmd.write_json, which takes the JSON argument
// too, or cmd.write_file; returns the exit status. After a clear, a note
// on stderr says that a packet keeps its copy of the metadata.
int
run_write(const command& cmd, int argc, char** argv)
{
    write_args a;
    int want_pos = cmd.write_json ? 2 : 1;
    if (int rc = parse_args(argc, argv, false, want_pos, cmd, a); rc >= 0) {
        return rc;
    }
    bool clearing = cmd.write_file == folvex_clear;
    return write_to(a.pos[0], a.out, a.keep_links, [&](const char* in, const char* out) {
        if (refuse_signed_rewrite(a.pos[0], in, a.break_signatures)) {
            return WRITE_REFUSED;
        }
        bool packet = clearing && has_xmp_properties(in);
        std::string claim = conformance_of(in);
        int ok = cmd.write_json ? cmd.write_json(in, out, a.pos[1]) : cmd.write_file(in, out);
        if (ok) {
            note_conformance(a.pos[0], a.out, claim, out);
        }
        if (ok && packet) {
            clear_progress();
            std::fprintf(stderr,
                         "folvex: note: %s: the XMP packet keeps its copy of the metadata, which "
                         "XMP-aware readers show; strip or scrub removes it too\n",
                         a.out);
        }
        return ok;
    });
}

// The XMP report over each FILE; with --all (before a "--") the full report.
int
run_xmp(const command& cmd, int argc, char** argv)
{
    std::vector<char*> args;
    command use = cmd;
    bool only_files = false;
    for (int i = 0; i < argc; i++) {
        std::string_view arg = argv[i];
        only_files = only_files || arg == "--";
        if (!only_files && arg == "--all") {
            use.report = folvex_xmp_tree;
            continue;
        }
        args.push_back(argv[i]);
    }
    return run_file_report(use, static_cast<int>(args.size()), args.data());
}

// Name, summary, help, runner, then the export the runner calls: a report,
// a writer taking JSON or one taking FILE alone.
constexpr command COMMANDS[] = {
    {"xmp", "print the XMP properties of each FILE", XMP_HELP, run_xmp, folvex_read_xmp},
    {"set", "write FILE to OUT with Info fields set", SET_HELP, run_set},
    {"set-all", "write FILE to OUT with the Info fields of a JSON object", SET_ALL_HELP,
     run_set_all, nullptr, folvex_write_synced},
    {"sync", "bring the Info and XMP copies of the metadata into step", SYNC_HELP, run_sync},
    {"write-xmp", "write FILE to OUT with a new XMP packet from JSON", WRITE_XMP_HELP, run_write,
     nullptr, folvex_write_xmp},
    {"clear", "write FILE to OUT without its Info dictionary", CLEAR_HELP, run_write, nullptr,
     nullptr, folvex_clear},
    {"clear-xmp", "write FILE to OUT without its XMP metadata", CLEAR_XMP_HELP, run_write, nullptr,
     nullptr, folvex_clear_xmp},
    {"strip", "write each FILE without its Info dictionary and XMP stream", STRIP_HELP, run_scrub},
    {"scrub", "write each FILE without any trace of metadata", SCRUB_HELP, run_scrub},
};

} // namespace

std::span<const command>
write_commands()
{
    return COMMANDS;
}
