// What the processor's vector units offer, and how wide the page routines' vectors may be
// (128-bit or plain, 256-bit with AVX2, 512-bit with AVX-512BW).
//
// Every routine with a vector form asks here which instruction sets it may use; the platform
// and core libraries' routines that have a 512-bit or 256-bit form ask useWidestVectors and
// useWideVectors before each page, in that order; tests cap the width to compare the forms,
// which give the same bytes. Any thread.
#pragma once

namespace lv::plat {

/// The instruction sets the routines choose their forms by.
enum class CpuFeature
{
    Sse2,
    Avx2,
    Avx512Bw,    // 512-bit vectors with byte and word lanes
    Avx512Vbmi,  // byte permutes across 512-bit vectors
};

/// Whether the processor has the feature (probed once for the process); false off x86-64.
bool processorHas(CpuFeature feature);

/// The widths a test may cap the page routines' vectors at.
enum class VectorWidth
{
    Narrow,  // 128-bit (or plain) forms
    Wide,    // up to 256-bit (AVX2)
    Widest,  // up to the processor's widest (512-bit, AVX-512BW)
};

/// True when the processor has 512-bit vectors with byte and word lanes and no test has
/// capped the width below them.
bool useWidestVectors();

/// True when the processor has 256-bit vectors (AVX2) and no test has kept the routines to
/// their narrow forms; also true where useWidestVectors is.
bool useWideVectors();

/// Tests: the widest vectors the page routines may use (the processor may offer less).
void setVectorWidthForTesting(VectorWidth widest);

/// Tests: true keeps the page routines to their 128-bit (or plain) forms, false lets them use
/// the processor's widest.
void setNarrowVectorsForTesting(bool narrow);

}  // namespace lv::plat
