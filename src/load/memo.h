// Remembered answers for forward searches that many callers repeat from
// increasing starting points (the next "endobj", the next "startxref"), so
// that a file of a million headers and no keyword costs one pass, not a
// million.
#pragma once

#include "syntax/syntax.h"

// The first free-standing kw at or after a position. An answer found from f
// holds for every later start up to the hit, and a miss holds for every
// later start.
struct kw_memo {
    std::string_view kw;
    kw_bound bound = kw_bound::alnum;
    int64_t from = 0;
    int64_t hit = -2; // -2: nothing remembered yet

    [[nodiscard]] int64_t
    find(std::string_view s, int64_t f)
    {
        if (f < 0) {
            f = 0;
        }
        if (hit != -2 && f >= from && (hit == -1 || hit >= f)) {
            return hit;
        }
        from = f;
        hit = find_kw(s, f, kw, bound);
        return hit;
    }
};

// The first key /name at or after a position, below a bound. An answer holds
// for later starts with the same bound, as for kw_memo: objects whose
// regions end at one shared "endobj" ask the same question many times.
struct name_memo {
    std::string_view name;
    int64_t from = 0;
    int64_t to = -1;
    int64_t hit = -2;

    [[nodiscard]] int64_t
    find(std::string_view s, int64_t f, int64_t t)
    {
        if (f < 0) {
            f = 0;
        }
        if (hit != -2 && t == to && f >= from && (hit == -1 || hit >= f)) {
            return hit;
        }
        from = f;
        to = t;
        hit = find_name(s, f, t, name);
        return hit;
    }
};
