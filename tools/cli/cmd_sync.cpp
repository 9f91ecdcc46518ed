// The sync command: the Info dictionary and the XMP packet of each FILE
// brought into step, the one copy or the other leading.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

const char SYNC_HELP[] =
    "usage: folvex sync FILE... (-o OUT | --in-place | --out-dir DIR)\n"
    "                   [--from info|xmp] [--incremental | --break-signatures]\n"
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
    "  --incremental         append the change to each file as an incremental\n"
    "                        update, which keeps its signatures valid\n"
    "  --break-signatures    rewrite a signed file whole even so\n"
    "  -h, --help            show this help\n"
    "\n"
    "example:\n"
    "  folvex sync scans/*.pdf --out-dir synced/\n";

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
    if ((a.out != nullptr) + (a.out_dir != nullptr) + a.in_place != 1) {
        return usage_error(cmd, "give one of -o OUT, --in-place and --out-dir DIR");
    }
    if (a.out && a.files.size() > 1) {
        return usage_error(cmd, "-o takes one FILE (--out-dir DIR for several)");
    }
    return -1;
}

} // namespace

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
        if (!a.incremental && refuse_signed_rewrite(file, a.break_signatures) >= 0) {
            status = 1;
            continue;
        }
        auto write = a.incremental ? folvex_update : folvex_write_synced;
        status |= write_to(file, out.c_str(), [&](const char* to) {
            std::string json = sync_json(file, a.from_xmp);
            return !json.empty() && write(file, to, json.c_str()) ? 1 : 0;
        });
    }
    return status;
}
