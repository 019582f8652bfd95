/*
 * Detects AVX2 and FMA support and decides once per process whether vector kernels run.
 */
#include "core/cpu.hpp"

#include "core/env.hpp"

namespace zl::core {

bool cpu_has_avx2_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool simd_enabled() {
  static const bool on = !env::equals("ZL_NO_SIMD", "1") && cpu_has_avx2_fma();
  return on;
}

}  // namespace zl::core
