// folvex: command-line tool over the public library interface.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string
tool_usage()
{
    std::string u = "usage: folvex COMMAND [ARGS...]\n"
                    "\n"
                    "Reads and rewrites the metadata of PDF files.\n"
                    "\n"
                    "commands:\n";
    for (command_list group : {report_commands(), write_commands()}) {
        for (size_t i = 0; i < group.count; i++) {
            char line[256];
            std::snprintf(line, sizeof line, "  %-12s %s\n", group.items[i].name,
                          group.items[i].summary);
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

const command*
find_command(const char* name)
{
    for (command_list group : {report_commands(), write_commands()}) {
        for (size_t i = 0; i < group.count; i++) {
            if (std::strcmp(group.items[i].name, name) == 0) {
                return &group.items[i];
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
    return cmd->run(argc - 2, argv + 2);
}
