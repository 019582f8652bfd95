// AVX2/FMA sweep kernels.  The pair terms of <a|P|b> are two products,
// A = conj(a0) b1, B = conj(a1) b0 for X and Y and A = conj(a0) b0,
// B = conj(a1) b1 for Z; then <a|P|b> is A + B (X), i (B - A) (Y), A - B (Z).
#include <type_traits>

#include "grad/sweep_avx2.hpp"
#include "sv/complex_avx2.hpp"

namespace zl::grad::avx2 {

namespace {

using sv::avx2::load;
using sv::avx2::store;
using sv::avx2::swap_ri;

inline __m256d pair_swap(__m256d v) { return _mm256_permute2f128_pd(v, v, 0x01); }

// Horizontal sums of four lanes [r0, i0, r1, i1]: all of them (real parts
// of products x * y) or the alternating difference (imaginary parts of
// products x * swap(y)).
inline double lane_sum(__m256d v) {
  alignas(32) double l[4];
  _mm256_store_pd(l, v);
  return (l[0] + l[1]) + (l[2] + l[3]);
}
inline double lane_alt(__m256d v) {
  alignas(32) double l[4];
  _mm256_store_pd(l, v);
  return (l[0] - l[1]) + (l[2] - l[3]);
}

// ---- <a|P|b> as a complex number (gen_dot) --------------------------------

// Sums of conj(x) * y: re collects x * y, im collects x * swap(y).
struct Acc {
  __m256d re = _mm256_setzero_pd(), im = _mm256_setzero_pd();
  void add(__m256d x, __m256d y) {
    re = _mm256_fmadd_pd(x, y, re);
    im = _mm256_fmadd_pd(x, swap_ri(y), im);
  }
};

template <uint8_t kCode>
cd combine(cd a, cd b) {
  if constexpr (kCode == kPauliX) return a + b;
  if constexpr (kCode == kPauliY) return b - a;  // the factor i is added by the caller
  return a - b;
}

template <uint8_t kCode>
cd dot_runs(const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end) {
  Acc first, second;
  for (uint64_t blk = begin; blk + 2 * s <= end; blk += 2 * s)
    for (uint64_t i = blk; i < blk + s; i += 2) {
      const __m256d a0 = load(a + i), a1 = load(a + i + s), b0 = load(b + i), b1 = load(b + i + s);
      first.add(a0, kCode == kPauliZ ? b0 : b1);
      second.add(a1, kCode == kPauliZ ? b1 : b0);
    }
  return combine<kCode>({lane_sum(first.re), lane_alt(first.im)}, {lane_sum(second.re), lane_alt(second.im)});
}

// Stride 1: one register is one pair; A in the low half, B in the high half.
template <uint8_t kCode>
cd dot_adjacent(const cd* a, const cd* b, uint64_t begin, uint64_t end) {
  Acc acc;
  for (uint64_t i = begin; i + 2 <= end; i += 2) {
    const __m256d bv = load(b + i);
    acc.add(load(a + i), kCode == kPauliZ ? bv : pair_swap(bv));
  }
  alignas(32) double re[4], im[4];
  _mm256_store_pd(re, acc.re);
  _mm256_store_pd(im, acc.im);
  return combine<kCode>({re[0] + re[1], im[0] - im[1]}, {re[2] + re[3], im[2] - im[3]});
}

// ---- backward steps ---------------------------------------------------------

// Which parts of a 2x2 matrix are non-zero, so that the update skips the
// products that are known to vanish: real diagonal, real off-diagonal,
// imaginary diagonal, imaginary off-diagonal.
enum : unsigned { kReDiag = 1, kReOff = 2, kImDiag = 4, kImOff = 8 };
constexpr unsigned kReal = kReDiag | kReOff;     // Ry, H
constexpr unsigned kDiag = kReDiag | kImDiag;    // Rz, phases
constexpr unsigned kCross = kReDiag | kImOff;    // Rx
constexpr unsigned kGeneral = kReal | kImDiag | kImOff;

unsigned terms_of(const Mat2& m) {
  unsigned t = 0;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const cd v = m.m[2 * r + c];
      if (v.real() != 0) t |= r == c ? kReDiag : kReOff;
      if (v.imag() != 0) t |= r == c ? kImDiag : kImOff;
    }
  for (unsigned shape : {kReal, kDiag, kCross})
    if ((t & ~shape) == 0) return shape;
  return kGeneral;
}

// One output row r of m times a pair: with x_d the row's own member and x_o
// the other, m_rd x_d + m_ro x_o = re_d x_d + re_o x_o + im_d sw(x_d) +
// im_o sw(x_o), where sw swaps the parts and im carries the sign per lane.
struct Row {
  __m256d re_d, re_o, im_d, im_o;
  Row(cd d, cd o)
      : re_d(_mm256_set1_pd(d.real())),
        re_o(_mm256_set1_pd(o.real())),
        im_d(_mm256_setr_pd(-d.imag(), d.imag(), -d.imag(), d.imag())),
        im_o(_mm256_setr_pd(-o.imag(), o.imag(), -o.imag(), o.imag())) {}

