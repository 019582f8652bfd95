// Processor features and the process-wide vector-instruction switch.
#pragma once

namespace zl::core {

// The processor reports both AVX2 and FMA.
bool cpu_has_avx2_fma();

// Vector kernels are used: AVX2+FMA present and ZL_NO_SIMD is not exactly "1".
// Decided once per process.
bool simd_enabled();

}  // namespace zl::core
