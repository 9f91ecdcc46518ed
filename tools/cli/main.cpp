// folvex: command-line tool over the public library interface.
#include "commands.h"
#include "folvex.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The tool's --help text, with a line for each command.
std::string
tool_usage()
{
    std::string u = "usage: folvex COMMAND [OPTIONS] [ARGS...]\n"
                    "       folvex help COMMAND\n"
                    "\n"
                    "Reads and rewrites the metadata of PDF files.\n"
                    "\n"
                    "commands:\n";
    for (std::span<const command> group :
         {report_commands(), write_commands(), revision_commands()}) {
        for (const command& c : group) {
            char line[256];
            std::snprintf(line, sizeof line, "  %-12s %s\n", c.name, c.summary);
            u += line;
        }
    }
    u += "\n"
         "Options may stand before or after the command; a long option takes its\n"
         "value as --opt=value or --opt value. 'folvex help COMMAND' (or 'folvex\n"
         "COMMAND --help') lists the options of a command.\n"
         "\n"
         "An encrypted file that opens with an empty password is read by every\n"
         "command, and the commands that write keep its encryption.\n"
         "\n"
         "A run over several files shows its progress on stderr when that is a\n"
         "terminal (files done and failed, rate, time left); FOLVEX_PROGRESS=0 in\n"
         "the environment turns it off.\n"
         "\n"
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
    for (std::span<const command> group :
         {report_commands(), write_commands(), revision_commands()}) {
        for (const command& c : group) {
            if (std::strcmp(c.name, name) == 0) {
                return &c;
            }
        }
    }
    return nullptr;
}

// The options of any command that take a value: "--opt=value" is split
// into two arguments for these, and before the command name the value
// that follows one is not taken for the name.
constexpr const char* VALUE_OPTIONS[] = {"-j",        "--jobs",     "-o",        "--output",
                                         "--out-dir", "--from",     "--title",   "--author",
                                         "--subject", "--keywords", "--creator", "--producer"};

// True when arg is an option that takes the next argument as its value.
bool
takes_value(std::string_view arg)
{
    for (const char* o : VALUE_OPTIONS) {
        if (arg == o) {
            return true;
        }
    }
    return false;
}

// Prints "folvex: MSG" and where the tool's help is; returns 2.
int
tool_usage_error(const std::string& msg)
{
    std::fprintf(stderr, "folvex: %s\ntry 'folvex --help'\n", msg.c_str());
    return 2;
}

// Appends the option or operand a to args, a long option with a value
// split at its first '=' into two.
void
add_arg(std::vector<std::string>& args, std::string_view a)
{
    size_t eq = a.find('=');
    if (a.starts_with("--") && eq != std::string_view::npos && takes_value(a.substr(0, eq))) {
        args.emplace_back(a.substr(0, eq));
        args.emplace_back(a.substr(eq + 1));
    } else {
        args.emplace_back(a);
    }
}

// The command name, then the options given before it and the arguments
// after it, split as add_arg does up to a "--"; empty when no command
// name is given.
std::vector<std::string>
arrange_args(int argc, char** argv)
{
    std::vector<std::string> args{""};
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0 && std::strcmp(argv[i], "--") != 0;
         i++) {
        add_arg(args, argv[i]);
        if (takes_value(argv[i]) && i + 1 < argc) {
            args.emplace_back(argv[++i]);
        }
    }
    if (i >= argc || std::strcmp(argv[i], "--") == 0) {
        return {};
    }
    args[0] = argv[i];
    bool only_operands = false;
    for (i++; i < argc; i++) {
        only_operands = only_operands || std::strcmp(argv[i], "--") == 0;
        if (only_operands) {
            args.emplace_back(argv[i]);
        } else {
            add_arg(args, argv[i]);
        }
    }
    return args;
}

// True when args, the options given before the command name included,
// hold --version before any "--".
bool
asks_version(int argc, char** argv)
{
    for (int i = 1; i < argc && argv[i][0] == '-' && std::strcmp(argv[i], "--") != 0; i++) {
        if (std::strcmp(argv[i], "--version") == 0) {
            return true;
        }
        i += takes_value(argv[i]) ? 1 : 0;
    }
    return false;
}

// Runs the command of args (arranged by arrange_args); "help CMD" runs CMD
// with --help. Returns its exit status, or 2 for an unknown command.
int
dispatch(std::vector<std::string>& args)
{
    if (args[0] == "help") {
        if (args.size() == 1) {
            std::fputs(tool_usage().c_str(), stdout);
            return flush_output();
        }
        args = {args[1], "--help"};
    }
    const command* cmd = find_command(args[0].c_str());
    if (!cmd) {
        return tool_usage_error("unknown command " + args[0]);
    }
    std::vector<char*> argv;
    for (size_t i = 1; i < args.size(); i++) {
        argv.push_back(args[i].data());
    }
    argv.push_back(nullptr);
    return cmd->run(*cmd, static_cast<int>(argv.size() - 1), argv.data());
}

} // namespace

bool
is_help(const char* arg)
{
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

int
usage_error(const command& cmd, const std::string& msg)
{
    std::fprintf(stderr, "folvex: %s: %s\ntry 'folvex %s --help'\n", cmd.name, msg.c_str(),
                 cmd.name);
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

// Runs the command named by the first argument that is not an option.
// Returns its exit status, 0 after --help or --version, or 2 for a missing
// or unknown command.
int
main(int argc, char** argv)
{
    try {
        if (asks_version(argc, argv)) {
            std::printf("folvex %s\n", FOLVEX_VERSION_TEXT);
            return flush_output();
        }
        std::vector<std::string> args = arrange_args(argc, argv);
        if (args.empty()) {
            for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
                if (is_help(argv[i])) {
                    std::fputs(tool_usage().c_str(), stdout);
                    return flush_output();
                }
            }
            return tool_usage_error("no command given");
        }
        return dispatch(args);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "folvex: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "folvex: %s\n", e.what());
        return 1;
    }
}
