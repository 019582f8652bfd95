// AVX2 kernels for a dense two-qubit matrix.  The matrix is normalised:
// 4x4 row-major over the local index 2*bit(hi) + bit(lo), hi > lo.
#pragma once

#include <cstdint>

#include "sv/passes.hpp"

namespace zl::sv::avx2 {

// Groups g0 .. g0+count-1 (group g: g with zero bits inserted at lo and hi),
// lo at or above the register width (2^lo >= amplitudes per register);
// g0 and count multiples of min(2^lo, count).
void dense2_runs(cd* s, uint64_t g0, uint64_t count, unsigned lo, unsigned hi, const cd* m);
void dense2_runs(cf* s, uint64_t g0, uint64_t count, unsigned lo, unsigned hi, const cf* m);

// lo inside a register (cd: lo == 0; cf: lo <= 1 with hi >= 2): the
// amplitudes i0 .. i0+count-1 of the half with hi bit 0 (zero inserted at
// hi), each with its partner 2^hi above; count a multiple of the
// amplitudes per register, i0 and count multiples of min(2^hi, count).
void dense2_low(cd* s, uint64_t i0, uint64_t count, unsigned lo, unsigned hi, const cd* m);
void dense2_low(cf* s, uint64_t i0, uint64_t count, unsigned lo, unsigned hi, const cf* m);

}  // namespace zl::sv::avx2
