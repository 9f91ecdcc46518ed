// Views of a file's reports that do not depend on its own bytes, to compare
// an encrypted file with its decrypted copy, and what qpdf says of a file.
#pragma once

#include <string>
#include <vector>

namespace report_views {

// The text of a report, or "error: " and the error text for NULL.
std::string text_or_error(const char* json);

// json without the members named in keys (each with a number value).
std::string without_numbers(std::string json, const std::vector<std::string>& keys);

// The objects of a flat JSON array, sorted: the same fonts in another
// object order compare equal.
std::vector<std::string> sorted_items(const std::string& json);

// Every read-only report of path in a form that does not depend on the
// file's own bytes: file_size leaves the Info report, the size analysis
// keeps only its page count (stream sizes grow by the AES IV and padding,
// and qpdf's copy drops the /Encrypt object and any unused ones), image
// sizes are those of the decrypted data, and the fonts are
// sorted (qpdf renumbers the objects they are listed in). plain is a file
// to compare against.
std::vector<std::string> reports_of(const std::string& path, const std::string& plain);

// Decrypts in to out with qpdf and its further options; true when qpdf
// wrote it.
bool qpdf_decrypt(const std::string& in, const std::string& out, const std::string& options = "");

// The output of a shell command, "" when it cannot be run.
std::string command_output(const std::string& cmd);

// What qpdf says of the encryption of path, its file key included.
std::string qpdf_encryption(const std::string& path);

// The count of lines qpdf --check gives for path that are warnings or errors.
int qpdf_faults(const std::string& path);

} // namespace report_views
