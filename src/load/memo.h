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
        hit = find_kw(s, f, kw);
        return hit;
    }
};
