// The stretch factor of the process tests' real-time waits.
#include "lvtest/TimeScale.h"

#include <cstdlib>
#include <limits>

namespace lv::test {

// Read from the environment once, at the first call; later changes to the variable have no effect
// in this process.
double timeScale()
{
    static const double scale = [] {
        const char* text = std::getenv("LV_TEST_TIME_SCALE");
        if (text == nullptr || *text == '\0') {
            return 1.0;
        }
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // The whole text must be a number from 1 to 100: "2.5" gives 2.5, while "2x", "0.5" and
        // "101" give 1.
        return (*end == '\0' && value >= 1.0 && value <= 100.0) ? value : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        static_cast<double>(limit.count()) * timeScale()));
}

int scaledMs(int limitMs)
{
    const double ms = static_cast<double>(limitMs) * timeScale();
    // Capped because converting a double beyond int's range is undefined: 2000000000 at scale 2
    // gives the largest int.
    return ms >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                 : static_cast<int>(ms);
}

}  // namespace lv::test
