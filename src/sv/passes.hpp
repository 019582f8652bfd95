// Inner passes over a slice of amplitudes.  Every pass takes the global index
// of its first amplitude ("base") where bit tests need it, so buffers can be
// cut into chunks and processed independently.  Scalar and AVX2 forms give
// the same results up to rounding; the choice is made here per call.
// Each pass exists for complex128 and, in the single-precision lane, for
// complex64 (where vector passes have no length threshold).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace zl::sv {

using cd = std::complex<double>;
using cf = std::complex<float>;

// Process-wide switches, read once.
bool pair_v2_enabled();       // ZL_PAIR_V2 == "1"
bool pair_v2_f32_enabled();   // ZL_PAIR_V2_F32 == "1"
uint64_t pair_simd_min();     // ZL_PAIR_MIN, default 4096
uint64_t scale_simd_min();    // ZL_SCALE_MIN, default 4096

// 2x2 matrix row by row: (m00, m01, m10, m11).
template <typename C>
struct Mat2T {
  C m[4];
};
using Mat2 = Mat2T<cd>;
using Mat2f = Mat2T<cf>;

// (a[i], a[i+s]) <- M (a[i], a[i+s]) for every i with bit s clear; only
// whole blocks of 2s amplitudes are processed.
void pair_pass(cd* a, uint64_t len, uint64_t stride, const Mat2& m);
void pair_pass(cf* a, uint64_t len, uint64_t stride, const Mat2f& m);
// The same without the length threshold (used inside fused kernels).
void pair_pass_any(cd* a, uint64_t len, uint64_t stride, const Mat2& m);
template <typename C>
void pair_pass_scalar(C* a, uint64_t len, uint64_t stride, const Mat2T<C>& m);

// Exchanges count amplitudes at i with those at j.
void swap_runs(cd* a, uint64_t i, uint64_t j, uint64_t count);
void swap_runs(cf* a, uint64_t i, uint64_t j, uint64_t count);

// a[j] *= table[(base + j) mod period] (period a power of two; entry
// period + i repeats entry i mod period: two such entries in the double
// lane, four in the single lane).
void pattern_scale_periodic(cd* a, uint64_t len, uint64_t base, const cd* table, uint64_t period);
void pattern_scale_periodic(cf* a, uint64_t len, uint64_t base, const cf* table, uint64_t period);

// a[j] *= c over a run.
void scale_run(cd* a, uint64_t len, cd c);
void scale_run(cf* a, uint64_t len, cf c);

template <typename C>
void diag1_pass(C* a, uint64_t len, uint64_t base, unsigned q, C d0, C d1);
template <typename C>
void diag2_pass(C* a, uint64_t len, uint64_t base, unsigned q0, unsigned q1, const C diag[4]);

}  // namespace zl::sv
