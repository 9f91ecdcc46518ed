// folvex: command-line tool over the public library interface.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {

// The tool's --help text, with a line for each command.
std::string
tool_usage()
{
    std::string u = "usage: folvex COMMAND [ARGS...]\n"
                    "\n"
                    "Reads and rewrites the metadata of PDF files.\n"
                    "\n"
                    "commands:\n";
    for (std::span<const command> group : {report_commands(), write_commands()}) {
        for (const command& c : group) {
            char line[256];
            std::snprintf(line, sizeof line, "  %-12s %s\n", c.name, c.summary);
            u += line;
        }
    }
    u += "\n"
         "options:\n"
         "  -h, --help   show this help, or a command's (folvex info --help)\n"
         "  --version    show the version\n"
         "\n"
         "exit status: 0 when every file succeeded, 1 when any failed,\n"
         "2 on a usage error.\n"
         "\n"
         "example:\n"
         "  folvex info report.pdf scan.pdf\n";
    return u;
}

// The command called name, or NULL when there is none.
const command*
find_command(const char* name)
{
    for (std::span<const command> group : {report_commands(), write_commands()}) {
        for (const command& c : group) {
            if (std::strcmp(c.name, name) == 0) {
                return &c;
            }
        }
    }
    return nullptr;
}

} // namespace

bool
is_help(const char* arg)
{
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

int
usage_error(const char* msg, const char* help)
{
    std::fprintf(stderr, "folvex: %s\n%s", msg, help);
    return 2;
}

int
flush_output()
{
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "folvex: cannot write the output\n");
        return 1;
    }
    return 0;
}

// Runs the command named by the first argument. Returns its exit status, 0
// after --help or --version, or 2 for a missing or unknown command.
int
main(int argc, char** argv)
{
    if (argc < 2) {
        return usage_error("no command given", tool_usage().c_str());
    }
    const char* name = argv[1];
    if (is_help(name)) {
        std::fputs(tool_usage().c_str(), stdout);
        return 0;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("folvex %s\n", FOLVEX_VERSION_TEXT);
        return 0;
    }
    const command* cmd = find_command(name);
    if (!cmd) {
        std::string msg = std::string("unknown command ") + name;
        return usage_error(msg.c_str(), tool_usage().c_str());
    }
    return cmd->run(*cmd, argc - 2, argv + 2);
}
