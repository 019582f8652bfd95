// Inner passes over a slice of amplitudes.  Every pass takes the global index
// of its first amplitude ("base") where bit tests need it, so buffers can be
// cut into chunks and processed independently.  Scalar and AVX2 forms give
// the same results up to rounding; the choice is made here per call.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace zl::sv {

using cd = std::complex<double>;

// Process-wide switches, read once.
bool pair_v2_enabled();       // ZL_PAIR_V2 == "1"
uint64_t pair_simd_min();     // ZL_PAIR_MIN, default 4096
uint64_t scale_simd_min();    // ZL_SCALE_MIN, default 4096

// 2x2 matrix row by row: (m00, m01, m10, m11).
struct Mat2 {
  cd m[4];
};

// (a[i], a[i+s]) <- M (a[i], a[i+s]) for every i with bit s clear; only
// whole blocks of 2s amplitudes are processed.
void pair_pass(cd* a, uint64_t len, uint64_t stride, const Mat2& m);
// The same without the length threshold (used inside fused kernels).
void pair_pass_any(cd* a, uint64_t len, uint64_t stride, const Mat2& m);
void pair_pass_scalar(cd* a, uint64_t len, uint64_t stride, const Mat2& m);

// Exchanges count amplitudes at i with those at j.
void swap_runs(cd* a, uint64_t i, uint64_t j, uint64_t count);

// a[j] *= table[(base + j) mod period] (period a power of two; the table
// holds period + 2 entries, the last two repeating the first two).
void pattern_scale_periodic(cd* a, uint64_t len, uint64_t base, const cd* table,
                            uint64_t period);

// a[j] *= c over a run.
void scale_run(cd* a, uint64_t len, cd c);

void diag1_pass(cd* a, uint64_t len, uint64_t base, unsigned q, cd d0, cd d1);
void diag2_pass(cd* a, uint64_t len, uint64_t base, unsigned q0, unsigned q1, const cd diag[4]);

}  // namespace zl::sv
