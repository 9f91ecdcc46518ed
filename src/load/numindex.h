// Table positions by object number. Dense (one slot per number) when the
// numbers are packed, sorted pairs when they are sparse, so that a file
// naming object 8388607 does not cost 32 MiB.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

struct num_index {
    std::vector<int32_t> dense;
    std::vector<std::pair<int64_t, int32_t>> sparse; // sorted by number, unique
    bool is_dense = true;
    bool ok = false;

    // Builds from (number, position) pairs; a later pair for a number wins.
    // Numbers must lie in 0..max_num. False when memory ran out.
    [[nodiscard]] bool
    build(std::vector<std::pair<int64_t, int32_t>> pairs, int64_t max_num) noexcept
    {
        try {
            dense.clear();
            sparse.clear();
            is_dense = max_num <= 4 * static_cast<int64_t>(pairs.size()) + 4096;
            if (is_dense) {
                dense.assign(static_cast<size_t>(max_num) + 1, -1);
                for (const auto& [num, pos] : pairs) {
                    dense[static_cast<size_t>(num)] = pos;
                }
            } else {
                std::stable_sort(pairs.begin(), pairs.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (const auto& pr : pairs) {
                    if (!sparse.empty() && sparse.back().first == pr.first) {
                        sparse.back().second = pr.second;
                    } else {
                        sparse.push_back(pr);
                    }
                }
            }
            ok = true;
        } catch (...) {
            dense.clear();
            sparse.clear();
            ok = false;
        }
        return ok;
    }

    // The position recorded for num, or -1.
    [[nodiscard]] int32_t
    get(int64_t num) const
    {
        if (is_dense) {
            return num >= 0 && num < static_cast<int64_t>(dense.size())
                       ? dense[static_cast<size_t>(num)]
                       : -1;
        }
        auto it = std::lower_bound(sparse.begin(), sparse.end(), num,
                                   [](const auto& e, int64_t v) { return e.first < v; });
        return it != sparse.end() && it->first == num ? it->second : -1;
    }
};
