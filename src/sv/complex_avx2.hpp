// Complex arithmetic on AVX2/FMA registers, shared by the vector kernels.
// Include only from files compiled with -mavx2 -mfma (*_avx2.cpp).
// A __m256d holds two complex doubles [re0, im0, re1, im1]; a __m256 holds
// four complex floats.  Each helper exists for both.
#pragma once

#include <immintrin.h>

#include <complex>
#include <type_traits>

#include "sv/passes.hpp"

namespace zl::sv::avx2 {

inline __m256d load(const cd* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
inline void store(cd* p, __m256d v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
inline __m256d swap_ri(__m256d v) { return _mm256_permute_pd(v, 0b0101); }

inline __m256 load(const cf* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
inline void store(cf* p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
inline __m256 swap_ri(__m256 v) { return _mm256_permute_ps(v, 0b10110001); }

// Broadcast parts of one complex scalar.
struct Scalar {
  __m256d re, im;
  explicit Scalar(cd c) : re(_mm256_set1_pd(c.real())), im(_mm256_set1_pd(c.imag())) {}
};

struct ScalarF {
  __m256 re, im;
  explicit ScalarF(cf c) : re(_mm256_set1_ps(c.real())), im(_mm256_set1_ps(c.imag())) {}
};

template <typename C>
using ScalarOf = std::conditional_t<std::is_same_v<C, cd>, Scalar, ScalarF>;

// Amplitudes per register.
template <typename C>
inline constexpr uint64_t kLanes = std::is_same_v<C, cd> ? 2 : 4;

// c * x for a broadcast scalar c.
inline __m256d cmul(const Scalar& c, __m256d x) {
  return _mm256_fmaddsub_pd(c.re, x, _mm256_mul_pd(c.im, swap_ri(x)));
}

// a * x + b * y for broadcast scalars a, b.
inline __m256d cmul2(const Scalar& a, __m256d x, const Scalar& b, __m256d y) {
  __m256d re = _mm256_fmadd_pd(a.re, x, _mm256_mul_pd(b.re, y));
  __m256d im = _mm256_fmadd_pd(a.im, swap_ri(x), _mm256_mul_pd(b.im, swap_ri(y)));
  return _mm256_addsub_pd(re, im);
}

inline __m256 cmul(const ScalarF& c, __m256 x) {
  return _mm256_fmaddsub_ps(c.re, x, _mm256_mul_ps(c.im, swap_ri(x)));
}

inline __m256 cmul2(const ScalarF& a, __m256 x, const ScalarF& b, __m256 y) {
  __m256 re = _mm256_fmadd_ps(a.re, x, _mm256_mul_ps(b.re, y));
  __m256 im = _mm256_fmadd_ps(a.im, swap_ri(x), _mm256_mul_ps(b.im, swap_ri(y)));
  return _mm256_addsub_ps(re, im);
}

// Elementwise t * x where t varies per lane.
inline __m256d cmul_vec(__m256d t, __m256d x) {
  __m256d tr = _mm256_movedup_pd(t);
  __m256d ti = _mm256_permute_pd(t, 0b1111);
  return _mm256_fmaddsub_pd(tr, x, _mm256_mul_pd(ti, swap_ri(x)));
}

inline __m256 cmul_vec(__m256 t, __m256 x) {
  return _mm256_fmaddsub_ps(_mm256_moveldup_ps(t), x, _mm256_mul_ps(_mm256_movehdup_ps(t), swap_ri(x)));
}

// One pair outside the registers (tails of runs).
template <typename C>
inline void pair_scalar(C* lo, C* hi, const Mat2T<C>& m) {
  const C x0 = *lo, x1 = *hi;
  *lo = m.m[0] * x0 + m.m[1] * x1;
  *hi = m.m[2] * x0 + m.m[3] * x1;
}

// A 2x2 matrix on a register holding one pair [x0, x1] (stride 1):
// out = [m00 x0 + m01 x1, m10 x0 + m11 x1] = A*[x0,x0] + B*[x1,x1].
struct Stride1 {
  __m256d ar, ai, br, bi;
  explicit Stride1(const Mat2& m)
      : ar(_mm256_setr_pd(m.m[0].real(), m.m[0].real(), m.m[2].real(), m.m[2].real())),
        ai(_mm256_setr_pd(m.m[0].imag(), m.m[0].imag(), m.m[2].imag(), m.m[2].imag())),
        br(_mm256_setr_pd(m.m[1].real(), m.m[1].real(), m.m[3].real(), m.m[3].real())),
        bi(_mm256_setr_pd(m.m[1].imag(), m.m[1].imag(), m.m[3].imag(), m.m[3].imag())) {}

  __m256d apply(__m256d v) const {
    __m256d x0 = _mm256_permute2f128_pd(v, v, 0x00);
    __m256d x1 = _mm256_permute2f128_pd(v, v, 0x11);
    __m256d re = _mm256_fmadd_pd(ar, x0, _mm256_mul_pd(br, x1));
    __m256d im = _mm256_fmadd_pd(ai, swap_ri(x0), _mm256_mul_pd(bi, swap_ri(x1)));
    return _mm256_addsub_pd(re, im);
  }
};

}  // namespace zl::sv::avx2
