// Stripping the metadata of every PDF file of a directory.
#include "batch/batch.h"
#include "load/load.h"
#include "write/write.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// The error text of a file that was not written, naming the file: texts
// without the input or output path (such as "out of memory") get the input
// path after them.
std::string
failure_text(const std::string& in, const std::string& out)
{
    std::string text = error_text();
    if (text.find(in) == std::string::npos && text.find(out) == std::string::npos) {
        text += ": " + in;
    }
    return text;
}

} // namespace

int
batch_clear(const char* in_dir, const char* out_dir)
{
    if (!in_dir || !out_dir) {
        set_error("NULL path argument");
        return -1;
    }
    dir_ptr dir(opendir(in_dir));
    if (!dir) {
        set_error("cannot open directory %s", in_dir);
        return -1;
    }
    if (mkdir(out_dir, 0755) != 0 && errno != EEXIST) {
        set_error("cannot create directory %s", out_dir);
        return -1;
    }
    // The whole listing first: the writes below may add and replace files
    // in the very directory being listed.
    std::vector<std::string> names;
    while (const dirent* ent = readdir(dir.get())) {
        if (is_pdf_name(ent->d_name) &&
            is_regular_file((std::string(in_dir) + "/" + ent->d_name).c_str())) {
            names.emplace_back(ent->d_name);
        }
    }
    dir.reset();
    int count = 0;
    std::string failure; // the error text of the last file not written
    for (const std::string& name : names) {
        std::string in = std::string(in_dir) + "/" + name;
        std::string out = std::string(out_dir) + "/" + name;
        doc d;
        if (doc_load_ex(in.c_str(), d, ENCRYPTED_OPEN) == 0 &&
            doc_write(d, out.c_str(),
                      {.info = info_mode::remove, .xmp = xmp_mode::remove, .source = in.c_str()})) {
            count++;
        } else {
            failure = failure_text(in, out);
        }
    }
    if (failure.empty()) {
        clear_error();
    } else {
        set_error("%s", failure.c_str());
    }
    return count;
}
