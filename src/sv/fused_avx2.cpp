#include "sv/fused_avx2.hpp"

#include <immintrin.h>

namespace zl::sv::avx2 {

namespace {

// The arithmetic of the vector pair passes, for both precisions.
struct D {
  using C = cd;
  using V = __m256d;
  static constexpr uint64_t kLanes = 2;
  static V load(const C* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
  static void store(C* p, V v) { _mm256_storeu_pd(reinterpret_cast<double*>(p), v); }
  static V set1(double x) { return _mm256_set1_pd(x); }
  static V swap_ri(V v) { return _mm256_permute_pd(v, 0b0101); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  static V fmaddsub(V a, V b, V c) { return _mm256_fmaddsub_pd(a, b, c); }
  static V addsub(V a, V b) { return _mm256_addsub_pd(a, b); }
};

struct F {
  using C = cf;
  using V = __m256;
  static constexpr uint64_t kLanes = 4;
  static V load(const C* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
  static void store(C* p, V v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
  static V set1(float x) { return _mm256_set1_ps(x); }
  static V swap_ri(V v) { return _mm256_permute_ps(v, 0b10110001); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V fmaddsub(V a, V b, V c) { return _mm256_fmaddsub_ps(a, b, c); }
  static V addsub(V a, V b) { return _mm256_addsub_ps(a, b); }
};

template <typename A>
struct Scalar {
  typename A::V re, im;
  explicit Scalar(typename A::C c) : re(A::set1(c.real())), im(A::set1(c.imag())) {}
};

template <typename A>
void scale_runs(typename A::C* const* p, uint64_t dim, uint64_t t, const typename A::C* table) {
  for (uint64_t i = 0; i < dim; ++i) {
    const Scalar<A> c(table[i]);
    for (uint64_t e = 0; e < t; e += A::kLanes) {
      const typename A::V x = A::load(p[i] + e);
      A::store(p[i] + e, A::fmaddsub(c.re, x, A::mul(c.im, A::swap_ri(x))));
    }
  }
}

template <typename A>
void update(typename A::C* const* p, unsigned k, uint64_t t, const Mat2T<typename A::C>* f,
            const typename A::C* pre, const typename A::C* post) {
  using V = typename A::V;
  const uint64_t dim = uint64_t{1} << k;
  if (pre) scale_runs<A>(p, dim, t, pre);
  for (unsigned j = 0; j < k; ++j) {
    const Scalar<A> m00(f[j].m[0]), m01(f[j].m[1]), m10(f[j].m[2]), m11(f[j].m[3]);
    const uint64_t step = uint64_t{1} << j;
    for (uint64_t i = 0; i < dim; ++i) {
      if (i & step) continue;
      typename A::C* lo = p[i];
      typename A::C* hi = p[i + step];
      for (uint64_t e = 0; e < t; e += A::kLanes) {
        const V x0 = A::load(lo + e), x1 = A::load(hi + e);
        const V s0 = A::swap_ri(x0), s1 = A::swap_ri(x1);
        A::store(lo + e, A::addsub(A::fmadd(m00.re, x0, A::mul(m01.re, x1)),
                                   A::fmadd(m00.im, s0, A::mul(m01.im, s1))));
        A::store(hi + e, A::addsub(A::fmadd(m10.re, x0, A::mul(m11.re, x1)),
                                   A::fmadd(m10.im, s0, A::mul(m11.im, s1))));
      }
    }
  }
  if (post) scale_runs<A>(p, dim, t, post);
}

}  // namespace

void update_runs(cd* const* p, unsigned k, uint64_t t, const Mat2* factors, const cd* pre, const cd* post) {
  update<D>(p, k, t, factors, pre, post);
}

void update_runs(cf* const* p, unsigned k, uint64_t t, const Mat2f* factors, const cf* pre, const cf* post) {
  update<F>(p, k, t, factors, pre, post);
}

}  // namespace zl::sv::avx2
