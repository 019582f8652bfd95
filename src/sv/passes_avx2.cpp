// AVX2/FMA inner passes.
#include <algorithm>

#include "sv/complex_avx2.hpp"
#include "sv/passes_avx2.hpp"

namespace zl::sv::avx2 {

namespace {

// Handles two consecutive pairs: both lo and hi are loaded before either store, so the hi row is
// computed from the old lo values, as in the scalar form.
inline void pair_step(cd* lo, cd* hi, const Scalar* m) {
  __m256d x0 = load(lo), x1 = load(hi);
  store(lo, cmul2(m[0], x0, m[1], x1));
  store(hi, cmul2(m[2], x0, m[3], x1));
}

}  // namespace

void pair_pass_runs(cd* a, uint64_t len, uint64_t s, const Mat2& m) {
  // Coefficients are converted to vector form once per call, outside the block loop.
  const Scalar ms[4] = {Scalar(m.m[0]), Scalar(m.m[1]), Scalar(m.m[2]), Scalar(m.m[3])};
  for (uint64_t b = 0; b + 2 * s <= len; b += 2 * s) {
    cd* lo = a + b;
    cd* hi = lo + s;
    uint64_t i = 0;
    // Two amplitudes per register; pair_scalar finishes a leftover pair when s is odd.
    for (; i + 2 <= s; i += 2) pair_step(lo + i, hi + i, ms);
    for (; i < s; ++i) pair_scalar(lo + i, hi + i, m);
  }
}

void pair_pass_runs_v2(cd* a, uint64_t len, uint64_t s, const Mat2& m) {
  const Scalar m00(m.m[0]), m01(m.m[1]), m10(m.m[2]), m11(m.m[3]);
  const Scalar ms[4] = {m00, m01, m10, m11};
  for (uint64_t b = 0; b + 2 * s <= len; b += 2 * s) {
    cd* lo = a + b;
    cd* hi = lo + s;
    uint64_t i = 0;
    // Four pairs per step, with all loads issued before any store; what remains goes through the
    // two-wide and scalar loops.
    for (; i + 4 <= s; i += 4) {
      __m256d x0a = load(lo + i), x0b = load(lo + i + 2);
      __m256d x1a = load(hi + i), x1b = load(hi + i + 2);
      store(lo + i, cmul2(m00, x0a, m01, x1a));
      store(lo + i + 2, cmul2(m00, x0b, m01, x1b));
      store(hi + i, cmul2(m10, x0a, m11, x1a));
      store(hi + i + 2, cmul2(m10, x0b, m11, x1b));
    }
    for (; i + 2 <= s; i += 2) pair_step(lo + i, hi + i, ms);
    for (; i < s; ++i) pair_scalar(lo + i, hi + i, m);
  }
}

void pair_pass_stride1(cd* a, uint64_t len, const Mat2& m) {
  // Each register holds one whole pair (a[i], a[i+1]), transformed by Stride1 in place.
  const Stride1 k(m);
  uint64_t i = 0;
  for (; i + 4 <= len; i += 4) {
    store(a + i, k.apply(load(a + i)));
    store(a + i + 2, k.apply(load(a + i + 2)));
  }
  // A leftover amplitude at odd len is left alone, like the partial block in the scalar pass.
  for (; i + 2 <= len; i += 2) store(a + i, k.apply(load(a + i)));
}

void pair_pass_stride1_v2(cd* a, uint64_t len, const Mat2& m) {
  const Stride1 k(m);
  // The pipelined loop needs a first group of four amplitudes to preload.
  if (len < 4) return pair_pass_stride1(a, len, m);
  uint64_t i = 0;
  __m256d v0 = load(a), v1 = load(a + 2);
  // The loads for group i+4 are issued before group i is stored, and the loop stops one group
  // early so the last preloaded group is stored after it. For len 8, group 0 is stored in the loop
  // and group 4 after it. For len 6 the loop is skipped, group 0 is stored, and the tail handles
  // the pair at 4.
  for (; i + 8 <= len; i += 4) {
    __m256d n0 = load(a + i + 4), n1 = load(a + i + 6);
    store(a + i, k.apply(v0));
    store(a + i + 2, k.apply(v1));
    v0 = n0;
    v1 = n1;
  }
  store(a + i, k.apply(v0));
  store(a + i + 2, k.apply(v1));
  i += 4;
  for (; i + 2 <= len; i += 2) store(a + i, k.apply(load(a + i)));
}

namespace {

// Element moves and scalings, one register of amplitudes per step.
template <typename C>
void swap_runs_impl(C* a, uint64_t i, uint64_t j, uint64_t count) {
  C* p = a + i;
  C* q = a + j;
  uint64_t k = 0;
  // Both runs are loaded before either is stored, one register of kLanes amplitudes at a time; the
  // remaining count mod kLanes are swapped singly.
  for (; k + kLanes<C> <= count; k += kLanes<C>) {
    const auto x = load(p + k), y = load(q + k);
    store(p + k, y);
    store(q + k, x);
  }
  for (; k < count; ++k) std::swap(p[k], q[k]);
}

template <typename C>
void scale_const_impl(C* a, uint64_t len, C c) {
  const ScalarOf<C> s(c);
  uint64_t j = 0;
  for (; j + kLanes<C> <= len; j += kLanes<C>) store(a + j, cmul(s, load(a + j)));
  for (; j < len; ++j) a[j] *= c;
}

// Reads kLanes consecutive table entries per step; tables carry padding
// entries so that a read starting near the end stays in bounds.
template <typename C>
void table_impl(C* a, const C* table, uint64_t len, uint64_t offset, uint64_t period) {
  const uint64_t mask = period - 1;
  // A vector read at idx covers table[idx .. idx+kLanes-1], so up to kLanes-1 padding entries past
  // the period are touched. idx then advances by kLanes modulo the period. For the double lane
  // with period 2 and idx 1, it reads table[1] and table[2] = table[0], and idx stays 1.
  uint64_t idx = offset & mask;
  uint64_t j = 0;
  for (; j + kLanes<C> <= len; j += kLanes<C>) {
    store(a + j, cmul_vec(load(table + idx), load(a + j)));
    idx = (idx + kLanes<C>) & mask;
  }
  for (; j < len; ++j, idx = (idx + 1) & mask) a[j] *= table[idx];
}

}  // namespace

void swap_runs_avx2(cd* a, uint64_t i, uint64_t j, uint64_t count) { swap_runs_impl(a, i, j, count); }
void swap_runs_avx2(cf* a, uint64_t i, uint64_t j, uint64_t count) { swap_runs_impl(a, i, j, count); }
void scale_const_avx2(cd* a, uint64_t len, cd c) { scale_const_impl(a, len, c); }
void scale_const_avx2(cf* a, uint64_t len, cf c) { scale_const_impl(a, len, c); }
void mul_by_table_phase_avx2(cd* a, const cd* table, uint64_t len, uint64_t offset, uint64_t period) {
  table_impl(a, table, len, offset, period);
}
void mul_by_table_phase_avx2(cf* a, const cf* table, uint64_t len, uint64_t offset, uint64_t period) {
  table_impl(a, table, len, offset, period);
}

}  // namespace zl::sv::avx2
