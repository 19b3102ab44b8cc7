// Comparing recorded transfers with the exchange a test expects.
#include "lvsim/Traffic.h"

#include "lvsim/Device.h"

#include <algorithm>
#include <cstdio>

namespace lv::sim {

// Reports where a recorded list of transfers first departs from the expected one, as text for a
// test, or an empty string when they agree. Transfers are compared in order, each by direction,
// then status, then bytes, and the first mismatch ends the search.
std::string firstDifference(const std::vector<Transfer>& actual,
                            const std::vector<Transfer>& expected)
{
    char where[200];
    const std::size_t n = std::max(actual.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Reached only when all earlier transfers match: with 3 recorded and 4 expected the result
        // is "transfer 3: missing".
        if (i >= actual.size() || i >= expected.size()) {
            std::snprintf(where, sizeof where, "transfer %zu: %s", i,
                          i >= actual.size() ? "missing" : "not expected");
            return where;
        }
        const Transfer& a = actual[i];
        const Transfer& e = expected[i];
        if (a.out != e.out) {
            std::snprintf(where, sizeof where, "transfer %zu: a %s, expected a %s", i,
                          a.out ? "write" : "read", e.out ? "write" : "read");
            return where;
        }
        if (a.status != e.status) {
            std::snprintf(where, sizeof where, "transfer %zu: status %d, expected %d", i,
                          static_cast<int>(a.status), static_cast<int>(e.status));
            return where;
        }
        const std::size_t m = std::max(a.bytes.size(), e.bytes.size());
        for (std::size_t k = 0; k < m; ++k) {
            // The length tests come first so neither list is read past its end; a read of 2 bytes
            // where 3 were expected differs at offset 2, "missing".
            if (k >= a.bytes.size() || k >= e.bytes.size() || a.bytes[k] != e.bytes[k]) {
                std::snprintf(where, sizeof where,
                              "transfer %zu (%s of %zu bytes, %zu expected): offset %zu is %s, "
                              "expected %s",
                              i, a.out ? "write" : "read", a.bytes.size(), e.bytes.size(), k,
                              k < a.bytes.size() ? std::to_string(a.bytes[k]).c_str() : "missing",
                              k < e.bytes.size() ? std::to_string(e.bytes[k]).c_str() : "nothing");
                return where;
            }
        }
    }
    return "";
}

}  // namespace lv::sim
