// Stripping the metadata of every PDF file of a directory.
#include "batch/batch.h"
#include "load/load.h"
#include "write/write.h"

#include <cerrno>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {} // namespace

int
batch_clear(const char* in_dir, const char* out_dir)
{
    if (!in_dir || !out_dir) {
        set_error("NULL path argument");
        return -1;
    }
    DIR* dir = opendir(in_dir);
    if (!dir) {
        set_error("cannot open directory %s", in_dir);
        return -1;
    }
    if (mkdir(out_dir, 0755) != 0 && errno != EEXIST) {
        set_error("cannot create directory %s", out_dir);
        closedir(dir);
        return -1;
    }
    // The whole listing first: the writes below may add and replace files
    // in the very directory being listed.
    std::vector<std::string> names;
    try {
        while (dirent* ent = readdir(dir)) {
            if (is_pdf_name(ent->d_name)) {
                names.emplace_back(ent->d_name);
            }
        }
    } catch (...) {
        closedir(dir);
        throw;
    }
    closedir(dir);
    int count = 0;
    for (const std::string& name : names) {
        std::string in = std::string(in_dir) + "/" + name;
        std::string out = std::string(out_dir) + "/" + name;
        doc d;
        if (doc_load_ex(in.c_str(), d, 0) == 0 &&
            doc_write(d, out.c_str(), {.info = info_mode::remove, .xmp = xmp_mode::remove})) {
            count++;
        }
        doc_free(d);
    }
    clear_error();
    return count;
}
