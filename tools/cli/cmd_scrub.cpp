// The scrub command: files and directories written without any trace of
// metadata, to one output, in place or into an output directory.
#include "commands.h"
#include "folvex.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

const char SCRUB_HELP[] =
    "usage: folvex scrub FILE|DIR... (-o OUT | --in-place | --out-dir DIR) [-r] [-j N]\n"
    "\n"
    "Writes each FILE keeping only what the document needs: the objects its\n"
    "catalog reaches, without the Info dictionary, the document ID, XMP\n"
    "metadata streams and every /Metadata entry, /PieceInfo application data,\n"
    "page thumbnails, and the author (/T) and date (/M) of markup annotations\n"
    "(comments); form fields keep their names. Earlier revisions of a file\n"
    "saved incrementally are left out. Content, fonts, images, forms, links\n"
    "and attachments are copied byte for byte.\n"
    "\n"
    "  -o OUT         write the one FILE to OUT\n"
    "  --in-place     replace each FILE, only once its new file is whole\n"
    "  --out-dir DIR  write each FILE to DIR under its name, and the PDF files\n"
    "                 of a directory operand under their path below it\n"
    "  -r             descend into subdirectories of a directory operand\n"
    "  -j N           scrub N files at a time (1 to 256)\n"
    "\n"
    "A signed file loses the validity of its signatures: a warning says so.\n"
    "Encrypted files are refused. Each failure is named on stderr, the other\n"
    "files are still written, and the exit status is then 1.\n"
    "\n"
    "examples:\n"
    "  folvex scrub paper.pdf -o paper-clean.pdf\n"
    "  folvex scrub -r -j 4 --out-dir clean/ submissions/\n";

namespace {

// One file to scrub and where it goes.
struct scrub_job {
    std::string in;
    std::string out;
};

// The files of this run; worker processes inherit them.
std::vector<scrub_job> g_jobs;

struct scrub_args {
    const char* out = nullptr;
    const char* out_dir = nullptr;
    bool in_place = false;
    report_options opts;
    std::vector<std::string> operands;
};

// Takes -o, --in-place and --out-dir out of argv, then parses the rest as
// the reports do. Returns -1 to go on, or the exit status (0 after --help,
// 2 for a usage error).
int
parse_scrub_args(int argc, char** argv, scrub_args& a)
{
    std::vector<char*> rest;
    bool only_operands = false;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        bool option = !only_operands && arg[0] == '-' && arg[1] != 0;
        only_operands = only_operands || std::strcmp(arg, "--") == 0;
        const char** slot = nullptr;
        if (option && (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0)) {
            slot = &a.out;
        } else if (option && std::strcmp(arg, "--out-dir") == 0) {
            slot = &a.out_dir;
        } else if (option && std::strcmp(arg, "--in-place") == 0) {
            a.in_place = true;
            continue;
        }
        if (!slot) {
            rest.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            std::string msg = std::string("option ") + arg + " needs a value";
            return usage_error(msg.c_str(), SCRUB_HELP);
        }
        *slot = argv[++i];
    }
    int rc = parse_report_args(static_cast<int>(rest.size()), rest.data(), SCRUB_HELP, a.opts,
                               a.operands);
    if (rc >= 0) {
        return rc;
    }
    if (a.opts.pretty) {
        return usage_error("unknown option --pretty", SCRUB_HELP);
    }
    if (a.operands.empty()) {
        return usage_error("no FILE given", SCRUB_HELP);
    }
    int modes = (a.out ? 1 : 0) + (a.in_place ? 1 : 0) + (a.out_dir ? 1 : 0);
    if (modes == 0) {
        return usage_error("no output given (-o OUT, --in-place or --out-dir DIR)", SCRUB_HELP);
    }
    if (modes > 1) {
        return usage_error("-o, --in-place and --out-dir exclude each other", SCRUB_HELP);
    }
    return -1;
}

