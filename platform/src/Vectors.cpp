#include "lvplat/Vectors.h"

#include <atomic>

namespace lv::plat {

namespace {

std::atomic<bool> g_narrowForTesting{false};

bool processorHasWidest()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") != 0;
#else
    return false;
#endif
}

}  // namespace

bool useWidestVectors()
{
    static const bool widest = processorHasWidest();
    return widest && !g_narrowForTesting.load(std::memory_order_relaxed);
}

void setNarrowVectorsForTesting(bool narrow) { g_narrowForTesting.store(narrow); }

}  // namespace lv::plat
