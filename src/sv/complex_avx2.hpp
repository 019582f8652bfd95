// Complex-double arithmetic on AVX2/FMA registers, shared by the vector
// kernels.  Include only from files compiled with -mavx2 -mfma (*_avx2.cpp).
// A __m256d holds two complex doubles [re0, im0, re1, im1].
#pragma once

#include <immintrin.h>

#include <complex>

#include "sv/passes.hpp"

namespace zl::sv::avx2 {

inline __m256d load(const cd* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
inline void store(cd* p, __m256d v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
inline __m256d swap_ri(__m256d v) { return _mm256_permute_pd(v, 0b0101); }

// Broadcast parts of one complex scalar.
struct Scalar {
  __m256d re, im;
  explicit Scalar(cd c) : re(_mm256_set1_pd(c.real())), im(_mm256_set1_pd(c.imag())) {}
};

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

// Elementwise t * x where t varies per lane.
inline __m256d cmul_vec(__m256d t, __m256d x) {
  __m256d tr = _mm256_movedup_pd(t);
  __m256d ti = _mm256_permute_pd(t, 0b1111);
  return _mm256_fmaddsub_pd(tr, x, _mm256_mul_pd(ti, swap_ri(x)));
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
