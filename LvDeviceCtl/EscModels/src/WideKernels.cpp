// Choice between the plain and the wide-vector build of the engine's pixel loops.
#include "WideKernels.h"

#include "lvplat/Vectors.h"

#include <atomic>

namespace lv::esc {

namespace {

bool processorHasWide()
{
#if LV_ESC_HAVE_WIDE
    return lv::plat::processorHas(lv::plat::CpuFeature::Avx2);
#else
    return false;
#endif
}

std::atomic<bool> g_plainForTesting{false};

}  // namespace

bool useWideKernels()
{
    static const bool wide = processorHasWide();
    return wide && !g_plainForTesting.load(std::memory_order_relaxed);
}

void setPlainKernelsForTesting(bool plain) { g_plainForTesting.store(plain); }

}  // namespace lv::esc
