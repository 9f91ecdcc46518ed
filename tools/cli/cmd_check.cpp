// The check command: whether the metadata of each FILE conforms to the
// PDF/A part its packet claims, as JSON, CSV or one line of text a file.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Runs folvex_check on files and turns each JSON result into JSON, a CSV row or a line of text.
// run_check parses the arguments, then either gives the one file to run_fix, which writes a
// repaired copy and checks that copy, or expands the operands into a list; both print through
// print_checks, which also sets the exit status. The JSON is searched for fixed patterns, not
// parsed, so the code relies on the spelling, spacing and order of its members. For a command that
// rewrites a file, conformance_of is taken before the write and its result handed to
// note_conformance afterwards.
const char CHECK_HELP[] =
    "usage: folvex check [--summary | --csv | --pretty] [-r] [-j N] FILE|DIR...\n"
    "       folvex check --fix [--from info|xmp] -o OUT FILE\n"
    "\n"
    "Checks the metadata of each FILE against the metadata rules of the PDF/A\n"
    "part its XMP packet claims (pdfaid:part and pdfaid:conformance): the Info\n"
    "entries and their XMP twins, the identification, the metadata stream and\n"
    "its packet, the schemas of the properties, the trailer's /ID. A file\n"
    "that claims no part is checked against the general rules alone: each\n"
    "Info entry equals its XMP twin, and the packet is well-formed XMP. Each\n"
    "finding names its rule as the claimed part and clause (PDF/A-1 6.7.3).\n"
    "\n"
    "With --fix, FILE is written to OUT with what can be repaired honestly:\n"
    "the Info entries and their XMP twins brought into step as sync does\n"
    "(--from info, the default, or --from xmp), and in a file that claims\n"
    "PDF/A-1, -2 or -3 each property the packet uses without a schema\n"
    "declared in its pdfaExtension schemas, with the value type its values\n"
    "show (Text when in doubt). No pdfaid claim is ever added. The check of\n"
    "OUT is printed then (nothing when OUT is -, standard output).\n"
    "\n"
    "options:\n"
    "  --summary         one line of text per file: its claim and its findings\n"
    "  --csv             one row per file: file, claims, conforms, errors,\n"
    "                    warnings, findings, error\n"
    "  --pretty          indented JSON\n"
    "  -r, --recursive   descend into the subdirectories of each DIR\n"
    "  -j N, --jobs N    check with N worker processes (1 to 256); the lines\n"
    "                    keep the input order\n"
    "  --fix             write FILE repaired to OUT\n"
    "  -o OUT, --output OUT\n"
    "                    with --fix, the repaired file; - writes it to stdout\n"
    "  --from info|xmp   with --fix, the copy that leads (info by default)\n"
    "  -h, --help        show this help\n"
    "\n"
    "exit status: 0 when every file conforms, 1 when any does not or cannot\n"
    "be read, 2 on a usage error.\n"
    "\n"
    "examples:\n"
    "  folvex check --summary archive/ -r\n"
    "  folvex check --fix scan.pdf -o fixed.pdf\n";

