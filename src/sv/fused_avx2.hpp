// AVX2 group update over runs of consecutive groups (fused blocks).
#pragma once

#include "sv/passes.hpp"

namespace zl::sv::avx2 {

// Groups g0 .. g0+t-1 of a fused block, where the amplitudes at local index
// i form the run p[i][0 .. t-1]: pre-table scaling, the k factors, post-table
// scaling (tables may be null).  t must be a multiple of 2 (cd) or 4 (cf).
void update_runs(cd* const* p, unsigned k, uint64_t t, const Mat2* factors, const cd* pre,
                 const cd* post);
void update_runs(cf* const* p, unsigned k, uint64_t t, const Mat2f* factors, const cf* pre,
                 const cf* post);

}  // namespace zl::sv::avx2
