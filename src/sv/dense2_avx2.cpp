#include "sv/dense2_avx2.hpp"

#include <algorithm>
#include <type_traits>

#include "sv/complex_avx2.hpp"

namespace zl::sv::avx2 {

namespace {

inline __m256d vset1(double x) { return _mm256_set1_pd(x); }
inline __m256 vset1(float x) { return _mm256_set1_ps(x); }
inline __m256d vload(const double* p) { return _mm256_loadu_pd(p); }
inline __m256 vload(const float* p) { return _mm256_loadu_ps(p); }
inline __m256d vaddsub(__m256d a, __m256d b) { return _mm256_addsub_pd(a, b); }
inline __m256 vaddsub(__m256 a, __m256 b) { return _mm256_addsub_ps(a, b); }

// c[0] x[0] + c[1] x[1] + c[2] x[2] + c[3] x[3], lane by lane.
inline __m256d dot4(const __m256d* c, const __m256d* x) {
  return _mm256_fmadd_pd(c[3], x[3], _mm256_fmadd_pd(c[2], x[2], _mm256_fmadd_pd(c[1], x[1], _mm256_mul_pd(c[0], x[0]))));
}
inline __m256 dot4(const __m256* c, const __m256* x) {
  return _mm256_fmadd_ps(c[3], x[3], _mm256_fmadd_ps(c[2], x[2], _mm256_fmadd_ps(c[1], x[1], _mm256_mul_ps(c[0], x[0]))));
}

// The amplitude with bit `lo` flipped, inside one register.
inline __m256d flip(__m256d v, unsigned) { return _mm256_permute2f128_pd(v, v, 1); }
inline __m256 flip(__m256 v, unsigned lo) {
  return lo == 0 ? _mm256_permute_ps(v, 0b01001110) : _mm256_permute2f128_ps(v, v, 1);
}

template <typename C>
bool is_real(const C* m) {
  return std::all_of(m, m + 16, [](C z) { return z.imag() == 0; });
}

// A private copy of insert_zero_bits: inline code of shared headers must not
// be compiled with -mavx2, or the linker may hand it to baseline callers.
inline uint64_t insert_zero(uint64_t g, unsigned p) { return ((g >> p) << (p + 1)) | (g & ((uint64_t{1} << p) - 1)); }

// Output register r = re . x  (+ im . swap_ri(x) for complex matrices), with
// re/im the coefficient registers of that output and x its four inputs.
template <bool Real, typename V>
V combine(const V* re, const V* im, const V* x) {
  const V a = dot4(re, x);
  if constexpr (Real) return a;
  const V xs[4] = {swap_ri(x[0]), swap_ri(x[1]), swap_ri(x[2]), swap_ri(x[3])};
  return vaddsub(a, dot4(im, xs));
}

// out[r] = sum_c m[4r + c] x[c] on whole registers, run by run; real
// matrices skip the imaginary half of every product.
template <typename C>
void runs(C* s, uint64_t g0, uint64_t count, unsigned lo, unsigned hi, const C* m) {
  using V = decltype(load(static_cast<const C*>(nullptr)));
  constexpr uint64_t L = kLanes<C>;
  V re[16], im[16];
  for (int i = 0; i < 16; ++i) {
    re[i] = vset1(m[i].real());
    im[i] = vset1(m[i].imag());
  }
  const uint64_t bl = uint64_t{1} << lo, bh = uint64_t{1} << hi;
  const uint64_t t = std::min(bl, count);
  auto sweep = [&](auto real) {
    for (uint64_t g = g0; g < g0 + count; g += t) {
      C* p0 = s + insert_zero(insert_zero(g, lo), hi);
      C* const p[4] = {p0, p0 + bl, p0 + bh, p0 + bh + bl};
      for (uint64_t e = 0; e < t; e += L) {
        const V x[4] = {load(p[0] + e), load(p[1] + e), load(p[2] + e), load(p[3] + e)};
        for (int row = 0; row < 4; ++row) store(p[row] + e, combine<real()>(re + 4 * row, im + 4 * row, x));
      }
    }
  };
  is_real(m) ? sweep(std::true_type{}) : sweep(std::false_type{});
}

// Lane-varying coefficients: lane j (lo bit lb) of register A (hi bit 0)
// takes row lb, of register B row 2 + lb; the inputs are A, flip(A), B,
// flip(B), i.e. columns lb, 1 - lb, 2 + lb, 3 - lb.
template <typename C>
void low(C* s, uint64_t i0, uint64_t count, unsigned lo, unsigned hi, const C* m) {
  using V = decltype(load(static_cast<const C*>(nullptr)));
  using T = typename C::value_type;
  constexpr uint64_t L = kLanes<C>;
  V re[8], im[8];  // [0..3] for A's rows, [4..7] for B's rows, by input
  for (int out = 0; out < 2; ++out)
    for (int in = 0; in < 4; ++in) {
      alignas(32) T vr[2 * L], vi[2 * L];
      for (uint64_t j = 0; j < L; ++j) {
        const unsigned lb = (j >> lo) & 1;
        const unsigned row = 2 * out + lb;
        const unsigned col = (in < 2 ? 0 : 2) + ((in & 1) ? 1 - lb : lb);
        const C z = m[4 * row + col];
        vr[2 * j] = vr[2 * j + 1] = z.real();
        vi[2 * j] = vi[2 * j + 1] = z.imag();
      }
      re[4 * out + in] = vload(vr);
      im[4 * out + in] = vload(vi);
    }
  const uint64_t bh = uint64_t{1} << hi;
  const uint64_t t = std::min(bh, count);
  auto sweep = [&](auto real) {
    for (uint64_t i = i0; i < i0 + count; i += t) {
      C* a = s + insert_zero(i, hi);
      C* b = a + bh;
      for (uint64_t e = 0; e < t; e += L) {
        const V xa = load(a + e), xb = load(b + e);
        const V x[4] = {xa, flip(xa, lo), xb, flip(xb, lo)};
        store(a + e, combine<real()>(re, im, x));
        store(b + e, combine<real()>(re + 4, im + 4, x));
      }
    }
  };
  is_real(m) ? sweep(std::true_type{}) : sweep(std::false_type{});
}

}  // namespace

void dense2_runs(cd* s, uint64_t g0, uint64_t count, unsigned lo, unsigned hi, const cd* m) {
  runs(s, g0, count, lo, hi, m);
}
void dense2_runs(cf* s, uint64_t g0, uint64_t count, unsigned lo, unsigned hi, const cf* m) {
  runs(s, g0, count, lo, hi, m);
}
void dense2_low(cd* s, uint64_t i0, uint64_t count, unsigned lo, unsigned hi, const cd* m) {
  low(s, i0, count, lo, hi, m);
}
void dense2_low(cf* s, uint64_t i0, uint64_t count, unsigned lo, unsigned hi, const cf* m) {
  low(s, i0, count, lo, hi, m);
}

}  // namespace zl::sv::avx2