bool
is_directory(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The last part of path, trailing slashes left out.
std::string
base_name(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the file in, named relative below its operand, goes.
std::string
output_of(const scrub_args& a, const std::string& in, const std::string& relative)
{
    if (a.out) {
        return a.out;
    }
    if (a.in_place) {
        return in;
    }
    std::string dir = a.out_dir;
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + relative;
}

// Fills jobs from the operands, each directory replaced by its PDF files
// (sorted); sets any_dir when an operand is a directory. Returns -1 to go
// on, or 2 after a usage error: -o with several files or a directory, or
// two files bound for one output.
int
plan_jobs(const scrub_args& a, std::vector<scrub_job>& jobs, bool& any_dir)
{
    for (const std::string& op : a.operands) {
        if (!is_directory(op)) {
            jobs.push_back({op, output_of(a, op, base_name(op))});
            continue;
        }
        any_dir = true;
        std::vector<std::string> found;
        list_pdf_files(op, a.opts.recurse, found);
        std::sort(found.begin(), found.end());
        size_t skip = op.size() + (op.back() == '/' ? 0 : 1);
        for (const std::string& f : found) {
            jobs.push_back({f, output_of(a, f, f.substr(std::min(skip, f.size())))});
        }
    }
    if (a.out && (any_dir || jobs.size() != 1)) {
        return usage_error("-o takes one FILE; use --out-dir for several", SCRUB_HELP);
    }
    std::vector<std::string> outs;
    for (const scrub_job& j : jobs) {
        outs.push_back(j.out);
    }
    std::sort(outs.begin(), outs.end());
    auto twin = std::adjacent_find(outs.begin(), outs.end());
    if (twin != outs.end()) {
        std::string msg = "two files would be written to " + *twin;
        return usage_error(msg.c_str(), SCRUB_HELP);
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
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            return;
        }
    }
}

// True for bytes that continue a PDF name: neither white space nor a
// delimiter.
bool
is_regular(unsigned char c)
{
    return std::strchr(" \t\r\n\f()<>[]{}/%", c) == nullptr && c != 0;
}

// True when the bytes hold a signature: the name /Sig as the value of /FT
// (a signature field) or of /Type (a signature dictionary).
bool
names_signature(std::string_view s)
{
    for (size_t p = s.find("/Sig"); p != std::string_view::npos; p = s.find("/Sig", p + 1)) {
        if (p + 4 < s.size() && is_regular(static_cast<unsigned char>(s[p + 4]))) {
            continue;
        }
        size_t q = p;
        while (q > 0 && !is_regular(static_cast<unsigned char>(s[q - 1])) && s[q - 1] != '/') {
            q--;
        }
        std::string_view before = s.substr(0, q);
        if (before.ends_with("/FT") || before.ends_with("/Type")) {
            return true;
        }
    }
    return false;
}

// True when the file at path names a signature in its plain bytes (one
// inside a compressed object stream is not seen); false also when it
// cannot be read.
bool
has_signature(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        return false;
    }
    // Each block is searched with the last bytes of the one before, so that
    // a name split between blocks is found.
    constexpr size_t BLOCK = 1 << 20;
    constexpr size_t OVERLAP = 64;
    std::string block;
    std::vector<char> chunk(BLOCK);
    bool found = false;
    size_t n = 0;
    while (!found && (n = std::fread(chunk.data(), 1, BLOCK, f)) > 0) {
        block.append(chunk.data(), n);
        found = names_signature(block);
        block.erase(0, block.size() > OVERLAP ? block.size() - OVERLAP : 0);
    }
    std::fclose(f);
    return found;
}

// Scrubs the file of job number item (a decimal text). Returns "signed"
// for a file with a signature, else "", or NULL when the scrub failed.
// Starts the text of a task whose output still holds metadata.
constexpr const char* LEFT_MARK = "left:";

const char*
scrub_task(const char* item)
{
    const scrub_job& j = g_jobs[std::strtoul(item, nullptr, 10)];
    bool sig = has_signature(j.in.c_str());
    if (!folvex_scrub(j.in.c_str(), j.out.c_str())) {
        return nullptr;
    }
    // The output is read back: a trace its inventory still finds fails the
    // file, whatever the scrub said.
    const char* inventory = folvex_inventory(j.out.c_str());
    if (!inventory || !std::strstr(inventory, "\"clean\":true}")) {
        static std::string left;
        left = std::string(LEFT_MARK) + (inventory ? inventory : folvex_last_error());
        return left.c_str();
    }
    return sig ? "signed" : "";
}

} // namespace

int
run_scrub(const command& cmd, int argc, char** argv)
{
    (void)cmd;
    scrub_args a;
    if (int rc = parse_scrub_args(argc, argv, a); rc >= 0) {
        return rc;
    }
    bool any_dir = false;
    if (int rc = plan_jobs(a, g_jobs, any_dir); rc >= 0) {
        return rc;
    }
    std::vector<std::string> items;
    for (size_t i = 0; i < g_jobs.size(); i++) {
        if (a.out_dir) {
            make_parent_dirs(g_jobs[i].out);
        }
        items.push_back(std::to_string(i));
    }
    size_t left = 0;
    size_t failed =
        run_tasks(scrub_task, items, a.opts.jobs, [&](size_t i, bool ok, const std::string& text) {
            const char* in = g_jobs[i].in.c_str();
            if (!ok) {
                std::fprintf(stderr, "folvex: %s: %s\n", in, text.c_str());
            } else if (text.starts_with(LEFT_MARK)) {
                left++;
                std::fprintf(stderr, "folvex: %s: metadata remains in %s: %s\n", in,
                             g_jobs[i].out.c_str(), text.c_str() + std::strlen(LEFT_MARK));
            } else if (text == "signed") {
                std::fprintf(stderr,
                             "folvex: %s: warning: the file is signed; the "
                             "signatures of %s are no longer valid\n",
                             in, g_jobs[i].out.c_str());
            }
        });
    failed += left;
    if (any_dir || g_jobs.size() > 1) {
        std::fprintf(stderr, "folvex: %zu ok, %zu failed\n", g_jobs.size() - failed, failed);
    }
    return failed ? 1 : 0;
}
