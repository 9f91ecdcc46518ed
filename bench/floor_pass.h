// The floor every whole-file job is measured against: reading the file into
// memory in one piece and running memchr over it once.
#pragma once

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Reads the file at path in one piece and returns how often one byte value
// occurs in it; 0 when it cannot be opened or is empty.
inline size_t
floor_pass(const char* path)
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
    size_t count = 0;
    for (const char* p = data.get(); (p = static_cast<const char*>(std::memchr(
                                          p, 'Z', got - static_cast<size_t>(p - data.get()))));
         p++) {
        count++;
    }
    return count;
}
