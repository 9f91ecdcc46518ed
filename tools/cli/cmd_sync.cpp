// The sync command: the Info dictionary and the XMP packet of each FILE
// brought into step, the one copy or the other leading.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

const char SYNC_HELP[] =
    "usage: folvex sync FILE|DIR... (-o OUT | --in-place | --out-dir DIR)\n"
    "                   [--from info|xmp] [-r] [--incremental | --break-signatures]\n"
    "\n"
    "Brings the two copies of the metadata into step: the Info dictionary,\n"
    "which older readers show, and the catalog's XMP packet, which XMP-aware\n"
    "readers prefer. With --from info (the default) the title, author,\n"
    "subject, keywords, creator and producer of Info that are not empty go to\n"
    "the packet; with --from xmp those of the packet (dc:title, dc:creator,\n"
    "dc:description, pdf:Keywords, xmp:CreatorTool, pdf:Producer and\n"
    "xmp:CreateDate in full, in any form the packet writes them) go to Info,\n"
    "the packet keeping its own. Either way ModDate and\n"
    "xmp:ModifyDate become the current time. A file without a packet only\n"
    "gets the new ModDate. A DIR stands for its PDF files (names ending in\n"
    ".pdf in any case, hidden ones left out); FILE may be - for standard input\n"
    "with -o OUT. Each file that fails is named on stderr and makes the exit\n"
    "status 1; with several files a count of ok and failed ones ends the run.\n"
    "\n"
    "options:\n"
    "  --from info|xmp       the copy that leads (info by default)\n"
    "  -o OUT, --output OUT  write the one FILE to OUT; - writes it to stdout\n"
    "  --in-place            replace each FILE, only once its new file is\n"
    "                        whole; it keeps its owner and mode, its other\n"
    "                        hard links the old version\n" KEEP_LINKS_OPTION
    "  --out-dir DIR         write each FILE to DIR under its own name, and the\n"
    "                        PDF files of a directory operand under their path\n"
    "                        below it; two files bound for one name are refused\n"
    "  -r, --recursive       descend into subdirectories of a directory operand\n"
    "  --incremental         append the change to each file as an incremental\n"
    "                        update, which keeps its signatures valid\n"
    "  --break-signatures    rewrite a signed file whole even so\n"
    "  -h, --help            show this help\n"
    "\n"
    "example:\n"
    "  folvex sync scans/*.pdf --out-dir synced/\n";

