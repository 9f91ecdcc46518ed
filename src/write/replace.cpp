// Safe replacement of an output file: a temporary file in the same
// directory, unnamed where the file system allows, put in the target's
// place once it is complete and on the disk.
#include "write/write.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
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

// Writes all n bytes to fd and, when sync is set, waits until they are on
// the disk; false with "short write to %s" set.
bool
write_data(int fd, const char* out_path, const void* data, size_t n, bool sync)
{
    if (!write_all(fd, data, n) || (sync && fsync(fd) != 0)) {
        set_error("short write to %s", out_path);
        return false;
    }
    return true;
}

// Closes fd; false with "close error on %s" set.
bool
close_output(int fd, const char* out_path)
{
    if (close(fd) != 0) {
        set_error("close error on %s", out_path);
        return false;
    }
    return true;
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
    bool ok = write_data(fd, out_path, data, n, false);
    return close_output(fd, out_path) && ok;
}

// Flushes the entries of a directory to the disk. A failure is not
// reported: the file it holds is whole and in place by then.
void
sync_dir(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

// The new file's permission bits: the replaced file's, else those the
// umask leaves of 0666.
mode_t
new_mode(bool exists, const struct stat& st)
{
    if (exists) {
        return st.st_mode & 07777;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the new file open on fd the replaced file's owner, where that is
// allowed (it may well not be), and the mode.
void
set_owner_mode(int fd, bool exists, const struct stat& st, mode_t mode)
{
    if (exists) {
        (void)!fchown(fd, st.st_uid, st.st_gid);
    }
    (void)fchmod(fd, mode);
}

// The path of a hidden temporary in dir: a leading dot and no ".pdf"
// ending, so it is never listed as a PDF. mkostemp's pattern.
std::string
temp_pattern(const std::string& dir)
{
    return dir + "/.folvex-XXXXXX";
}

// Gives the unnamed file open on fd the name path; false when it cannot
// (EEXIST left in errno when path exists). Through /proc, or with
// AT_EMPTY_PATH where /proc is missing and the caller may use it.
bool
link_unnamed(int fd, const std::string& path)
{
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// A fresh name for a temporary in dir, in the form of temp_pattern with
// the six X replaced by random letters and digits.
std::string
random_temp_name(const std::string& dir)
{
    static constexpr char DIGITS[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Only uniqueness matters: a taken name is tried again.
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        auto mix = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 20);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix >>= 8;
        }
    }
    std::string name = temp_pattern(dir);
    size_t x = name.size() - sizeof bytes;
    for (unsigned char b : bytes) {
        name[x++] = DIGITS[b % (sizeof DIGITS - 1)];
    }
    return name;
}

// Links the whole unnamed file open on fd in as target: directly when no
// file has that name, else under a fresh temporary name to be renamed over
// it. The name it got in named; false when no link could be made.
bool
link_into_place(int fd, const std::string& target, bool exists, std::string& named)
{
    named = target;
    if (exists) {
        errno = EEXIST;
    } else if (link_unnamed(fd, target)) {
        return true;
    }
    for (int attempt = 0; attempt < 100 && errno == EEXIST; attempt++) {
        named = random_temp_name(dir_of(target));
        if (link_unnamed(fd, named)) {
            return true;
        }
    }
    return false;
}

// Renames the complete file at tmp over target and makes both durable;
// false with "cannot write %s" set, tmp then removed.
bool
rename_into_place(const std::string& tmp, const std::string& target, const char* out_path)
{
    if (tmp != target && rename(tmp.c_str(), target.c_str()) != 0) {
        set_error("cannot write %s", out_path);
        unlink(tmp.c_str());
        return false;
    }
    sync_dir(dir_of(target));
    return true;
}

// The file as an unnamed temporary (O_TMPFILE), named only once its data
// is on the disk, so that a process killed half-way leaves nothing behind.
// 1 when written, 0 on failure with the error set, -1 when the directory
// takes no unnamed file or it cannot be linked in: nothing is left then.
int
write_unnamed(const char* out_path, const std::string& target, const struct stat& st, bool exists,
              const void* data, size_t n)
{
    mode_t mode = new_mode(exists, st);
    int fd = open(dir_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    set_owner_mode(fd, exists, st, mode);
    if (!write_data(fd, out_path, data, n, true)) {
        close(fd);
        return 0;
    }
    std::string named;
    if (!link_into_place(fd, target, exists, named)) {
        close(fd);
        return -1;
    }
    if (!close_output(fd, out_path)) {
        unlink(named.c_str());
        return 0;
    }
    return rename_into_place(named, target, out_path) ? 1 : 0;
}

// The file as a named hidden temporary beside target, renamed over it
// once complete and on the disk; removed on any failure.
bool
write_named(const char* out_path, const std::string& target, const struct stat& st, bool exists,
            const void* data, size_t n)
{
    std::string tmp = temp_pattern(dir_of(target));
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        set_error("cannot write %s", out_path);
        return false;
    }
    set_owner_mode(fd, exists, st, new_mode(exists, st));
    bool ok = write_data(fd, out_path, data, n, true);
    ok = close_output(fd, out_path) && ok;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    return rename_into_place(tmp, target, out_path);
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
    int done = write_unnamed(out_path, target, st, exists, data, n);
    if (done >= 0) {
        return done == 1;
    }
    return write_named(out_path, target, st, exists, data, n);
}
