// Running the folvex tool from the tests of its command line.
#pragma once

#include "support/fixture.h"

#include <string>

namespace cli_support {

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// Runs the shell command line in dir; err is the stderr of its last
// command.
inline run_result
shell(const fixture::temp_dir& dir, const std::string& line)
{
    std::string err_path = dir.path() + "/.stderr";
    run_result r;
    r.status = fixture::run_command("cd " + dir.path() + " && " + line + " 2>" + err_path, &r.out);
    r.err = fixture::read_file(err_path);
    return r;
}

// Runs the tool with args (shell words) in dir.
inline run_result
cli(const fixture::temp_dir& dir, const std::string& args)
{
    return shell(dir, std::string(FOLVEX_CLI_PATH) + " " + args);
}

// A one-page document whose Info has the given Title.
inline std::string
titled(const std::string& title)
{
    return fixture::simple_pdf(1, "/Title(" + title + ")");
}

} // namespace cli_support