std::string
pdf_date_now()
{
    char now[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(now, sizeof now, "D:%Y%m%d%H%M%SZ", &tm);
    return now;
}

namespace {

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

// The keys of the library's JSON that sync takes, and the Info key of each
// as the check names it.
constexpr const char* SYNC_KEYS[7] = {"title",   "author",   "subject",      "keywords",
                                      "creator", "producer", "creation_date"};
constexpr const char* SYNC_INFO_KEYS[7] = {"Title",   "Author",   "Subject",     "Keywords",
                                           "Creator", "Producer", "CreationDate"};

// The values the check of path compares for each of SYNC_KEYS that differs
// from its twin or has none: the Info text and the XMP value as the
// check reads them. False when the check cannot be read.
bool
check_pairs(const char* path, std::string info[7], std::string xmp[7], bool paired[7])
{
    const char* report = folvex_check(path);
    if (!report) {
        return false;
    }
    std::string_view j = report;
    for (size_t p = j.find("\"info_key\":\""); p != std::string_view::npos;
         p = j.find("\"info_key\":\"", p)) {
        p += 11;
        std::string key = decode_json_string(j, p);
        size_t q = j.find("\"info_value\":\"", p);
        size_t r = j.find("\"xmp_value\":\"", p);
        if (q == std::string_view::npos || r == std::string_view::npos) {
            break;
        }
        q += 13;
        r += 12;
        for (int i = 0; i < 7; i++) {
            if (key == SYNC_INFO_KEYS[i]) {
                info[i] = decode_json_string(j, q);
                xmp[i] = decode_json_string(j, r);
                paired[i] = true;
            }
        }
    }
    return true;
}

} // namespace

// The JSON for folvex_write_synced that brings path into step.
// From Info: its text fields that are not empty, and each field the check
// finds apart from its twin (the creation date included); the mod_date alone
// (now) when there are none. From the packet: "from":"xmp", which has the
// library take each field not given from the packet; each text field the
// check finds apart, as the check reads the packet's value, so that both
// copies end up equal; and each field the packet lacks while Info has it. ""
// when a report cannot be read, with the library's error set.
std::string
sync_json(const char* path, bool from_xmp)
{
    std::string info[7];
    std::string xmp[7];
    bool paired[7] = {};
    if (!check_pairs(path, info, xmp, paired)) {
        return "";
    }
    std::string values[7];
    const char* given[7] = {};
    if (from_xmp) {
        for (int i = 0; i < 7; i++) {
            if (paired[i] && xmp[i].empty()) {
                values[i] = info[i];
            } else if (paired[i] && i < 6) {
                values[i] = xmp[i]; // a sequence of several becomes the one item Info holds
            }
            given[i] = values[i].empty() ? nullptr : values[i].c_str();
        }
        std::string json = json_object(SYNC_KEYS, given, 7);
        return json == "{}" ? "{\"from\":\"xmp\"}" : "{\"from\":\"xmp\"," + json.substr(1);
    }
    const char* report = folvex_read(path);
    if (!report) {
        return "";
    }
    for (int i = 0; i < 7; i++) {
        values[i] = i < 6 ? json_string_field(report, SYNC_KEYS[i]) : "";
        if (paired[i]) {
            values[i] = info[i];
        }
        given[i] = values[i].empty() ? nullptr : values[i].c_str();
    }
    std::string json = json_object(SYNC_KEYS, given, 7);
    if (json == "{}") {
        std::string now = pdf_date_now();
        const char* key = "mod_date";
        const char* value = now.c_str();
        json = json_object(&key, &value, 1);
    }
    return json;
}

namespace {

// The options of sync: the files, where each goes, and which copy leads.
struct sync_args {
    std::vector<std::string> files;
    output_choice to;
    bool keep_links = false;
    bool from_xmp = false;
    bool incremental = false;      // --incremental: append an update
    bool break_signatures = false; // --break-signatures: rewrite a signed file whole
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
            a.files.emplace_back(arg);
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
            a.to.out = argv[++i];
        } else if (arg == "--out-dir") {
            a.to.out_dir = argv[++i];
        } else if (arg == "--from") {
            std::string_view from = argv[++i];
            if (from != "info" && from != "xmp") {
                return usage_error(cmd, "--from takes info or xmp");
            }
            a.from_xmp = from == "xmp";
        } else if (arg == "--in-place") {
            a.to.in_place = true;
        } else if (arg == "--keep-links") {
            a.keep_links = true;
        } else if (arg == "-r" || arg == "--recursive") {
            a.to.recurse = true;
        } else if (arg == "--incremental") {
            a.incremental = true;
        } else if (arg == "--break-signatures") {
            a.break_signatures = true;
        } else {
            return usage_error(cmd, "unknown option " + std::string(arg));
        }
    }
    if (a.files.empty()) {
        return usage_error(cmd, "no FILE given");
    }
    if ((a.to.out != nullptr) + (a.to.out_dir != nullptr) + a.to.in_place != 1) {
        return usage_error(cmd, "give one of -o OUT, --in-place and --out-dir DIR");
    }
    if (a.to.out && a.files.size() > 1) {
        return usage_error(cmd, "-o takes one FILE (--out-dir DIR for several)");
    }
    return -1;
}

// Creates the directories above path that are missing; one that cannot be
// made shows when the file is written there.
void
make_parent_dirs(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        (void)mkdir(path.substr(0, slash).c_str(), 0777);
    }
}

} // namespace

int
run_sync(const command& cmd, int argc, char** argv)
{
    sync_args a;
    if (int rc = parse_sync_args(argc, argv, cmd, a); rc >= 0) {
        return rc;
    }
    std::vector<write_job> jobs;
    bool any_dir = false;
    if (int rc = plan_outputs(a.to, a.files, cmd, jobs, any_dir); rc >= 0) {
        return rc;
    }
    if (a.to.out && any_dir) {
        return usage_error(cmd, "-o takes one FILE (--out-dir DIR for several)");
    }
    size_t failed = 0;
    size_t done = 0;
    start_progress(jobs.size());
    for (const write_job& j : jobs) {
        if (a.to.out_dir) {
            make_parent_dirs(j.out);
        }
        failed += write_to(j.in.c_str(), j.out.c_str(), a.keep_links,
                           [&](const char* in, const char* to) {
                               if (!a.incremental && refuse_signed_rewrite(j.shown_in.c_str(), in,
                                                                           a.break_signatures)) {
                                   return WRITE_REFUSED;
                               }
                               auto write = a.incremental ? folvex_update : folvex_write_synced;
                               std::string json = sync_json(in, a.from_xmp);
                               return !json.empty() && write(in, to, json.c_str()) ? 1 : 0;
                           }) != 0;
        update_progress(++done, failed);
    }
    if (any_dir || jobs.size() > 1) {
        std::fprintf(stderr, "folvex: %zu ok, %zu failed\n", jobs.size() - failed, failed);
    }
    return failed ? 1 : 0;
}
