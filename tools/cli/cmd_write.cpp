// Writing subcommands, the directory strip and the XMP report.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* XMP_HELP =
    "usage: folvex xmp [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints, for each FILE, one line of JSON with the properties of its XMP\n"
    "metadata packet: dc:title, dc:creator, dc:description, dc:subject,\n"
    "xmp:CreateDate, xmp:ModifyDate, pdf:Producer and pdf:Keywords first, then\n"
    "every other property found.\n"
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
    "                        (nothing is printed when the write fails)\n"                          \
    "  --in-place            replace FILE, only once the new file is whole;\n"                     \
    "                        FILE keeps its hard links, owner and mode\n"                          \
    "  -h, --help            show this help\n"

constexpr const char* SET_HELP =
    "usage: folvex set FILE (-o OUT | --in-place) [--title T] [--author A]\n"
    "                  [--subject S] [--keywords K] [--info-only]\n"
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
    "  --info-only           set the Info dictionary alone\n" OUTPUT_OPTIONS "\n"
    "example:\n"
    "  folvex set report.pdf -o out.pdf --title \"Annual report\" --author Ann\n";

constexpr const char* SET_ALL_HELP =
    "usage: folvex set-all FILE (-o OUT | --in-place) [--info-only] JSON\n"
    "\n"
    "Writes FILE to OUT with the Info fields given in JSON, a flat object of\n"
    "strings with any of the keys title, author, subject, keywords, creator,\n"
    "producer, creation_date and mod_date (dates as YYYY-MM-DD, YYYY-MM-DD\n"
    "HH:MM[:SS], YYYYMMDD[HHMMSS] or D:YYYYMMDDHHMMSS...). As with set, the\n"
    "XMP twin of each field in the catalog's packet is set too (xmp:CreatorTool,\n"
    "pdf:Producer and xmp:CreateDate for creator, producer and creation_date),\n"
    "and ModDate is the current time unless given. JSON that is not such an\n"
    "object is a usage error naming the fault and its offset.\n"
    "\n"
    "options:\n"
    "  --info-only           set the Info dictionary alone and keep an old\n"
    "                        ModDate\n" OUTPUT_OPTIONS "\n"
    "example:\n"
    "  folvex set-all report.pdf -o out.pdf "
    "'{\"title\":\"Q1\",\"creation_date\":\"2024-01-15\"}'\n";

constexpr const char* SYNC_HELP =
    "usage: folvex sync FILE... (-o OUT | --in-place | --out-dir DIR)\n"
    "                   [--from info|xmp]\n"
    "\n"
    "Brings the two copies of the metadata into step: the Info dictionary,\n"
    "which older readers show, and the catalog's XMP packet, which XMP-aware\n"
    "readers prefer. With --from info (the default) the title, author,\n"
    "subject, keywords, creator and producer of Info that are not empty go to\n"
    "the packet; with --from xmp those of the packet (dc:title, dc:creator,\n"
    "dc:description, pdf:Keywords, xmp:CreatorTool, pdf:Producer and\n"
    "xmp:CreateDate, element form) go to Info and back. Either way ModDate and\n"
    "xmp:ModifyDate become the current time. A file without a packet only\n"
    "gets the new ModDate. Each file that fails is named on stderr and makes\n"
    "the exit status 1.\n"
    "\n"
    "options:\n"
    "  --from info|xmp       the copy that leads (info by default)\n"
    "  -o OUT, --output OUT  write the one FILE to OUT; - writes it to stdout\n"
    "  --in-place            replace each FILE, only once its new file is\n"
    "                        whole; it keeps its hard links, owner and mode\n"
    "  --out-dir DIR         write each FILE to DIR under its own name\n"
    "  -h, --help            show this help\n"
    "\n"
    "example:\n"
    "  folvex sync scans/*.pdf --out-dir synced/\n";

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
    bool in_place = false;     // --in-place: replace FILE itself
    bool info_only_ok = false; // the command takes --info-only
    bool info_only = false;    // --info-only: leave the XMP packet alone
    const char* field[4] = {}; // title, author, subject, keywords
};

