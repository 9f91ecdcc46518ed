// Safe replacement of an output file: a hidden temporary file in the same
// directory, renamed over the target once it is complete.
#include "write/write.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed before the path is taken as it stands.
constexpr int MAX_LINKS = 40;

// The directory part of a path: "." without a slash, "/" for a file at the
// root.
std::string
dir_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at (the last one may name a file
// that does not exist yet); the path itself when it is no link. "" when the
// chain does not end within MAX_LINKS links (a loop) or a link cannot be
// read: such a path cannot be opened, and renaming over it would replace
// the link itself.
std::string
resolve_links(const char* out_path)
{
    std::string path = out_path;
    for (int i = 0; i <= MAX_LINKS; i++) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        if (i == MAX_LINKS) {
            break;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
            break;
        }
        target.resize(static_cast<size_t>(n));
        if (target[0] == '/') {
            path = std::move(target);
        } else {
            std::string joined = dir_of(path);
            joined += '/';
            joined += target;
            path = std::move(joined);
        }
    }
    return {};
}

// Writes all n bytes to fd; false on any error.
bool
write_all(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes all n bytes to fd and closes it; false with "short write to %s"
// or "close error on %s" (the latter replacing the former) set.
bool
write_and_close(int fd, const char* out_path, const void* data, size_t n)
{
    bool ok = write_all(fd, data, n);
    if (!ok) {
        set_error("short write to %s", out_path);
    }
    if (close(fd) != 0) {
        set_error("close error on %s", out_path);
        ok = false;
    }
    return ok;
}

// Writes into an existing file that is not a regular file (a device or a
// pipe), which cannot be replaced by a rename.
bool
write_in_place(const char* out_path, const std::string& target, const void* data, size_t n)
{
    int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        set_error("cannot write %s", out_path);
        return false;
    }
    return write_and_close(fd, out_path, data, n);
}

} // namespace

bool
write_output_file(const char* out_path, const void* data, size_t n)
{
    std::string target = resolve_links(out_path);
    struct stat st {};
    bool exists = !target.empty() && stat(target.c_str(), &st) == 0;
    if (target.empty() || (exists && S_ISDIR(st.st_mode))) {
        set_error("cannot write %s", out_path);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        return write_in_place(out_path, target, data, n);
    }
    // A leading dot and no ".pdf" ending: never listed as a PDF.
    std::string tmp = dir_of(target) + "/.folvex-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        set_error("cannot write %s", out_path);
        return false;
    }
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
        // Keep the old owner where that is allowed; it may well not be.
        (void)!fchown(fd, st.st_uid, st.st_gid);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    (void)fchmod(fd, mode);
    bool ok = write_and_close(fd, out_path, data, n);
    if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
        set_error("cannot write %s", out_path);
        ok = false;
    }
    if (!ok) {
        unlink(tmp.c_str());
    }
    return ok;
}
