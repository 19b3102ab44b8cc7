// The formula of the line finder's sine/cosine table, shared by the engine (which computes
// the table when the resource is missing) and the build step that writes the resource.
#pragma once

#include <cmath>

namespace lv::crop::detail {

/// Record k holds the sine and cosine of k tenths of a degree, with pi as 3.141592654.
inline void sinCosRecord(int k, double* s, double* c)
{
    const double x = k * 3.141592654 / 1800.0;
    *s = std::sin(x);
    *c = std::cos(x);
}

}  // namespace lv::crop::detail
