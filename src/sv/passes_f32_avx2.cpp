// AVX2/FMA inner passes of the single-precision lane.  A __m256 holds four
// complex floats [re0, im0, re1, im1, re2, im2, re3, im3].
#include <immintrin.h>

#include <algorithm>

#include "sv/complex_avx2.hpp"
#include "sv/passes_avx2.hpp"

namespace zl::sv::avx2 {

namespace {

// Per-lane coefficients: out = A*X0 + B*X1 where X0, X1 repeat the pair
// members across lanes.
struct Mixed {
  // a holds the coefficient applied to the first operand and b the one applied to the second, one
  // complex per lane.
  __m256 a, b;
  inline __m256 apply(__m256 x0, __m256 x1) const {
    // moveldup and movehdup spread each coefficient's real and imaginary parts over its lane, and
    // swap_ri exchanges re and im of x. addsub then subtracts in real slots and adds in imaginary
    // slots, giving ar·xr − ai·xi and ar·xi + ai·xr.
    __m256 re = _mm256_fmadd_ps(_mm256_moveldup_ps(a), x0, _mm256_mul_ps(_mm256_moveldup_ps(b), x1));
    __m256 im = _mm256_fmadd_ps(_mm256_movehdup_ps(a), swap_ri(x0), _mm256_mul_ps(_mm256_movehdup_ps(b), swap_ri(x1)));
    return _mm256_addsub_ps(re, im);
  }
};

// Packs four complex values in lane order, c0 in the lowest lane.
inline __m256 complexes(cf c0, cf c1, cf c2, cf c3) {
  return _mm256_setr_ps(c0.real(), c0.imag(), c1.real(), c1.imag(), c2.real(), c2.imag(), c3.real(),
                        c3.imag());
}

// Stride 2: one vector [lo0, lo1, hi0, hi1] is one block.
void stride2(cf* a, uint64_t len, const Mat2f& m) {
  // With one block of two pairs per register, lanes 0–1 need row (m00, m01) and lanes 2–3 need row
  // (m10, m11).
  const Mixed k{complexes(m.m[0], m.m[0], m.m[2], m.m[2]), complexes(m.m[1], m.m[1], m.m[3], m.m[3])};
  uint64_t b = 0;
  for (; b + 4 <= len; b += 4) {
    __m256 v = load(a + b);
    // 0x00 copies the lo half into both 128-bit halves and 0x11 the hi half, so every lane sees
    // its own pair's lo and hi members.
    store(a + b, k.apply(_mm256_permute2f128_ps(v, v, 0x00), _mm256_permute2f128_ps(v, v, 0x11)));
  }
}

}  // namespace

void pair_pass_runs(cf* a, uint64_t len, uint64_t s, const Mat2f& m) {
  // With s == 2 a whole block fits one register, which the general loop below, needing four
  // amplitudes per run, cannot handle.
  if (s == 2) return stride2(a, len, m);
  const ScalarF m00(m.m[0]), m01(m.m[1]), m10(m.m[2]), m11(m.m[3]);
  for (uint64_t b = 0; b + 2 * s <= len; b += 2 * s) {
    cf* lo = a + b;
    cf* hi = lo + s;
    uint64_t i = 0;
    for (; i + 4 <= s; i += 4) {
      __m256 x0 = load(lo + i), x1 = load(hi + i);
      store(lo + i, cmul2(m00, x0, m01, x1));
      store(hi + i, cmul2(m10, x0, m11, x1));
    }
    // Covers the pairs left when s is not a multiple of four.
    for (; i < s; ++i) pair_scalar(lo + i, hi + i, m);
  }
}

void pair_pass_runs_v2(cf* a, uint64_t len, uint64_t s, const Mat2f& m) {
  // Strides below 8 cannot fill two registers per run and go to the first generation.
  if (s < 8) return pair_pass_runs(a, len, s, m);
  const ScalarF m00(m.m[0]), m01(m.m[1]), m10(m.m[2]), m11(m.m[3]);
  for (uint64_t b = 0; b + 2 * s <= len; b += 2 * s) {
    cf* lo = a + b;
    cf* hi = lo + s;
    for (uint64_t i = 0; i < s; i += 8) {
      __m256 x0a = load(lo + i), x0b = load(lo + i + 4);
      __m256 x1a = load(hi + i), x1b = load(hi + i + 4);
      store(lo + i, cmul2(m00, x0a, m01, x1a));
      store(lo + i + 4, cmul2(m00, x0b, m01, x1b));
      store(hi + i, cmul2(m10, x0a, m11, x1a));
      store(hi + i + 4, cmul2(m10, x0b, m11, x1b));
    }
  }
}

namespace {
// Stride 1: a vector holds two pairs [x0, x1, y0, y1].
struct Stride1F {
  Mixed k;
  explicit Stride1F(const Mat2f& m)
      : k{complexes(m.m[0], m.m[2], m.m[0], m.m[2]), complexes(m.m[1], m.m[3], m.m[1], m.m[3])} {}
  __m256 apply(__m256 v) const {
    const __m256d d = _mm256_castps_pd(v);
    // Viewing each complex float as one double, permute_pd with 0b0000 repeats the first member of
    // each pair and 0b1111 the second, giving [x0,x0,y0,y0] and [x1,x1,y1,y1].
    return k.apply(_mm256_castpd_ps(_mm256_permute_pd(d, 0b0000)), _mm256_castpd_ps(_mm256_permute_pd(d, 0b1111)));
  }
};
}  // namespace

void pair_pass_stride1(cf* a, uint64_t len, const Mat2f& m) {
  const Stride1F k(m);
  uint64_t i = 0;
  for (; i + 4 <= len; i += 4) store(a + i, k.apply(load(a + i)));
  // A final pair that does not fill a register goes through pair_scalar.
  for (; i + 2 <= len; i += 2) pair_scalar(a + i, a + i + 1, m);
}

void pair_pass_stride1_v2(cf* a, uint64_t len, const Mat2f& m) {
  const Stride1F k(m);
  uint64_t i = 0;
  if (len >= 8) {
    __m256 v0 = load(a), v1 = load(a + 4);
    // Same pipelining as the double lane at eight amplitudes per step: the next two registers are
    // loaded before the current two are stored.
    for (; i + 16 <= len; i += 8) {
      __m256 n0 = load(a + i + 8), n1 = load(a + i + 12);
      store(a + i, k.apply(v0));
      store(a + i + 4, k.apply(v1));
      v0 = n0;
      v1 = n1;
    }
    store(a + i, k.apply(v0));
    store(a + i + 4, k.apply(v1));
    i += 8;
  }
  // Whatever follows the pipelined part, or all of a buffer shorter than 8, goes four and then two
  // amplitudes at a time.
  for (; i + 4 <= len; i += 4) store(a + i, k.apply(load(a + i)));
  for (; i + 2 <= len; i += 2) pair_scalar(a + i, a + i + 1, m);
}

}  // namespace zl::sv::avx2