constexpr const char* FIELD_OPTIONS[4] = {"--title", "--author", "--subject", "--keywords"};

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
    if (a.info_only_ok && arg == "--info-only") {
        a.info_only = true;
        return -1;
    }
    const char** slot = nullptr;
    if (arg == "-o" || arg == "--output") {
        slot = &a.out;
    }
    for (int f = 0; fields && f < 4; f++) {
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
    if (a.in_place) {
        // The library writes the whole new file before it replaces the
        // input, so a failed write leaves the input as it was.
        a.out = a.pos[0];
    }
    if (!a.out) {
        return usage_error(cmd, "no output file given (-o OUT, or --in-place)");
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

// The exit status of one write of file: 0, or 1 with the error on stderr.
int
report_write(int ok, const char* file)
{
    return ok ? 0 : report_failure(file, folvex_last_error(), file);
}

// Runs write with the output path out, or with a private file copied to
// stdout when out is "-", and reports a failure about file. Returns the exit
// status, 1 after a failure (nothing on stdout then).
int
write_to(const char* file, const char* out, const std::function<int(const char*)>& write)
{
    if (std::strcmp(out, "-") != 0) {
        return report_write(write(out), file);
    }
    private_dir t;
    std::string err;
    if (!make_private_dir(t, err)) {
        std::fprintf(stderr, "folvex: %s\n", err.c_str());
        return 1;
    }
    std::string path = t.dir + "/out.pdf";
    int ok = write(path.c_str());
    report_write(ok, file);
    return finish_stdout_target(t, path, ok != 0);
}

// The JSON object of the given keys and values (NULL values left out).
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

// The Info keys of the library's JSON, in the order of FIELD_OPTIONS.
constexpr const char* FIELD_KEYS[4] = {"title", "author", "subject", "keywords"};

// Writes FILE to OUT with the Info fields of the options set, and their
// XMP twins unless --info-only; returns the exit status.
int
run_set(const command& cmd, int argc, char** argv)
{
    write_args a{.info_only_ok = true};
    if (int rc = parse_args(argc, argv, true, 1, cmd, a); rc >= 0) {
        return rc;
    }
    if (!a.field[0] && !a.field[1] && !a.field[2] && !a.field[3]) {
        return usage_error(cmd, "no field to set (--title, --author, --subject or --keywords)");
    }
    std::string json = json_object(FIELD_KEYS, a.field, 4);
    return write_to(a.pos[0], a.out, [&](const char* out) {
        return a.info_only
                   ? folvex_write(a.pos[0], out, a.field[0], a.field[1], a.field[2], a.field[3])
                   : folvex_write_synced(a.pos[0], out, json.c_str());
    });
}

// Writes FILE to OUT with the Info fields of the JSON argument, and their
// XMP twins unless --info-only; returns the exit status.
int
run_set_all(const command& cmd, int argc, char** argv)
{
    write_args a{.info_only_ok = true};
    if (int rc = parse_args(argc, argv, false, 2, cmd, a); rc >= 0) {
        return rc;
    }
    return write_to(a.pos[0], a.out, [&](const char* out) {
        return a.info_only ? folvex_write_full(a.pos[0], out, a.pos[1])
                           : folvex_write_synced(a.pos[0], out, a.pos[1]);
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
    bool packet = clearing && has_xmp_properties(a.pos[0]);
    return write_to(a.pos[0], a.out, [&](const char* out) {
        int ok = cmd.write_json ? cmd.write_json(a.pos[0], out, a.pos[1])
                                : cmd.write_file(a.pos[0], out);
        if (ok && packet) {
            std::fprintf(stderr,
                         "folvex: note: %s: the XMP packet keeps its copy of the metadata, which "
                         "XMP-aware readers show; strip or scrub removes it too\n",
                         a.out);
        }
        return ok;
    });
}

// The string value of key in a flat JSON object the library wrote, "" when
// absent. A quote inside a string is escaped there, so the first "key":"
// is the key's own.
std::string
json_string_field(std::string_view json, const std::string& key)
{
    std::string pat = "\"" + key + "\":\"";
    size_t p = json.find(pat);
    if (p == std::string_view::npos) {
        return "";
    }
    p += pat.size() - 1;
    return decode_json_string(json, p);
}

// The PDF date of an XMP date "YYYY-MM-DDThh:mm[:ss][zone]" or
// "YYYY-MM-DD": "D:YYYYMMDDhhmmss" with Z or +hh'mm'; "" for another form.
std::string
pdf_date_of_xmp(std::string_view x)
{
    auto digits = [&](size_t p, size_t n) {
        if (p + n > x.size()) {
            return false;
        }
        for (size_t i = p; i < p + n; i++) {
            if (x[i] < '0' || x[i] > '9') {
                return false;
            }
        }
        return true;
    };
    if (!digits(0, 4) || x.size() < 10 || x[4] != '-' || !digits(5, 2) || x[7] != '-' ||
        !digits(8, 2)) {
        return "";
    }
    std::string out = "D:" + std::string(x.substr(0, 4)) + std::string(x.substr(5, 2)) +
                      std::string(x.substr(8, 2));
    if (x.size() == 10) {
        return out + "000000";
    }
    if (x[10] != 'T' || !digits(11, 2) || x.size() < 16 || x[13] != ':' || !digits(14, 2)) {
        return "";
    }
    out += std::string(x.substr(11, 2)) + std::string(x.substr(14, 2));
    size_t p = 16;
    if (p < x.size() && x[p] == ':' && digits(p + 1, 2)) {
        out += std::string(x.substr(p + 1, 2));
        p += 3;
        while (p < x.size() && (x[p] == '.' || (x[p] >= '0' && x[p] <= '9'))) {
            p++; // fractions of a second have no PDF form
        }
    } else {
        out += "00";
    }
    std::string_view zone = x.substr(p);
    if (zone == "Z" || zone.empty()) {
        return out + std::string(zone);
    }
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(p + 1, 2) &&
        zone[3] == ':' && digits(p + 4, 2)) {
        return out + zone[0] + std::string(zone.substr(1, 2)) + "'" +
               std::string(zone.substr(4, 2)) + "'";
    }
    return "";
}

// The Info keys of the library's JSON that sync takes, and where the XMP
// report keeps each.
constexpr const char* SYNC_KEYS[7] = {"title",   "author",   "subject",      "keywords",
                                      "creator", "producer", "creation_date"};
constexpr const char* SYNC_XMP_KEYS[7] = {"dc:title",      "dc:creator",      "dc:description",
                                          "pdf:Keywords",  "xmp:CreatorTool", "pdf:Producer",
                                          "xmp:CreateDate"};

// The JSON for folvex_write_synced that brings path into step: the text
// fields of Info (from_xmp false) or of its packet, those that are not
// empty; the mod_date alone (now) when there are none. "" when the report
// cannot be read, with the library's error set.
std::string
sync_json(const char* path, bool from_xmp)
{
    const char* report = from_xmp ? folvex_read_xmp(path) : folvex_read(path);
    if (!report) {
        return "";
    }
    std::string values[7];
    const char* given[7] = {};
    for (int i = 0; i < (from_xmp ? 7 : 6); i++) {
        values[i] = json_string_field(report, from_xmp ? SYNC_XMP_KEYS[i] : SYNC_KEYS[i]);
        if (i == 6) {
            values[i] = pdf_date_of_xmp(values[i]);
        }
        given[i] = values[i].empty() ? nullptr : values[i].c_str();
    }
    std::string json = json_object(SYNC_KEYS, given, 7);
    if (json == "{}") {
        char now[32];
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::strftime(now, sizeof now, "D:%Y%m%d%H%M%SZ", &tm);
        const char* key = "mod_date";
        const char* value = now;
        json = json_object(&key, &value, 1);
    }
    return json;
}

// The options of sync: the files, where each goes, and which copy leads.
struct sync_args {
    std::vector<const char*> files;
    const char* out = nullptr;
    const char* out_dir = nullptr;
    bool in_place = false;
    bool from_xmp = false;
};

// Reads argv into a; -1 when parsed, 0 after the help, or the usage
// error's status.
int
parse_sync_args(int argc, char** argv, const command& cmd, sync_args& a)
{
    bool only_files = false;
    for (int i = 0; i < argc; i++) {
        std::string_view arg = argv[i];
        if (!only_files && arg == "--") {
            only_files = true;
            continue;
        }
        if (only_files || arg.size() <= 1 || arg[0] != '-') {
            a.files.push_back(argv[i]);
            continue;
        }
        if (is_help(argv[i])) {
            std::fputs(cmd.help, stdout);
            return flush_output();
        }
        bool valued = arg == "-o" || arg == "--output" || arg == "--out-dir" || arg == "--from";
        if (valued && i + 1 >= argc) {
            return usage_error(cmd, "option " + std::string(arg) + " needs a value");
        }
        if (arg == "-o" || arg == "--output") {
            a.out = argv[++i];
        } else if (arg == "--out-dir") {
            a.out_dir = argv[++i];
        } else if (arg == "--from") {
            std::string_view from = argv[++i];
            if (from != "info" && from != "xmp") {
                return usage_error(cmd, "--from takes info or xmp");
            }
            a.from_xmp = from == "xmp";
        } else if (arg == "--in-place") {
            a.in_place = true;
        } else {
            return usage_error(cmd, "unknown option " + std::string(arg));
        }
    }
    if (a.files.empty()) {
        return usage_error(cmd, "no FILE given");
    }
    if ((a.out != nullptr) + (a.out_dir != nullptr) + a.in_place != 1) {
        return usage_error(cmd, "give one of -o OUT, --in-place and --out-dir DIR");
    }
    if (a.out && a.files.size() > 1) {
        return usage_error(cmd, "-o takes one FILE (--out-dir DIR for several)");
    }
    return -1;
}

// Brings the Info and XMP copies of each FILE into step; returns the exit
// status.
int
run_sync(const command& cmd, int argc, char** argv)
{
    sync_args a;
    if (int rc = parse_sync_args(argc, argv, cmd, a); rc >= 0) {
        return rc;
    }
    int status = 0;
    for (const char* file : a.files) {
        std::string out = a.out ? a.out : file;
        if (a.out_dir) {
            const char* slash = std::strrchr(file, '/');
            out = std::string(a.out_dir) + "/" + (slash ? slash + 1 : file);
        }
        status |= write_to(file, out.c_str(), [&](const char* to) {
            std::string json = sync_json(file, a.from_xmp);
            return !json.empty() && folvex_write_synced(file, to, json.c_str()) ? 1 : 0;
        });
    }
    return status;
}

// True when name ends in ".pdf", in any case.
bool
ends_with_pdf(std::string_view name)
{
    return name.size() >= 4 && name[name.size() - 4] == '.' &&
           (name[name.size() - 3] | 0x20) == 'p' && (name[name.size() - 2] | 0x20) == 'd' &&
           (name[name.size() - 1] | 0x20) == 'f';
}

// One file the strip should write: its input and output paths and what
// stood at the output path before.
struct strip_file {
    std::string in;
    std::string out;
    bool existed = false;
    struct stat before {};
};

// True when the output path of f holds a file the strip wrote: one that is
// new, or another than before (a written file replaces the old one).
bool
was_written(const strip_file& f)
{
    struct stat now {};
    if (stat(f.out.c_str(), &now) != 0) {
        return false;
    }
    return !f.existed || now.st_ino != f.before.st_ino || now.st_dev != f.before.st_dev ||
           now.st_ctim.tv_sec != f.before.st_ctim.tv_sec ||
           now.st_ctim.tv_nsec != f.before.st_ctim.tv_nsec;
}

// The files the library's strip takes from in_dir, as it names them:
// regular files whose names end in ".pdf" in any case and do not start
// with a dot, in directory order, each with the state of its output path.
std::vector<strip_file>
list_strip_files(const char* in_dir, const char* out_dir)
{
    std::vector<strip_file> files;
    DIR* d = opendir(in_dir);
    if (!d) {
        return files;
    }
    while (const dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() <= 4 || name[0] == '.' || !ends_with_pdf(name)) {
            continue;
        }
        strip_file f{.in = std::string(in_dir) + "/" + e->d_name,
                     .out = std::string(out_dir) + "/" + e->d_name};
        struct stat st {};
        if (stat(f.in.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            f.existed = stat(f.out.c_str(), &f.before) == 0;
            files.push_back(std::move(f));
        }
    }
    closedir(d);
    return files;
}

// Why f was not written: the library's last error when it names the file,
// else the error of loading it, else that its output was not written.
std::string
strip_reason(const strip_file& f, const std::string& last)
{
    if (last.find(f.in) != std::string::npos || last.find(f.out) != std::string::npos) {
        return last;
    }
    if (!folvex_read(f.in.c_str())) {
        return folvex_last_error();
    }
    return f.out + " was not written";
}

} // namespace

int
strip_dirs(const char* in_dir, const char* out_dir)
{
    std::vector<strip_file> files = list_strip_files(in_dir, out_dir);
    int count = folvex_batch_clear(in_dir, out_dir);
    std::string last = folvex_last_error();
    if (count < 0) {
        std::fprintf(stderr, "folvex: %s\n", last.c_str());
        return 1;
    }
    bool failed = false;
    for (const strip_file& f : files) {
        if (!was_written(f)) {
            report_failure(f.in, strip_reason(f, last), f.in);
            failed = true;
        }
    }
    if (!failed && !last.empty()) {
        // A file that came or changed during the run.
        std::fprintf(stderr, "folvex: %s\n", last.c_str());
        failed = true;
    }
    std::printf("%d\n", count);
    int status = flush_output();
    return failed ? 1 : status;
}

namespace {

// Name, summary, help, runner, then the export the runner calls: a report,
// a writer taking JSON or one taking FILE alone.
constexpr command COMMANDS[] = {
    {"xmp", "print the XMP properties of each FILE", XMP_HELP, run_file_report, folvex_read_xmp},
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
