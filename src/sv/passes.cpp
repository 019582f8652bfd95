/*
 * Chooses, for each inner pass, between a scalar loop and an AVX2 form, and builds the diagonal
 * passes on top of the periodic-table and constant-run scalings. Pair passes mix amplitudes a
 * stride apart with a 2x2 matrix. The double lane goes vector only from ZL_PAIR_MIN amplitudes up,
 * while the single lane goes vector whenever SIMD is on. ZL_PAIR_V2 and ZL_PAIR_V2_F32 pick the
 * second-generation kernels. Diagonal passes turn per-bit factors into either a table of period 2
 * << bit or runs of one constant factor. They always index by base plus offset, so a chunk gets
 * the same factors it would get inside the whole buffer.
 */
#include "sv/passes.hpp"

#include <algorithm>

#include "core/cpu.hpp"
#include "core/env.hpp"
#include "sv/passes_avx2.hpp"

namespace zl::sv {

bool pair_v2_enabled() {
  // Read once into a function-local static on first call, so changing the variable later in the
  // process has no effect.
  static const bool on = core::env::equals("ZL_PAIR_V2", "1");
  return on;
}

bool pair_v2_f32_enabled() {
  static const bool on = core::env::equals("ZL_PAIR_V2_F32", "1");
  return on;
}

uint64_t pair_simd_min() {
  // Used only by the double-precision pair_pass; it stays 4096 when the environment gives no
  // value.
  static const uint64_t v = core::env::unsigned_value("ZL_PAIR_MIN", false).value_or(4096);
  return v;
}

uint64_t scale_simd_min() {
  // Threshold for vector scaling in the double lane only (see vector_scale); the single lane
  // ignores it.
  static const uint64_t v = core::env::unsigned_value("ZL_SCALE_MIN", false).value_or(4096);
  return v;
}

// Reference pair pass: each block of 2s amplitudes splits into lo = [b, b+s) and hi = [b+s, b+2s),
// and pair i is (lo[i], hi[i]). Both are read before either is written, so hi is computed from the
// old lo. For s = 2 and len = 10 the pairs are (0,2), (1,3), (4,6), (5,7), and amplitudes 8 and 9
// stay unchanged.
template <typename C>
void pair_pass_scalar(C* a, uint64_t len, uint64_t s, const Mat2T<C>& m) {
  const C m00 = m.m[0], m01 = m.m[1], m10 = m.m[2], m11 = m.m[3];
  const uint64_t block = 2 * s;
  for (uint64_t b = 0; b + block <= len; b += block) {
    C* lo = a + b;
    C* hi = lo + s;
    for (uint64_t i = 0; i < s; ++i) {
      const C x0 = lo[i], x1 = hi[i];
      lo[i] = m00 * x0 + m01 * x1;
      hi[i] = m10 * x0 + m11 * x1;
    }
  }
}

namespace {

// The vector form for the stride, first or second generation.
template <typename C>
void pair_pass_vector(C* a, uint64_t len, uint64_t s, const Mat2T<C>& m, bool v2) {
  // Stride 1 puts both members of a pair side by side, which needs in-register shuffles, so it has
  // its own kernels; every other stride works on contiguous runs of s amplitudes.
  if (s == 1) {
    v2 ? avx2::pair_pass_stride1_v2(a, len, m) : avx2::pair_pass_stride1(a, len, m);
  } else {
    v2 ? avx2::pair_pass_runs_v2(a, len, s, m) : avx2::pair_pass_runs(a, len, s, m);
  }
}

}  // namespace

void pair_pass_any(cd* a, uint64_t len, uint64_t s, const Mat2& m) {
  // Unlike pair_pass, the vector form runs here for any length once SIMD is enabled.
  if (!core::simd_enabled()) return pair_pass_scalar(a, len, s, m);
  pair_pass_vector(a, len, s, m, pair_v2_enabled());
}

void pair_pass(cd* a, uint64_t len, uint64_t s, const Mat2& m) {
  // With SIMD on, double buffers shorter than ZL_PAIR_MIN (4096 by default) still take the scalar
  // loop.
  if (core::simd_enabled() && len >= pair_simd_min()) return pair_pass_any(a, len, s, m);
  pair_pass_scalar(a, len, s, m);
}

void pair_pass(cf* a, uint64_t len, uint64_t s, const Mat2f& m) {
  // No length threshold in the single lane; ZL_PAIR_V2_F32 picks the generation independently of
  // ZL_PAIR_V2.
  if (!core::simd_enabled()) return pair_pass_scalar(a, len, s, m);
  pair_pass_vector(a, len, s, m, pair_v2_f32_enabled());
}

// Explicit instantiations, since the template body exists only in this file while the header
// declares it for both lanes.
template void pair_pass_scalar(cd*, uint64_t, uint64_t, const Mat2&);
template void pair_pass_scalar(cf*, uint64_t, uint64_t, const Mat2f&);

namespace {

// Vector forms of the double lane start at their thresholds; the single
// lane has none.
bool vector_scale(cd*, uint64_t len) { return core::simd_enabled() && len >= scale_simd_min(); }
// Overloaded on the pointer type so the shared templates below pick their lane's rule at compile
// time; the length is unused in the single lane.
bool vector_scale(cf*, uint64_t) { return core::simd_enabled(); }

template <typename C>
void swap_runs_impl(C* a, uint64_t i, uint64_t j, uint64_t count) {
  // A count of 0 or 1 always takes the scalar loop.
  if (count > 1 && core::simd_enabled()) return avx2::swap_runs_avx2(a, i, j, count);
  for (uint64_t k = 0; k < count; ++k) std::swap(a[i + k], a[j + k]);
}

template <typename C>
void pattern_scale_impl(C* a, uint64_t len, uint64_t base, const C* table, uint64_t period) {
  // The period must be a power of two for the mask to act as a modulo: period 8 and base 13 give
  // mask 7, so a[0] uses table[5]. The vector form receives only the starting phase base & mask.
  const uint64_t mask = period - 1;
  if (vector_scale(a, len)) return avx2::mul_by_table_phase_avx2(a, table, len, base & mask, period);
  for (uint64_t j = 0; j < len; ++j) a[j] *= table[(base + j) & mask];
}

template <typename C>
void scale_run_impl(C* a, uint64_t len, C c) {
  if (vector_scale(a, len)) return avx2::scale_const_avx2(a, len, c);
  for (uint64_t j = 0; j < len; ++j) a[j] *= c;
}

}  // namespace

void swap_runs(cd* a, uint64_t i, uint64_t j, uint64_t count) { swap_runs_impl(a, i, j, count); }
void swap_runs(cf* a, uint64_t i, uint64_t j, uint64_t count) { swap_runs_impl(a, i, j, count); }
void pattern_scale_periodic(cd* a, uint64_t len, uint64_t base, const cd* table, uint64_t period) {
  pattern_scale_impl(a, len, base, table, period);
}
void pattern_scale_periodic(cf* a, uint64_t len, uint64_t base, const cf* table, uint64_t period) {
  pattern_scale_impl(a, len, base, table, period);
}
void scale_run(cd* a, uint64_t len, cd c) { scale_run_impl(a, len, c); }
void scale_run(cf* a, uint64_t len, cf c) { scale_run_impl(a, len, c); }

namespace {

// Tables are built only when the tabulated bit is below 9, so a period of 2 << bit is at most 512
// and fits the stack arrays of 2^10 + kPad entries.
constexpr unsigned kTableBits = 9;  // periodic tables up to 2^10 entries
// Copies of the first entries after the period let a vector read that starts near the end run on
// without wrapping. The i % period covers periods shorter than kPad: period 2 pads as t0, t1, t0,
// t1.
constexpr unsigned kPad = 4;        // entries repeated after a table (vector reads)

template <typename C>
void pad_table(C* table, uint64_t period) {
  for (unsigned i = 0; i < kPad; ++i) table[period + i] = table[i % period];
}

template <typename C>
bool is_exact_one(C c) { return c.real() == 1 && c.imag() == 0; }

// Calls f(offset, length, b) for the runs of [base, base+len) within which
// bit q of the global index is constant (b = that bit).
template <typename F>
void for_runs_of_bit(uint64_t len, uint64_t base, unsigned q, F&& f) {
  // Each run ends at the next multiple of 2^q in global index. For base 5, len 10, q 2, the calls
  // are (offset 0, run 3, bit 1), (3, 4, 0), (7, 3, 1).
  const uint64_t step = uint64_t{1} << q;
  uint64_t pos = 0;
  while (pos < len) {
    const uint64_t g = base + pos;
    const uint64_t run = std::min(len - pos, step - (g & (step - 1)));
    f(pos, run, (g >> q) & 1);
    pos += run;
  }
}

}  // namespace

template <typename C>
void diag1_pass(C* a, uint64_t len, uint64_t base, unsigned q, C d0, C d1) {
  // Below 9 bits the factor pattern repeats every 2 << q indices and is small enough to tabulate;
  // from 9 up, each run holds at most one factor and is scaled by that constant.
  if (q < kTableBits) {
    const uint64_t period = uint64_t{2} << q;
    C table[(2 << kTableBits) + kPad];
    // For q = 1 the table of period 4 reads d0, d0, d1, d1.
    for (uint64_t i = 0; i < period; ++i) table[i] = (i >> q) & 1 ? d1 : d0;
    pad_table(table, period);
    return pattern_scale_periodic(a, len, base, table, period);
  }
  // Runs whose factor is exactly one are skipped, so their amplitudes, even inf or NaN, stay
  // bit-for-bit unchanged.
  for_runs_of_bit(len, base, q, [&](uint64_t off, uint64_t run, uint64_t bit) {
    const C f = bit ? d1 : d0;
    if (!is_exact_one(f)) scale_run(a + off, run, f);
  });
}

template <typename C>
void diag2_pass(C* a, uint64_t len, uint64_t base, unsigned q0, unsigned q1, const C diag[4]) {
  const unsigned lo = std::min(q0, q1), hi = std::max(q0, q1);
  auto entry = [&](uint64_t index) {
    // The bit at q0 selects the upper pair of diag and the bit at q1 the entry within it:
    // diag[2*b0 + b1].
    return diag[2 * ((index >> q0) & 1) + ((index >> q1) & 1)];
  };
  // With both bits below 9, one table of period 2 << hi covers every combination of the two bits.
  if (hi < kTableBits) {
    const uint64_t period = uint64_t{2} << hi;
    C table[(2 << kTableBits) + kPad];
    for (uint64_t i = 0; i < period; ++i) table[i] = entry(i);
    pad_table(table, period);
    return pattern_scale_periodic(a, len, base, table, period);
  }
  // Only the low bit fits a table: while the high bit is constant, the pattern repeats with period
  // 2 << lo, and tables[h] holds it with the high bit set to h.
  if (lo < kTableBits) {
    // One table per value of the high bit, period set by the low bit.
    const uint64_t period = uint64_t{2} << lo;
    C tables[2][(2 << kTableBits) + kPad];
    for (uint64_t h = 0; h < 2; ++h) {
      for (uint64_t i = 0; i < period; ++i) tables[h][i] = entry(i | (h << hi));
      pad_table(tables[h], period);
    }
    for_runs_of_bit(len, base, hi, [&](uint64_t off, uint64_t run, uint64_t bit) {
      // Passing base + off keeps each run's table phase tied to the global index.
      pattern_scale_periodic(a + off, run, base + off, tables[bit], period);
    });
    return;
  }
  // Both bits high: runs within which both are constant.
  for_runs_of_bit(len, base, hi, [&](uint64_t off, uint64_t run, uint64_t) {
    // Splitting each high-bit run at changes of the low bit makes both bits constant within a
    // sub-run, so the factor at its first global index holds for all of it.
    for_runs_of_bit(run, base + off, lo, [&](uint64_t off2, uint64_t run2, uint64_t) {
      const C f = entry(base + off + off2);
      if (!is_exact_one(f)) scale_run(a + off + off2, run2, f);
    });
  });
}

template void diag1_pass(cd*, uint64_t, uint64_t, unsigned, cd, cd);
template void diag1_pass(cf*, uint64_t, uint64_t, unsigned, cf, cf);
template void diag2_pass(cd*, uint64_t, uint64_t, unsigned, unsigned, const cd[4]);
template void diag2_pass(cf*, uint64_t, uint64_t, unsigned, unsigned, const cf[4]);

}  // namespace zl::sv
