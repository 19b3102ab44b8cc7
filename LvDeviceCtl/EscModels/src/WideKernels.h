// Choice between the plain and the wide-vector (AVX2) build of the engine's pixel loops. Both
// builds compile the same loop bodies and give the same bytes; the wide one only runs more
// pixels per instruction.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define LV_ESC_WIDE_TARGET __attribute__((target("avx2")))
#define LV_ESC_HAVE_WIDE 1
#else
#define LV_ESC_WIDE_TARGET
#define LV_ESC_HAVE_WIDE 0
#endif

#define LV_ESC_INLINE inline __attribute__((always_inline))

namespace lv::esc {

/// The processor runs the wide build and no test asked for the plain one.
bool useWideKernels();
/// Tests: true runs the plain build of every pixel loop, false the processor's best.
void setPlainKernelsForTesting(bool plain);

}  // namespace lv::esc
