// The floor passes the benchmarks set folvex beside: touching every byte of
// a file once, read into memory, with memchr.
#pragma once

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// How many 'Z' bytes n bytes at p hold, counted with memchr.
inline size_t
count_z(const char* p, size_t n)
{
    size_t count = 0;
    const char* end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, 'Z', static_cast<size_t>(end - p))))) {
        count++;
        p++;
    }
    return count;
}

// Reads the file in one piece and counts with memchr; 0 when it cannot be
// opened or is empty.
inline size_t
read_pass(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 1) {
        close(fd);
        return 0;
    }
    auto n = static_cast<size_t>(st.st_size);
    std::unique_ptr<char[]> data(new char[n]);
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, data.get() + got, n - got);
        if (r <= 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    close(fd);
    return count_z(data.get(), got);
}
