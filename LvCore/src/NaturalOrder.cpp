/*
 * Orders strings by walking them together and comparing digit runs as numbers and other characters
 * as unsigned bytes, so "p9" comes before "p10".
 */
#include "lvcore/NaturalOrder.h"

#include <algorithm>
#include <string_view>

namespace lv::core {

int compareNumerically(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && isDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && isDigit(b[ej])) {
                ++ej;
            }
            std::string_view da(a.data() + i, ei - i);
            std::string_view db(b.data() + j, ej - j);
            // An all-zero run gives npos, which min cuts to the view's size, leaving it empty: "0"
            // equals "00".
            da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
            db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
            // Without leading zeros the longer run is the larger number, so no conversion is
            // needed that could overflow.
            if (da.size() != db.size()) {
                return da.size() < db.size() ? -1 : 1;
            }
            if (const int c = da.compare(db)) {
                return c < 0 ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // At least one string has run out here. Equal remainders tie, so "a01" and "a1" give 0 though
    // they differ.
    return (a.size() - i) == (b.size() - j) ? 0 : (a.size() - i) < (b.size() - j) ? -1 : 1;
}

}  // namespace lv::core
