// A rectangle by its corners, inclusive, as the labelling and the mono routines report them.
#pragma once

#include <ostream>

namespace lv::imgtest {

struct Box
{
    int x1, y1, x2, y2;
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << '(' << b.x1 << ',' << b.y1 << ',' << b.x2 << ',' << b.y2 << ')';
}

}  // namespace lv::imgtest
