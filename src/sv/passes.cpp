#include "sv/passes.hpp"

#include <algorithm>

#include "core/cpu.hpp"
#include "core/env.hpp"
#include "sv/passes_avx2.hpp"

namespace zl::sv {

bool pair_v2_enabled() {
  static const bool on = core::env::equals("ZL_PAIR_V2", "1");
  return on;
}

uint64_t pair_simd_min() {
  static const uint64_t v = core::env::unsigned_value("ZL_PAIR_MIN", false).value_or(4096);
  return v;
}

uint64_t scale_simd_min() {
  static const uint64_t v = core::env::unsigned_value("ZL_SCALE_MIN", false).value_or(4096);
  return v;
}

void pair_pass_scalar(cd* a, uint64_t len, uint64_t s, const Mat2& m) {
  const cd m00 = m.m[0], m01 = m.m[1], m10 = m.m[2], m11 = m.m[3];
  const uint64_t block = 2 * s;
  for (uint64_t b = 0; b + block <= len; b += block) {
    cd* lo = a + b;
    cd* hi = lo + s;
    for (uint64_t i = 0; i < s; ++i) {
      const cd x0 = lo[i], x1 = hi[i];
      lo[i] = m00 * x0 + m01 * x1;
      hi[i] = m10 * x0 + m11 * x1;
    }
  }
}

void pair_pass_any(cd* a, uint64_t len, uint64_t s, const Mat2& m) {
  if (!core::simd_enabled()) return pair_pass_scalar(a, len, s, m);
  const bool v2 = pair_v2_enabled();
  if (s == 1) {
    v2 ? avx2::pair_pass_stride1_v2(a, len, m) : avx2::pair_pass_stride1(a, len, m);
  } else {
    v2 ? avx2::pair_pass_runs_v2(a, len, s, m) : avx2::pair_pass_runs(a, len, s, m);
  }
}

void pair_pass(cd* a, uint64_t len, uint64_t s, const Mat2& m) {
  if (core::simd_enabled() && len >= pair_simd_min()) return pair_pass_any(a, len, s, m);
  pair_pass_scalar(a, len, s, m);
}

void swap_runs(cd* a, uint64_t i, uint64_t j, uint64_t count) {
  if (count > 1 && core::simd_enabled()) return avx2::swap_runs_avx2(a, i, j, count);
  for (uint64_t k = 0; k < count; ++k) std::swap(a[i + k], a[j + k]);
}

void pattern_scale_periodic(cd* a, uint64_t len, uint64_t base, const cd* table,
                            uint64_t period) {
  const uint64_t mask = period - 1;
  if (core::simd_enabled() && len >= scale_simd_min())
    return avx2::mul_by_table_phase_avx2(a, table, len, base & mask, period);
  for (uint64_t j = 0; j < len; ++j) a[j] *= table[(base + j) & mask];
}

void scale_run(cd* a, uint64_t len, cd c) {
  if (core::simd_enabled() && len >= scale_simd_min()) return avx2::scale_const_avx2(a, len, c);
  for (uint64_t j = 0; j < len; ++j) a[j] *= c;
}

namespace {

constexpr unsigned kTableBits = 9;  // periodic tables up to 2^10 entries

bool is_exact_one(cd c) { return c.real() == 1.0 && c.imag() == 0.0; }

// Calls f(offset, length, b) for the runs of [base, base+len) within which
// bit q of the global index is constant (b = that bit).
template <typename F>
void for_runs_of_bit(uint64_t len, uint64_t base, unsigned q, F&& f) {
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

void diag1_pass(cd* a, uint64_t len, uint64_t base, unsigned q, cd d0, cd d1) {
  if (q < kTableBits) {
    const uint64_t period = uint64_t{2} << q;
    cd table[(2 << kTableBits) + 2];
    for (uint64_t i = 0; i < period; ++i) table[i] = (i >> q) & 1 ? d1 : d0;
    table[period] = table[0];
    table[period + 1] = table[1];
    return pattern_scale_periodic(a, len, base, table, period);
  }
  for_runs_of_bit(len, base, q, [&](uint64_t off, uint64_t run, uint64_t bit) {
    const cd f = bit ? d1 : d0;
    if (!is_exact_one(f)) scale_run(a + off, run, f);
  });
}

void diag2_pass(cd* a, uint64_t len, uint64_t base, unsigned q0, unsigned q1, const cd diag[4]) {
  const unsigned lo = std::min(q0, q1), hi = std::max(q0, q1);
  auto entry = [&](uint64_t index) {
    return diag[2 * ((index >> q0) & 1) + ((index >> q1) & 1)];
  };
  if (hi < kTableBits) {
    const uint64_t period = uint64_t{2} << hi;
    cd table[(2 << kTableBits) + 2];
    for (uint64_t i = 0; i < period; ++i) table[i] = entry(i);
    table[period] = table[0];
    table[period + 1] = table[1];
    return pattern_scale_periodic(a, len, base, table, period);
  }
  if (lo < kTableBits) {
    // One table per value of the high bit, period set by the low bit.
    const uint64_t period = uint64_t{2} << lo;
    cd tables[2][(2 << kTableBits) + 2];
    for (uint64_t h = 0; h < 2; ++h) {
      for (uint64_t i = 0; i < period; ++i) tables[h][i] = entry(i | (h << hi));
      tables[h][period] = tables[h][0];
      tables[h][period + 1] = tables[h][1];
    }
    for_runs_of_bit(len, base, hi, [&](uint64_t off, uint64_t run, uint64_t bit) {
      pattern_scale_periodic(a + off, run, base + off, tables[bit], period);
    });
    return;
  }
  // Both bits high: runs within which both are constant.
  for_runs_of_bit(len, base, hi, [&](uint64_t off, uint64_t run, uint64_t) {
    for_runs_of_bit(run, base + off, lo, [&](uint64_t off2, uint64_t run2, uint64_t) {
      const cd f = entry(base + off + off2);
      if (!is_exact_one(f)) scale_run(a + off + off2, run2, f);
    });
  });
}

}  // namespace zl::sv
