// AVX2/FMA forms of the inner passes (compiled with -mavx2 -mfma; only
// called when simd_enabled()).
#pragma once

#include "sv/passes.hpp"

namespace zl::sv::avx2 {

// stride >= 2: two pairs per step (v2: four pairs per step).
void pair_pass_runs(cd* a, uint64_t len, uint64_t stride, const Mat2& m);
void pair_pass_runs_v2(cd* a, uint64_t len, uint64_t stride, const Mat2& m);
// stride == 1: four amplitudes per step (v2: loads of the next step overlap).
void pair_pass_stride1(cd* a, uint64_t len, const Mat2& m);
void pair_pass_stride1_v2(cd* a, uint64_t len, const Mat2& m);

void swap_runs_avx2(cd* a, uint64_t i, uint64_t j, uint64_t count);
void scale_const_avx2(cd* a, uint64_t len, cd c);
// a[j] *= table[(offset + j) mod period], two amplitudes per step.
void mul_by_table_phase_avx2(cd* a, const cd* table, uint64_t len, uint64_t offset,
                             uint64_t period);

// Single precision: a vector holds four amplitudes.
void pair_pass_runs(cf* a, uint64_t len, uint64_t stride, const Mat2f& m);
void pair_pass_runs_v2(cf* a, uint64_t len, uint64_t stride, const Mat2f& m);
void pair_pass_stride1(cf* a, uint64_t len, const Mat2f& m);
void pair_pass_stride1_v2(cf* a, uint64_t len, const Mat2f& m);
void swap_runs_avx2(cf* a, uint64_t i, uint64_t j, uint64_t count);
void scale_const_avx2(cf* a, uint64_t len, cf c);
void mul_by_table_phase_avx2(cf* a, const cf* table, uint64_t len, uint64_t offset,
                             uint64_t period);

}  // namespace zl::sv::avx2
