// How far a text read back from a rendered page is from the text put on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lv::orienttest {

/// The Levenshtein distance of two texts (std::u16string, std::u32string...): the fewest
/// characters inserted, removed or replaced that make one the other.
template <typename Text>
std::size_t editDistance(const Text& a, const Text& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace lv::orienttest
