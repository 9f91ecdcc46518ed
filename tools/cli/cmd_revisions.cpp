// Revisions: the incremental writes and their safety rule for signed
// files, the revisions command and the revert command.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The command runs through run_file_report, so the options are those parsed there. --csv is not
// listed because that runner allows it for info only.
const char REVISIONS_HELP[] =
    "usage: folvex revisions [-r] [-j N] [--pretty] FILE|DIR...\n"
    "\n"
    "Prints the revisions of each FILE, oldest first, as its startxref and\n"
    "/Prev chain gives them: where each revision's cross-reference section\n"
    "starts, whether it is a table or a stream, and where the revision ends\n"
    "(just past its %%EOF; -1 when it does not end before the next one, as\n"
    "in a linearized file). A file that needed repair has no chain to list.\n"
    "\n"
    "options:\n"
    "  -r, --recursive   descend into the subdirectories of each DIR\n"
    "  -j N, --jobs N    read with N worker processes (1 to 256); the lines\n"
    "                    keep the input order\n"
    "  --pretty          indented JSON, every byte of its strings kept\n"
    "  -h, --help        show this help\n"
    "\n"
    "example:\n"
    "  folvex revisions contract.pdf\n";

const char REVERT_HELP[] =
    "usage: folvex revert FILE -o OUT\n"
    "\n"
    "Writes FILE as it was before its last incremental update: its bytes up\n"
    "to the %%EOF of the revision before. Refused when the last revision is\n"
    "not an appended update. A signed file reverted to its signed revision\n"
    "is the document as its signer signed it.\n"
    "\n"
    "options:\n"
    "  -o OUT, --output OUT  write the old revision to OUT; - writes it to stdout\n"
    "  -h, --help            show this help\n"
    "\n"
    "example:\n"
    "  folvex revert contract.pdf -o signed-version.pdf\n";

// Writes FILE's revision before its last update to OUT; returns the exit
// status.
int
run_revert(const command& cmd, int argc, char** argv)
{
    // Both point into argv, and null means not given yet, which is how a second FILE and a missing
    // OUT are noticed.
    const char* file = nullptr;
    const char* out = nullptr;
    for (int i = 0; i < argc; i++) {
        std::string_view arg = argv[i];
        // Arguments are handled from left to right, so help wins over mistakes after it but not
        // over one before it.
        if (is_help(argv[i])) {
            std::fputs(cmd.help, stdout);
            return flush_output();
        }
        if (arg == "-o" || arg == "--output") {
            if (i + 1 >= argc) {
                return usage_error(cmd, "option " + std::string(arg) + " needs a value");
            }
            // The value is taken whatever it looks like, so "-o -" passes "-" on. A repeated
            // option replaces the earlier value.
            out = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is one character long, so it is not refused as an option and counts as
            // FILE.
            return usage_error(cmd, "unknown option " + std::string(arg));
        } else if (file) {
            return usage_error(cmd, "too many arguments");
        } else {
            file = argv[i];
        }
    }
    if (!file) {
        return usage_error(cmd, "no FILE given");
    }
    if (!out) {
        return usage_error(cmd, "no output file given (-o OUT)");
    }
    // The lambda uses the paths write_to hands it and captures nothing, because they need not be
    // FILE and OUT as typed: "-" stands for stdout.
    return write_to(file, out, false,
                    [&](const char* in, const char* to) { return folvex_revert(in, to); });
}

// revert names no report, since run_revert calls the library itself.
constexpr command COMMANDS[] = {
    {"revisions", "list the revisions of each FILE", REVISIONS_HELP, run_file_report,
     folvex_revisions},
    {"revert", "write FILE as it was before its last incremental update", REVERT_HELP, run_revert},
};

} // namespace

std::span<const command>
revision_commands()
{
    return COMMANDS;
}

// Returns true when the write must not go ahead. file is the name shown in the message and path is
// what gets read.
bool
refuse_signed_rewrite(const char* file, const char* path, bool break_signatures)
{
    // With the override given, the file is not even inspected.
    if (break_signatures) {
        return false;
    }
    const char* json = folvex_inventory(path);
    // The "[{" at the end asks for at least one signature object, so an empty list does not count
    // as signed.
    if (!json || !std::strstr(json, "\"signatures\":[{")) {
        return false; // unsigned, or unreadable: the write says why
    }
    clear_progress();
    std::fprintf(stderr,
                 "folvex: %s: the file is signed, and rewriting it whole breaks its "
                 "signatures; --incremental keeps them, --break-signatures rewrites it anyway\n",
                 file);
    // The message has been printed by now, so the caller only has to stop.
    return true;
}
