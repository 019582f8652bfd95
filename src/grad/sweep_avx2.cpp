// AVX2/FMA sweep kernels.  The pair terms of <a|P|b> are accumulated as two
// products, A (first member of the pair of a) and B (second member), so that
// X, Y and Z share one loop: X = A + B, Y = B - A (times i), Z = A - B.
#include <type_traits>

#include "grad/sweep_avx2.hpp"
#include "sv/complex_avx2.hpp"

namespace zl::grad::avx2 {

namespace {

using sv::avx2::load;
using sv::avx2::Scalar;
using sv::avx2::store;
using sv::avx2::swap_ri;

// Sums of conj(x) * y: re collects x * y, im collects x * swap(y).
struct Acc {
  __m256d re = _mm256_setzero_pd(), im = _mm256_setzero_pd();

  void add(__m256d x, __m256d y) {
    re = _mm256_fmadd_pd(x, y, re);
    im = _mm256_fmadd_pd(x, swap_ri(y), im);
  }
  // Lanes 0-1 and 2-3 as two complex sums.
  void halves(cd& lo, cd& hi) const {
    alignas(32) double r[4], i[4];
    _mm256_store_pd(r, re);
    _mm256_store_pd(i, im);
    lo = {r[0] + r[1], i[0] - i[1]};
    hi = {r[2] + r[3], i[2] - i[3]};
  }
  cd total() const {
    cd lo, hi;
    halves(lo, hi);
    return lo + hi;
  }
};

template <uint8_t kCode>
cd combine(cd a, cd b) {
  if constexpr (kCode == kPauliX) {
    return a + b;
  } else if constexpr (kCode == kPauliY) {
    return b - a;
  } else {
    return a - b;
  }
}

// a = phi-side (conjugated), b = psi-side.  kApply: phi <- m phi (and psi
// <- m psi with kUpdate); without it only the dot is taken.
template <uint8_t kCode, bool kApply, bool kUpdate>
cd runs(cd* phi, cd* psi, uint64_t s, uint64_t begin, uint64_t end, const Mat2& m) {
  const Scalar m00(m.m[0]), m01(m.m[1]), m10(m.m[2]), m11(m.m[3]);
  Acc first, second;
  for (uint64_t blk = begin; blk + 2 * s <= end; blk += 2 * s) {
    cd* f = phi + blk;
    cd* p = psi + blk;
    for (uint64_t i = 0; i < s; i += 2) {
      const __m256d f0 = load(f + i), f1 = load(f + i + s);
      const __m256d p0 = load(p + i), p1 = load(p + i + s);
      if constexpr (kCode == kPauliZ) {
        first.add(f0, p0);
        second.add(f1, p1);
      } else if constexpr (kCode != 0) {
        first.add(f0, p1);
        second.add(f1, p0);
      }
      if constexpr (kApply) {
        store(f + i, sv::avx2::cmul2(m00, f0, m01, f1));
        store(f + i + s, sv::avx2::cmul2(m10, f0, m11, f1));
      }
      if constexpr (kUpdate) {
        store(p + i, sv::avx2::cmul2(m00, p0, m01, p1));
        store(p + i + s, sv::avx2::cmul2(m10, p0, m11, p1));
      }
    }
  }
  if constexpr (kCode == 0) {
    return 0;
  } else {
    return combine<kCode>(first.total(), second.total());
  }
}

// Stride 1: one register is one pair [x0, x1].
template <uint8_t kCode, bool kApply, bool kUpdate>
cd adjacent(cd* phi, cd* psi, uint64_t begin, uint64_t end, const Mat2& m) {
  const sv::avx2::Stride1 k(m);
  Acc even, odd;  // two chains for latency
  auto one = [&](Acc& acc, uint64_t i) {
    const __m256d f = load(phi + i), p = load(psi + i);
    if constexpr (kCode == kPauliZ) {
      acc.add(f, p);
    } else if constexpr (kCode != 0) {
      acc.add(f, _mm256_permute2f128_pd(p, p, 0x01));  // [p1, p0]
    }
    if constexpr (kApply) store(phi + i, k.apply(f));
    if constexpr (kUpdate) store(psi + i, k.apply(p));
  };
  uint64_t i = begin;
  for (; i + 4 <= end; i += 4) {
    one(even, i);
    one(odd, i + 2);
  }
  for (; i + 2 <= end; i += 2) one(even, i);
  if constexpr (kCode == 0) {
    return 0;
  } else {
    cd a0, b0, a1, b1;
    even.halves(a0, b0);
    odd.halves(a1, b1);
    return combine<kCode>(a0 + a1, b0 + b1);
  }
}

template <bool kApply, bool kUpdate>
cd dispatch(uint8_t code, cd* phi, cd* psi, uint64_t s, uint64_t begin, uint64_t end, const Mat2& m) {
  auto go = [&](auto c) {
    return s == 1 ? adjacent<c(), kApply, kUpdate>(phi, psi, begin, end, m)
                  : runs<c(), kApply, kUpdate>(phi, psi, s, begin, end, m);
  };
  switch (code) {
    case kPauliX: return go(std::integral_constant<uint8_t, kPauliX>{});
    case kPauliY: return go(std::integral_constant<uint8_t, kPauliY>{});
    case kPauliZ: return go(std::integral_constant<uint8_t, kPauliZ>{});
    default: return go(std::integral_constant<uint8_t, 0>{});
  }
}

}  // namespace

cd dot_pairs(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end) {
  // Nothing is written without kApply.
  return dispatch<false, false>(code, const_cast<cd*>(a), const_cast<cd*>(b), s, begin, end, Mat2{});
}

cd backward_pairs(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin, uint64_t end,
                  const Mat2& m) {
  return update_psi ? dispatch<true, true>(code, phi, psi, s, begin, end, m)
                    : dispatch<true, false>(code, phi, psi, s, begin, end, m);
}

}  // namespace zl::grad::avx2
