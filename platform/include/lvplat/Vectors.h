// Whether the page routines may use the processor's widest vectors (512-bit, AVX-512BW).
//
// The platform and core libraries' routines that have a 512-bit form ask here before each
// page; tests switch the forms to compare them, which give the same bytes. Any thread.
#pragma once

namespace lv::plat {

/// True when the processor has 512-bit vectors with byte and word lanes and no test has asked
/// for the narrow forms.
bool useWidestVectors();

/// Tests: true keeps the page routines to their 128-bit (or plain) forms, false lets them use
/// the processor's widest.
void setNarrowVectorsForTesting(bool narrow);

}  // namespace lv::plat
