// An allocator that takes whole pages from the kernel and gives them back
// on deallocate, for large vectors held only for a while (the pieces of a
// parallel scan): their memory leaves the process as soon as they are
// freed, instead of staying in a thread's malloc arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>

// Gives the whole pages within the n bytes at p back to the kernel: the
// memory there reads as zero afterwards. p must come from page_alloc.
inline void
release_pages(const void* p, size_t n) noexcept
{
    constexpr size_t page = 4096;
    auto* bytes = static_cast<char*>(const_cast<void*>(p));
    size_t head = (page - reinterpret_cast<uintptr_t>(p) % page) % page;
    size_t whole = n > head ? (n - head) / page * page : 0;
    if (whole > 0) {
        (void)madvise(bytes + head, whole, MADV_DONTNEED);
    }
}

template <class T> struct page_alloc {
    using value_type = T;

    page_alloc() = default;
    template <class U> explicit page_alloc(const page_alloc<U>& /*other*/) noexcept
    {}

    // Room for n elements; throws std::bad_alloc when it cannot be had.
    T*
    allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(p);
    }

    void
    deallocate(T* p, size_t n) noexcept
    {
        munmap(p, n * sizeof(T));
    }

    template <class U>
    bool
    operator==(const page_alloc<U>& /*other*/) const noexcept
    {
        return true;
    }
};
