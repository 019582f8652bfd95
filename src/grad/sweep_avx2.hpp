// AVX2/FMA forms of the sweep kernels (compiled with -mavx2 -mfma; only
// called when simd_enabled()).
#pragma once

#include "grad/sweep.hpp"

namespace zl::grad::avx2 {

// The sum of the pair terms of <a|P|b>, short of the factor i for Y.
cd dot_pairs(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end);
// As grad::backward_pairs.
double backward_pairs(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin, uint64_t end,
                      const Mat2& m);

}  // namespace zl::grad::avx2
