// AVX2 kernels for a dense two-qubit matrix.  The matrix is normalised:
// 4x4 row-major over the local index 2*bit(hi) + bit(lo), hi > lo.
#pragma once

#include <cstdint>

#include "sv/passes.hpp"

namespace zl::sv::avx2 {

// p[2*h + l] is the run of t amplitudes whose hi bit is h and lo bit is l
// (lo at or above the register width: 2^lo >= amplitudes per register);
// t a multiple of the amplitudes per register.
void dense2_runs(cd* const p[4], uint64_t t, const cd* m);
void dense2_runs(cf* const p[4], uint64_t t, const cf* m);

// lo inside a register (cd: lo == 0; cf: lo <= 1 with hi >= 2): a and b
// are runs of t amplitudes with hi bit 0 and 1; t a multiple of the
// amplitudes per register.
void dense2_low(cd* a, cd* b, uint64_t t, const cd* m, unsigned lo);
void dense2_low(cf* a, cf* b, uint64_t t, const cf* m, unsigned lo);

}  // namespace zl::sv::avx2
