// Runs every export on one file and gives each outcome as one line of
// text, so that a test can compare the whole set at once.
#pragma once

#include <string>
#include <vector>

namespace hostile {

// One export's outcome on a file.
struct outcome {
    std::string call;
    std::string text;
};

// Every export on dir/input.pdf (the only file of dir): the reports give
// their JSON text or "NULL: <error>"; the writers "1" or "0: <error>",
// followed after a successful write by " => " and the Info report of the
// written file; the batch calls their count or flag the same way. Long
// texts are shortened to their length, FNV-1a digest and first 160 bytes;
// the directory's path is written as "$DIR".
std::vector<outcome> run_every_export(const std::string& dir);

// s with every occurrence of from replaced by to.
std::string replace_all(std::string s, const std::string& from, const std::string& to);

// A text as an outcome shows it: whole when it is at most 400 bytes, else
// its length, FNV-1a digest and first 160 bytes.
std::string shortened(std::string s);

// The outcomes as C++ initialisers, for writing the expected tables.
std::string format_outcomes(const std::vector<outcome>& got);

} // namespace hostile
