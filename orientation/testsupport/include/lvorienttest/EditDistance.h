// How far a text read back from a rendered page is from the text put on it, with or without
// its word breaks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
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

/// Spaces, tabs, line and page ends and the ideographic space: what separates words.
inline bool isWhiteSpace(char32_t c)
{
    return c == U' ' || c == U'\n' || c == U'\f' || c == U'\r' || c == U'\t' || c == U'\u3000';
}

/// The text with its white space left out: what is compared when only the characters count.
inline std::u32string withoutSpaces(const std::u32string& text)
{
    std::u32string out;
    for (const char32_t c : text) {
        if (!isWhiteSpace(c)) {
            out += c;
        }
    }
    return out;
}

/// The text with every run of white space made one space, none at either end: what is
/// compared when word breaks count (a lost one and one put inside a word are errors).
inline std::u32string oneSpace(const std::u32string& text)
{
    std::u32string out;
    bool gap = false;
    for (const char32_t c : text) {
        if (isWhiteSpace(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) {
            out += U' ';
            gap = false;
        }
        out += c;
    }
    return out;
}

}  // namespace lv::orienttest
