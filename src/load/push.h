// Quiet growth of the document's tables.
#pragma once

#include "frame/frame.h"

#include <new>
#include <utility>
#include <vector>

// Appends e; false (the vector unchanged) when it cannot grow.
template <class T, class A>
[[nodiscard]] bool
push_quiet(std::vector<T, A>& v, T e)
{
    if (v.size() == v.capacity() && !alloc_permitted()) {
        return false;
    }
    try {
        v.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Resizes v to n copies of fill; false (v empty) when the memory is not there.
template <class T>
[[nodiscard]] bool
fill_quiet(std::vector<T>& v, size_t n, const T& fill)
{
    v.clear();
    if (!alloc_permitted()) {
        return false;
    }
    try {
        v.assign(n, fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
