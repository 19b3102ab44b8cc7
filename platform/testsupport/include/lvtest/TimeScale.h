// How much longer than on an idle machine the real-time waits of process tests may take.
#pragma once

#include <chrono>

namespace lv::test {

/// LV_TEST_TIME_SCALE from the environment: a number from 1 to 100 (CI sets it for machines
/// that run several sanitized test programs per core); 1 when unset or not such a number.
double timeScale();

/// A limit on a real-time wait, stretched by timeScale(). Waits still end as soon as what
/// they wait for shows; only a failing test waits out the whole limit.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

/// The same in milliseconds, for Qt's waits.
int scaledMs(int limitMs);

}  // namespace lv::test
