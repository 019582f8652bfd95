/*
 * Checks each AVX2 pass in both lanes against pair_pass_scalar or a plain loop, skipping those
 * tests on CPUs without AVX2 and FMA. It then checks that the diagonal passes act by global index
 * when a buffer is processed in based chunks. It also checks that runs with a factor of exactly
 * one are left untouched. Vector and reference copies start from the same random_state seed so
 * they begin equal.
 */
#include "sv/passes.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/cpu.hpp"
#include "sv/passes_avx2.hpp"
#include "sv/test_util.hpp"

namespace zl::sv {
namespace {

using testing::expect_near;
using testing::random_state;

// All four entries are distinct and non-trivial, so a swapped or misplaced coefficient shows up in
// the comparison.
const Mat2 kM = {{cd(0.3, -0.1), cd(0.2, 0.7), cd(-0.5, 0.4), cd(0.9, 0.05)}};

TEST(Passes, VectorPairPassesMatchScalar) {
  if (!core::cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2/FMA";
  // Lengths such as 6 and 1030 leave trailing partial blocks for several strides (1030 with stride
  // 4 leaves 6), so the untouched tail is compared too.
  for (uint64_t len : {2u, 4u, 6u, 64u, 1024u, 1030u}) {
    for (uint64_t stride : {1u, 2u, 4u, 32u, 256u}) {
      // Skips combinations with no whole block to process.
      if (2 * stride > len) continue;
      // The seed depends only on len and stride, so ref and every v built in check start from
      // identical data.
      auto ref = random_state(11, static_cast<uint32_t>(len + stride));
      ref.resize(len);
      pair_pass_scalar(ref.data(), len, stride, kM);
      auto check = [&](auto&& pass) {
        auto v = random_state(11, static_cast<uint32_t>(len + stride));
        v.resize(len);
        pass(v.data());
        expect_near(v, ref);
      };
      // Both generations of the matching kernel are compared against the same scalar result.
      if (stride == 1) {
        check([&](cd* p) { avx2::pair_pass_stride1(p, len, kM); });
        check([&](cd* p) { avx2::pair_pass_stride1_v2(p, len, kM); });
      } else {
        check([&](cd* p) { avx2::pair_pass_runs(p, len, stride, kM); });
        check([&](cd* p) { avx2::pair_pass_runs_v2(p, len, stride, kM); });
      }
    }
  }
}

TEST(Passes, VectorScaleAndSwapMatchScalar) {
  if (!core::cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2/FMA";
  const cd c(0.6, -0.8);
  // Lengths 1 and 5 leave a scalar tail after the vector steps.
  for (uint64_t len : {1u, 2u, 5u, 8u, 1001u}) {
    auto a = random_state(10, 3);
    a.resize(len);
    auto b = a;
    avx2::scale_const_avx2(a.data(), len, c);
    for (auto& x : b) x *= c;
    expect_near(a, b);
  }
  auto a = random_state(6, 4);
  auto b = a;
  avx2::swap_runs_avx2(a.data(), 1, 40, 7);
  for (int k = 0; k < 7; ++k) std::swap(b[1 + k], b[40 + k]);
  // Swapping moves values without arithmetic, so the results must match exactly.
  expect_near(a, b, 0.0);
}

TEST(Passes, PeriodicTableMultiplyHonoursOffsetAndPadding) {
  if (!core::cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2/FMA";
  for (uint64_t period : {2u, 4u, 16u}) {
    std::vector<cd> table(period + 2);
    for (uint64_t i = 0; i < period; ++i) table[i] = std::polar(1.0, 0.3 * static_cast<double>(i));
    // The double lane reads two entries per step and needs two padding entries repeating the start
    // of the table.
    table[period] = table[0];
    table[period + 1] = table[1];
    // Offsets 1 and 3 start the vector reads mid-table; with period 2, offset 3 becomes phase 1.
    for (uint64_t offset : {0u, 1u, 3u}) {
      auto a = random_state(7, 9);
      a.resize(101);
      auto b = a;
      avx2::mul_by_table_phase_avx2(a.data(), table.data(), a.size(), offset % period, period);
      for (uint64_t j = 0; j < b.size(); ++j) b[j] *= table[(offset + j) % period];
      expect_near(a, b);
    }
  }
}

TEST(Passes, SinglePrecisionVectorPassesMatchScalar) {
  if (!core::cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2/FMA";
  const Mat2f m = {{cf(0.3f, -0.1f), cf(0.2f, 0.7f), cf(-0.5f, 0.4f), cf(0.9f, 0.05f)}};
  auto state = [](uint64_t len, uint32_t seed) {
    auto d = random_state(11, seed);
    std::vector<cf> v(len);
    for (uint64_t i = 0; i < len; ++i) v[i] = cf(static_cast<float>(d[i].real()), static_cast<float>(d[i].imag()));
    return v;
  };
  auto near = [](const std::vector<cf>& a, const std::vector<cf>& b) {
    // Single precision is compared with an absolute tolerance of 1e-5.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_LT(std::abs(a[i] - b[i]), 1e-5f) << i;
  };
  for (uint64_t len : {2u, 4u, 8u, 12u, 64u, 1024u}) {
    // Stride 2 reaches the dedicated stride2 kernel, and strides 8 and 32 reach the
    // second-generation run body, which needs s of at least 8.
    for (uint64_t stride : {1u, 2u, 4u, 8u, 32u}) {
      if (2 * stride > len) continue;
      auto want = state(len, 3);
      pair_pass_scalar(want.data(), len, stride, m);
      for (int gen = 0; gen < 2; ++gen) {
        auto v = state(len, 3);
        if (stride == 1) {
          gen ? avx2::pair_pass_stride1_v2(v.data(), len, m) : avx2::pair_pass_stride1(v.data(), len, m);
        } else {
          gen ? avx2::pair_pass_runs_v2(v.data(), len, stride, m) : avx2::pair_pass_runs(v.data(), len, stride, m);
        }
        near(v, want);
      }
    }
  }
  for (uint64_t period : {2u, 4u, 16u}) {
    std::vector<cf> table(period + 4);
    for (uint64_t i = 0; i < period; ++i) table[i] = std::polar(1.0f, 0.3f * static_cast<float>(i));
    // The single lane reads four entries per step and so needs four padding entries; for period 2
    // they alternate t0, t1.
    for (uint64_t i = 0; i < 4; ++i) table[period + i] = table[i % period];
    for (uint64_t offset : {0u, 1u, 3u}) {
      // Length 103 leaves a scalar tail of 3 after the four-wide steps.
      auto a = state(103, 9);
      auto b = a;
      avx2::mul_by_table_phase_avx2(a.data(), table.data(), a.size(), offset % period, period);
      for (uint64_t j = 0; j < b.size(); ++j) b[j] *= table[(offset + j) % period];
      near(a, b);
    }
  }
  auto a = state(37, 4);
  auto b = a;
  avx2::scale_const_avx2(a.data(), a.size(), cf(0.6f, -0.8f));
  for (auto& x : b) x *= cf(0.6f, -0.8f);
  near(a, b);
  // The swapped runs of 9 amplitudes leave one amplitude for the scalar tail after two four-wide
  // steps.
  avx2::swap_runs_avx2(a.data(), 1, 20, 9);
  for (int k = 0; k < 9; ++k) std::swap(b[1 + k], b[20 + k]);
  near(a, b);
}

// Diagonal passes on a chunk with a base must act by global index.
TEST(Passes, DiagonalPassesUseGlobalIndices) {
  const cd d[4] = {cd(0, 1), cd(2, 0), cd(1, 0), cd(-1, 0.5)};
  const unsigned n = 13;
  struct Case { unsigned q0, q1; };
  // The cases reach every branch of diag2_pass: both bits below 9 ((0,3) and (8,2)), only the low
  // bit ((10,1)), and neither ((12,9) and (9,11)). diag1_pass on q0 takes the table for 0 and 8
  // and runs otherwise.
  for (Case c : {Case{0, 3}, Case{8, 2}, Case{10, 1}, Case{12, 9}, Case{9, 11}}) {
    auto full = random_state(n, 5);
    auto expect = full;
    for (uint64_t i = 0; i < expect.size(); ++i) expect[i] *= d[2 * ((i >> c.q0) & 1) + ((i >> c.q1) & 1)];
    // Three uneven chunks.
    const uint64_t cuts[] = {0, 1000, 5000, full.size()};
    for (int k = 0; k < 3; ++k)
      diag2_pass(full.data() + cuts[k], cuts[k + 1] - cuts[k], cuts[k], c.q0, c.q1, d);
    expect_near(full, expect);

    auto one = random_state(n, 6);
    auto expect1 = one;
    for (uint64_t i = 0; i < one.size(); ++i) expect1[i] *= (i >> c.q0) & 1 ? d[3] : d[0];
    for (int k = 0; k < 3; ++k)
      diag1_pass(one.data() + cuts[k], cuts[k + 1] - cuts[k], cuts[k], c.q0, d[0], d[3]);
    expect_near(one, expect1);
  }
}

// A run factor of exactly one is skipped; anything else is applied.
TEST(Passes, ExactUnitRunsAreSkipped) {
  // inf * (1+0i) would give a NaN imaginary part: only a skipped run keeps 0.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<cd> a(1 << 13, cd(inf, 0));
  // q = 12 is above the table limit, so the run path applies: indices below 4096 get factor 2, and
  // the rest get exactly 1 and are skipped.
  diag1_pass(a.data(), a.size(), 0, 12, cd(2, 0), cd(1, 0));
  EXPECT_EQ(a[1 << 12].imag(), 0.0);
  EXPECT_TRUE(std::isnan(a[0].imag()));
  std::vector<cd> b(1 << 13, cd(1, 0));
  diag1_pass(b.data(), b.size(), 0, 12, cd(1, 0), cd(1, 1e-17));
  // (1, 1e-17) is not exactly one, so the upper run is scaled and picks up the tiny imaginary
  // part.
  EXPECT_EQ(b[1 << 12], cd(1, 1e-17));
}

}  // namespace
}  // namespace zl::sv
