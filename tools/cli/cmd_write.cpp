// Writing subcommands.
#include "commands.h"
#include "folvex.h"

command_list
write_commands()
{
    return {nullptr, 0};
}