  template <unsigned kTerms>
  __m256d apply(__m256d xd, __m256d xo, __m256d sxd, __m256d sxo) const {
    __m256d out = _mm256_mul_pd(re_d, xd);
    if constexpr ((kTerms & kReOff) != 0) out = _mm256_fmadd_pd(re_o, xo, out);
    if constexpr ((kTerms & kImDiag) != 0) out = _mm256_fmadd_pd(im_d, sxd, out);
    if constexpr ((kTerms & kImOff) != 0) out = _mm256_fmadd_pd(im_o, sxo, out);
    return out;
  }
};

// Pairs of stride s >= 2: two pairs of each vector per step.  Returns the
// raw sums (first, second) of the dot, imaginary parts of the products for
// X and Z, real parts for Y.
template <uint8_t kCode, unsigned kTerms, bool kUpdate>
double backward_runs(cd* phi, cd* psi, uint64_t s, uint64_t begin, uint64_t end, const Mat2& m) {
  const Row r0(m.m[0], m.m[1]), r1(m.m[3], m.m[2]);
  constexpr bool kSwap = (kTerms & (kImDiag | kImOff)) != 0;
  __m256d first = _mm256_setzero_pd(), second = _mm256_setzero_pd();
  for (uint64_t blk = begin; blk + 2 * s <= end; blk += 2 * s) {
    cd* f = phi + blk;
    cd* p = psi + blk;
    for (uint64_t i = 0; i < s; i += 2) {
      const __m256d f0 = load(f + i), f1 = load(f + i + s), p0 = load(p + i), p1 = load(p + i + s);
      const __m256d sp0 = swap_ri(p0), sp1 = swap_ri(p1);
      if constexpr (kCode == kPauliZ) {
        first = _mm256_fmadd_pd(f0, sp0, first);
        second = _mm256_fmadd_pd(f1, sp1, second);
      } else if constexpr (kCode == kPauliX) {
        first = _mm256_fmadd_pd(f0, sp1, first);
        second = _mm256_fmadd_pd(f1, sp0, second);
      } else if constexpr (kCode == kPauliY) {
        first = _mm256_fmadd_pd(f0, p1, first);
        second = _mm256_fmadd_pd(f1, p0, second);
      }
      const __m256d sf0 = kSwap ? swap_ri(f0) : f0, sf1 = kSwap ? swap_ri(f1) : f1;
      store(f + i, r0.apply<kTerms>(f0, f1, sf0, sf1));
      store(f + i + s, r1.apply<kTerms>(f1, f0, sf1, sf0));
      if constexpr (kUpdate) {
        store(p + i, r0.apply<kTerms>(p0, p1, sp0, sp1));
        store(p + i + s, r1.apply<kTerms>(p1, p0, sp1, sp0));
      }
    }
  }
  if constexpr (kCode == kPauliZ) return lane_alt(first) - lane_alt(second);
  if constexpr (kCode == kPauliX) return lane_alt(first) + lane_alt(second);
  if constexpr (kCode == kPauliY) return lane_sum(second) - lane_sum(first);
  return 0;
}

// Stride 1: one register is one pair [x0, x1].
template <uint8_t kCode, bool kUpdate>
double backward_adjacent(cd* phi, cd* psi, uint64_t begin, uint64_t end, const Mat2& m) {
  const sv::avx2::Stride1 k(m);
  __m256d acc = _mm256_setzero_pd();
  for (uint64_t i = begin; i + 2 <= end; i += 2) {
    const __m256d f = load(phi + i), p = load(psi + i);
    if constexpr (kCode == kPauliZ) {
      acc = _mm256_fmadd_pd(f, swap_ri(p), acc);
    } else if constexpr (kCode == kPauliX) {
      acc = _mm256_fmadd_pd(f, swap_ri(pair_swap(p)), acc);
    } else if constexpr (kCode == kPauliY) {
      acc = _mm256_fmadd_pd(f, pair_swap(p), acc);
    }
    store(phi + i, k.apply(f));
    if constexpr (kUpdate) store(psi + i, k.apply(p));
  }
  alignas(32) double l[4];
  _mm256_store_pd(l, acc);
  if constexpr (kCode == kPauliZ) return (l[0] - l[1]) - (l[2] - l[3]);
  if constexpr (kCode == kPauliX) return (l[0] - l[1]) + (l[2] - l[3]);
  if constexpr (kCode == kPauliY) return (l[2] + l[3]) - (l[0] + l[1]);
  return 0;
}

template <unsigned kTerms, bool kUpdate>
double backward_shaped(uint8_t code, cd* phi, cd* psi, uint64_t s, uint64_t begin, uint64_t end, const Mat2& m) {
  return with_code(code, [&](auto c) {
    return s == 1 ? backward_adjacent<c(), kUpdate>(phi, psi, begin, end, m)
                  : backward_runs<c(), kTerms, kUpdate>(phi, psi, s, begin, end, m);
  });
}

template <bool kUpdate>
double backward_any(uint8_t code, cd* phi, cd* psi, uint64_t s, uint64_t begin, uint64_t end, const Mat2& m) {
  switch (terms_of(m)) {
    case kReal: return backward_shaped<kReal, kUpdate>(code, phi, psi, s, begin, end, m);
    case kDiag: return backward_shaped<kDiag, kUpdate>(code, phi, psi, s, begin, end, m);
    case kCross: return backward_shaped<kCross, kUpdate>(code, phi, psi, s, begin, end, m);
    default: return backward_shaped<kGeneral, kUpdate>(code, phi, psi, s, begin, end, m);
  }
}

}  // namespace

cd dot_pairs(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end) {
  return with_code(code, [&](auto c) -> cd {
    if constexpr (c() == 0) {
      return 0;
    } else {
      return s == 1 ? dot_adjacent<c()>(a, b, begin, end) : dot_runs<c()>(a, b, s, begin, end);
    }
  });
}

double backward_pairs(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin, uint64_t end,
                      const Mat2& m) {
  return update_psi ? backward_any<true>(code, phi, psi, s, begin, end, m)
                    : backward_any<false>(code, phi, psi, s, begin, end, m);
}

}  // namespace zl::grad::avx2
