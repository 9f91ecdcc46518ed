#include "batch/batch.h"
#include "info/info.h"
#include "load/load.h"
#include "reports/reports.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

// Appends the object of one loaded file: its listed name, then the members
// of the Info report.
void
write_file_object(buf& out, std::string_view name, const doc& d, const meta& m)
{
    buf_str(out, "{\"file\":");
    json_str_append(out, name);
    buf_str(out, ",");
    write_info_members(out, d, m);
    buf_str(out, "}");
}

} // namespace

// folvex_batch_read: the Info fields of every PDF file of dir_path. False
// with "cannot open directory %s" when it cannot be listed.
bool
build_batch_report(const char* dir_path, buf& out)
{
    dir_ptr dir(opendir(dir_path));
    if (!dir) {
        set_error("cannot open directory %s", dir_path);
        return false;
    }
    buf_str(out, "[");
    list_comma comma;
    while (const dirent* ent = readdir(dir.get())) {
        std::string_view name = ent->d_name;
        if (!is_pdf_name(name)) {
            continue;
        }
        // The whole joined path, however long: a cut one could name
        // another file than the one reported.
        std::string path = std::string(dir_path) + "/" + std::string(name);
        if (!is_regular_file(path.c_str())) {
            continue;
        }
        doc d;
        if (doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) != 0) {
            continue; // left out; its loader message stays
        }
        meta m;
        meta_read_fields(d, m);
        comma.put(out);
        write_file_object(out, name, d, m);
    }
    buf_str(out, "]");
    return true;
}

// True for a listed name that is read as a PDF file: not hidden, longer than
// four bytes, ending in ".pdf" in any case.
bool
is_pdf_name(std::string_view name)
{
    if (name.size() <= 4 || name[0] == '.') {
        return false;
    }
    std::string_view tail = name.substr(name.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'd' &&
           lower(tail[3]) == 'f';
}

// True for a regular file, symbolic links followed; false for anything else
// and when stat fails.
bool
is_regular_file(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
