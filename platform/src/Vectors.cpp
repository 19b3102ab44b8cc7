/*
 * Tells callers which vector instructions they may use, from a processor probe made once and a
 * width that tests can set. The two width questions need both to agree, so a test can narrow the
 * choice but can't switch on instructions the processor lacks.
 */
#include "lvplat/Vectors.h"

#include <atomic>

namespace lv::plat {

namespace {

std::atomic<VectorWidth> g_widthForTesting{VectorWidth::Widest};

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
    // Fills in what __builtin_cpu_supports reads, in case a static constructor asks first. On
    // other compilers or processors the flags stay false.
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
    // Probed at the first call; the language makes this initialisation safe across threads.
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
           g_widthForTesting.load(std::memory_order_relaxed) == VectorWidth::Widest;
}

bool useWideVectors()
{
    return processorHas(CpuFeature::Avx2) &&
           g_widthForTesting.load(std::memory_order_relaxed) != VectorWidth::Narrow;
}

void setVectorWidthForTesting(VectorWidth widest) { g_widthForTesting.store(widest); }

void setNarrowVectorsForTesting(bool narrow)
{
    setVectorWidthForTesting(narrow ? VectorWidth::Narrow : VectorWidth::Widest);
}

}  // namespace lv::plat
