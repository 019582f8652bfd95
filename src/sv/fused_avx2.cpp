/*
 * Applies a fused block to t consecutive groups at once. p[i] points to the run of amplitudes at
 * local index i, so each vector load covers kLanes<C> groups at the same local index. update
 * scales by the pre table, applies each factor as butterflies over local index pairs, and then
 * scales by the post table. update_runs instantiates it for double and float complex types.
 */
#include "sv/fused_avx2.hpp"

#include "sv/complex_avx2.hpp"

namespace zl::sv::avx2 {

namespace {

// Run i is scaled by the single value table[i]. The inner loop has no tail case, so t must be a
// multiple of the lane count.
template <typename C>
void scale_runs(C* const* p, uint64_t dim, uint64_t t, const C* table) {
  for (uint64_t i = 0; i < dim; ++i) {
    const ScalarOf<C> c(table[i]);
    for (uint64_t e = 0; e < t; e += kLanes<C>) store(p[i] + e, cmul(c, load(p[i] + e)));
  }
}

template <typename C>
void update(C* const* p, unsigned k, uint64_t t, const Mat2T<C>* f, const C* pre, const C* post) {
  const uint64_t dim = uint64_t{1} << k;
  if (pre) scale_runs(p, dim, t, pre);
  for (unsigned j = 0; j < k; ++j) {
    const ScalarOf<C> m00(f[j].m[0]), m01(f[j].m[1]), m10(f[j].m[2]), m11(f[j].m[3]);
    const uint64_t step = uint64_t{1} << j;
    // Factor j pairs each local index that has bit j clear with its partner that has bit j set, so
    // each pair is visited once. Example: with k = 2 and j = 1, the pairs are (0, 2) and (1, 3).
    for (uint64_t i = 0; i < dim; ++i) {
      if (i & step) continue;
      C* lo = p[i];
      C* hi = p[i + step];
      for (uint64_t e = 0; e < t; e += kLanes<C>) {
        // Both inputs are loaded before either store, because each output depends on both.
        const auto x0 = load(lo + e), x1 = load(hi + e);
        store(lo + e, cmul2(m00, x0, m01, x1));
        store(hi + e, cmul2(m10, x0, m11, x1));
      }
    }
  }
  if (post) scale_runs(p, dim, t, post);
}

}  // namespace

void update_runs(cd* const* p, unsigned k, uint64_t t, const Mat2* factors, const cd* pre, const cd* post) {
  update(p, k, t, factors, pre, post);
}

void update_runs(cf* const* p, unsigned k, uint64_t t, const Mat2f* factors, const cf* pre, const cf* post) {
  update(p, k, t, factors, pre, post);
}

}  // namespace zl::sv::avx2