namespace {

// The text of the string member key at or after from in json, and from
// moved past it; nullopt-like empty with found false when there is none.
std::string
member_text(std::string_view json, std::string_view key, size_t& from, bool& found)
{
    // Quotes inside a JSON string are escaped, so the pattern cannot match within a message. It
    // does need the colon without spaces and a string value: a number or null under the same key
    // is passed over.
    std::string pat = "\"" + std::string(key) + "\":\"";
    size_t p = json.find(pat, from);
    found = p != std::string_view::npos;
    if (!found) {
        return "";
    }
    // Steps back onto the value's opening quote, where decode_json_string has to start; that call
    // then leaves p after the closing quote, so the next search begins behind this value.
    p += pat.size() - 1;
    std::string v = decode_json_string(json, p);
    from = p;
    return v;
}

// What the lines of text and CSV show of one check.
struct check_digest {
    std::string claim; // "PDF/A-1B", "no PDF/A claim"
    bool conforms = false;
    size_t errors = 0;
    size_t warnings = 0;
    std::vector<std::string> messages; // the errors' messages, then the warnings'
};

// Reduces the JSON of one check to what the text and CSV forms need. The strings are copied out,
// so the digest does not depend on json afterwards.
check_digest
digest(std::string_view json)
{
    check_digest d;
    // Matches only when conforms is the last member of the outer object and nothing follows the
    // brace, not even a line break. Any other ending counts as not conforming.
    d.conforms = json.ends_with("\"conforms\":true}");
    size_t part = json.find("\"claims\":{\"part\":");
    if (part == std::string_view::npos) {
        d.claim = "no PDF/A claim";
    } else {
        // 17 is the length of the pattern just found, so p stands on the part number. From
        // {"part":1,"conformance":"B"} the loop takes "1" and member_text adds "B", which gives
        // "PDF/A-1B".
        size_t p = part + 17;
        d.claim = "PDF/A-";
        while (p < json.size() && json[p] >= '0' && json[p] <= '9') {
            d.claim += json[p++];
        }
        bool found = false;
        // found is not looked at: without a conformance string the empty result leaves the claim
        // as the part alone, such as "PDF/A-4".
        d.claim += member_text(json, "conformance", p, found);
    }
    std::vector<std::string> warnings;
    size_t p = json.find("\"findings\":[");
    for (bool found = true; p != std::string_view::npos;) {
        // p moves forward through both reads, so severity has to come before message in each
        // finding; the other order would pair a severity with the next finding's message.
        std::string severity = member_text(json, "severity", p, found);
        if (!found) {
            break;
        }
        std::string message = member_text(json, "message", p, found);
        if (severity == "error") {
            d.errors++;
            // Errors go straight into d.messages while warnings wait in their own list, so that
            // errors lead whatever order the findings have.
            d.messages.push_back(message);
        } else {
            d.warnings++;
            warnings.push_back(message);
        }
    }
    d.messages.insert(d.messages.end(), warnings.begin(), warnings.end());
    return d;
}

// "N error(s)" and the like, empty for none.
std::string
count_of(size_t n, const char* what)
{
    if (n == 0) {
        return "";
    }
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// "a.pdf: PDF/A-1B, 2 errors: Title differs from dc:title; xmp:CreateDate missing".
std::string
summary_line(const std::string& file, const check_digest& d)
{
    std::string line = file + ": " + d.claim;
    // The counts decide here, not d.conforms, so a file with warnings alone gets its counts and
    // messages instead of "conforms".
    if (d.errors == 0 && d.warnings == 0) {
        return line + ", conforms";
    }
    // An empty count is left out along with its comma: 2 errors and no warning give ", 2 errors",
    // 1 error and 3 warnings give ", 1 error, 3 warnings".
    for (const std::string& c : {count_of(d.errors, "error"), count_of(d.warnings, "warning")}) {
        if (!c.empty()) {
            line += ", " + c;
        }
    }
    const char* sep = ": ";
    for (const std::string& m : d.messages) {
        line += sep + m;
        sep = "; ";
    }
    return line;
}

// Builds one row under the seven columns print_checks names in its header. A null d means the file
// could not be checked, and error then says why.
std::string
csv_line(const std::string& file, const check_digest* d, const std::string& error)
{
    std::string row;
    append_csv_cell(row, file);
    row += ',';
    if (d) {
        append_csv_cell(row, d->claim);
        row += d->conforms ? ",true," : ",false,";
        row += std::to_string(d->errors) + "," + std::to_string(d->warnings) + ",";
        std::string all;
        for (const std::string& m : d->messages) {
            all += (all.empty() ? "" : "; ") + m;
        }
        append_csv_cell(row, all);
    } else {
        // Four commas keep the five columns from claims to findings empty, so that error still
        // lands in the seventh.
        row += ",,,,";
    }
    row += ',';
    append_csv_cell(row, error);
    return row + "\r\n";
}

// The JSON line of one file among several: "file" first, then the check.
std::string
file_line(const std::string& file, const std::string& json)
{
    std::string out = "{\"file\":";
    append_json_string(out, file);
    // Drops the opening brace of json, since out has already opened the object: {"a":1} becomes
    // {"file":"x.pdf","a":1}. json must therefore be an object with at least one member.
    return out + "," + json.substr(1);
}

// The options of check beyond those of the reports.
struct check_args {
    report_options opts;
    bool summary = false;
    bool fix = false;
    const char* out = nullptr; // with fix
    bool from_xmp = false;
    std::vector<std::string> operands;
};

// Reads argv into a; -1 when parsed, 0 after the help, or the usage
// error's status.
int
parse_check_args(int argc, char** argv, const command& cmd, check_args& a)
{
    // Options that only check knows are taken out here; everything else is collected in order for
    // parse_report_args.
    std::vector<char*> rest;
    bool after_dashes = false;
    bool from_given = false;
    for (int i = 0; i < argc; i++) {
        std::string_view arg = argv[i];
        bool valued = arg == "-o" || arg == "--output" || arg == "--from";
        if (!after_dashes && valued && i + 1 >= argc) {
            return usage_error(cmd, "option " + std::string(arg) + " needs a value");
        }
        if (!after_dashes && arg == "--summary") {
            a.summary = true;
        } else if (!after_dashes && arg == "--fix") {
            a.fix = true;
        } else if (!after_dashes && (arg == "-o" || arg == "--output")) {
            a.out = argv[++i];
        } else if (!after_dashes && arg == "--from") {
            std::string_view from = argv[++i];
            if (from != "info" && from != "xmp") {
                return usage_error(cmd, "--from takes info or xmp");
            }
            a.from_xmp = from == "xmp";
            from_given = true;
        } else {
            // The "--" itself is passed on too, so that parse_report_args also sees where the
            // options end. From here on even "-o" is an ordinary argument.
            after_dashes = after_dashes || std::strcmp(argv[i], "--") == 0;
            rest.push_back(argv[i]);
        }
    }
    if (int st = parse_report_args(static_cast<int>(rest.size()), rest.data(), cmd, a.opts,
                                   a.operands, true);
        st >= 0) {
        return st;
    }
    int forms = a.summary + a.opts.csv + a.opts.pretty;
    if (forms > 1) {
        return usage_error(cmd, "--summary, --csv and --pretty exclude each other");
    }
    if (a.operands.empty()) {
        return usage_error(cmd, "no FILE given");
    }
    // The first test refuses --fix without OUT as well as OUT without --fix. from_given is kept
    // apart from from_xmp because an explicit "--from info" leaves from_xmp false.
    if (a.fix != (a.out != nullptr) || (from_given && !a.fix)) {
        return usage_error(cmd, "--fix and -o OUT go together, --from only with them");
    }
    if (a.fix && a.operands.size() != 1) {
        return usage_error(cmd, "--fix takes one FILE");
    }
    return -1;
}

// Declared ahead because run_fix calls it before its definition further down.
int print_checks(const check_args& a, const std::vector<std::string>& files, bool several);

// Writes the one FILE repaired to OUT and prints the check of OUT; the exit
// status.
int
run_fix(const check_args& a)
{
    const char* file = a.operands[0].c_str();
    // The callback answers 1 for success and 0 for failure. When sync_json yields nothing, the &&
    // stops before folvex_check_fix is called.
    int status = write_to(file, a.out, false, [&](const char* in, const char* to) {
        std::string json = sync_json(in, a.from_xmp);
        return !json.empty() && folvex_check_fix(in, to, json.c_str()) ? 1 : 0;
    });
    // With "-" the repaired file itself went to stdout, so a report printed there would be mixed
    // into it.
    if (status != 0 || std::strcmp(a.out, "-") == 0) {
        return status;
    }
    return print_checks(a, {a.out}, false);
}

} // namespace

int
run_check(const command& cmd, int argc, char** argv)
{
    check_args a;
    if (int st = parse_check_args(argc, argv, cmd, a); st >= 0) {
        return st;
    }
    if (a.fix) {
        return run_fix(a);
    }
    bool any_dir = false;
    std::vector<std::string> files = expand_file_operands(a.operands, a.opts.recurse, any_dir);
    // When any_dir is set, even a single file is reported in the form for several, with its name
    // in the JSON and the totals on stderr.
    return print_checks(a, files, any_dir || files.size() > 1);
}

namespace {

// Checks each of files and prints the results in a's form; the exit status.
int
print_checks(const check_args& a, const std::vector<std::string>& files, bool several)
{
    if (a.opts.csv) {
        std::fputs("file,claims,conforms,errors,warnings,findings,error\r\n", stdout);
    }
    size_t failing = 0;
    size_t fails = run_tasks(
        folvex_check, files, a.opts.jobs, [&](size_t i, bool ok, const std::string& text) {
            const std::string& file = files[i];
            std::string err = ok ? "" : error_about(text, input_path(file));
            check_digest d = ok ? digest(text) : check_digest{};
            // A file that could not be checked has a default digest, whose conforms is false;
            // testing ok keeps it out of failing, since it is already counted in fails.
            failing += ok && !d.conforms ? 1 : 0;
            if (a.opts.csv) {
                std::string row = csv_line(file, ok ? &d : nullptr, err);
                std::fwrite(row.data(), 1, row.size(), stdout);
            } else if (ok && a.summary) {
                std::printf("%s\n", summary_line(file, d).c_str());
            } else if (ok) {
                print_json(several ? file_line(file, text).c_str() : text.c_str(), a.opts.pretty);
            }
            if (!ok) {
                // Pushes out the results printed so far before the message goes to stderr, so the
                // two keep their order on a shared terminal. In CSV form the failed file has a row
                // as well as this message.
                std::fflush(stdout);
                report_failure(file, text, input_path(file));
            }
        });
    // Lost output outweighs the results: the status is 1 even if every file conforms.
    if (flush_output() != 0) {
        return 1;
    }
    if (several) {
        std::fprintf(stderr, "folvex: %zu conform, %zu do not, %zu failed\n",
                     files.size() - failing - fails, failing, fails);
    }
    return failing + fails > 0 ? 1 : 0;
}

} // namespace

namespace {

// What the check of path shows it conforms to: its PDF/A claim ("PDF/A-1B"),
// or the general rules for a file that claims none; "" when it does not
// conform or cannot be checked.
std::string
conforms_to(const char* path, check_digest& d)
{
    const char* json = folvex_check(path);
    d = json ? digest(json) : check_digest{};
    if (!json) {
        return "";
    }
    // The name is returned whether or not the check passed, so callers have to test d.conforms as
    // well.
    return d.claim.starts_with("PDF/A-") ? d.claim : "the general metadata rules";
}

} // namespace

std::string
conformance_of(const char* path)
{
    check_digest d;
    std::string to = conforms_to(path, d);
    return d.conforms ? to : "";
}

// Warns when a rewritten file has lost the conformance it had. before is what conformance_of gave
// for the file earlier; when it is empty there was nothing to lose and the output is not checked.
void
note_conformance(const std::string& shown_in, const std::string& shown_out,
                 const std::string& before, const char* out_path)
{
    if (before.empty()) {
        return;
    }
    check_digest d;
    std::string after = conforms_to(out_path, d);
    // Both tests are needed: a file may still claim the same part yet break its rules, or pass
    // under a different claim.
    if (after == before && d.conforms) {
        return;
    }
    std::string why = "its XMP metadata no longer claims the part";
    if (after == before) {
        // Cuts the empty file name's ": ", the claim and the ", " off the summary line. For ":
        // PDF/A-1B, 2 errors: ..." that is 2 + 8 + 2 = 12 characters, leaving "2 errors: ...". A
        // change to the layout in summary_line has to be matched here.
        why = summary_line("", d).substr(2 + d.claim.size() + 2);
    }
    clear_progress();
    std::fprintf(stderr, "folvex: %s: warning: %s no longer conforms to %s: %s\n", shown_in.c_str(),
                 shown_out.c_str(), before.c_str(), why.c_str());
}
