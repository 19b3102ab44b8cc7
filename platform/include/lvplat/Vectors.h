// What the processor's vector units offer, and whether the page routines may use the widest
// (512-bit, AVX-512BW).
//
// Every routine with a vector form asks here which instruction sets it may use; the platform
// and core libraries' routines that have a 512-bit form ask useWidestVectors before each page;
// tests switch the forms to compare them, which give the same bytes. Any thread.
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

/// True when the processor has 512-bit vectors with byte and word lanes and no test has asked
/// for the narrow forms.
bool useWidestVectors();

/// Tests: true keeps the page routines to their 128-bit (or plain) forms, false lets them use
/// the processor's widest.
void setNarrowVectorsForTesting(bool narrow);

}  // namespace lv::plat
