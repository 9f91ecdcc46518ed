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

    // Builds from the pairs at(0) .. at(n - 1), each (number, position) with
    // the number in 0..max_num, or a negative number for no pair; a later
    // pair for a number wins. Only a sparse index gathers the pairs, so a
    // dense one costs its slots alone. False when memory ran out.
    template <class F>
    [[nodiscard]] bool
    build_from(size_t n, int64_t max_num, F&& at) noexcept
    {
        try {
            dense.clear();
            sparse.clear();
            int64_t count = 0;
            for (size_t i = 0; i < n; i++) {
                count += at(i).first >= 0 ? 1 : 0;
            }
            is_dense = max_num <= 4 * count + 4096;
            if (is_dense) {
                dense.assign(static_cast<size_t>(max_num) + 1, -1);
                for (size_t i = 0; i < n; i++) {
                    std::pair<int64_t, int32_t> pr = at(i);
                    if (pr.first >= 0) {
                        dense[static_cast<size_t>(pr.first)] = pr.second;
                    }
                }
            } else {
                build_sparse(n, static_cast<size_t>(count), at);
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

private:
    // The sparse form of build_from: count pairs sorted by number, the last
    // of each number kept. Throws when memory runs out.
    template <class F>
    void
    build_sparse(size_t n, size_t count, F& at)
    {
        std::vector<std::pair<int64_t, int32_t>> pairs;
        pairs.reserve(count);
        for (size_t i = 0; i < n; i++) {
            std::pair<int64_t, int32_t> pr = at(i);
            if (pr.first >= 0) {
                pairs.push_back(pr);
            }
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        sparse.reserve(pairs.size());
        for (const auto& pr : pairs) {
            if (!sparse.empty() && sparse.back().first == pr.first) {
                sparse.back().second = pr.second;
            } else {
                sparse.push_back(pr);
            }
        }
    }
};
