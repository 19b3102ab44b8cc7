#include "lvplat/Vectors.h"

#include <atomic>

namespace lv::plat {

namespace {

std::atomic<bool> g_narrowForTesting{false};

struct Features
{
    bool sse2 = false;
    bool avx2 = false;
    bool avx512bw = false;
    bool avx512vbmi = false;
};

Features probeProcessor()
{
    Features f;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2") != 0;
    f.avx2 = __builtin_cpu_supports("avx2") != 0;
    f.avx512bw = __builtin_cpu_supports("avx512bw") != 0;
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi") != 0;
#endif
    return f;
}

}  // namespace

bool processorHas(CpuFeature feature)
{
    static const Features features = probeProcessor();
    switch (feature) {
        case CpuFeature::Sse2:
            return features.sse2;
        case CpuFeature::Avx2:
            return features.avx2;
        case CpuFeature::Avx512Bw:
            return features.avx512bw;
        case CpuFeature::Avx512Vbmi:
            return features.avx512vbmi;
    }
    return false;
}

bool useWidestVectors()
{
    return processorHas(CpuFeature::Avx512Bw) &&
           !g_narrowForTesting.load(std::memory_order_relaxed);
}

void setNarrowVectorsForTesting(bool narrow) { g_narrowForTesting.store(narrow); }

}  // namespace lv::plat
