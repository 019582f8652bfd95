/*
 * Checks the phase walk against theta evaluated index by index. This covers both the table and
 * plain forms, sequential and parallel runs, a slice at a non-zero base, and the table turned off
 * through the environment, and confirms that a long walk stays within 1e-13. For permutations,
 * gather and scatter are compared exactly with a reference built by composing CNOTs, and
 * perm_gather_config is checked against its environment overrides.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "sv/perm.hpp"
#include "sv/phase.hpp"
#include "sv/test_util.hpp"

namespace zl::sv {
namespace {

using testing::expect_near;
using testing::random_state;

// Couplings are written to both triangles and the diagonal stays zero, as PhasePlan requires. The
// linear terms grow with j, for example lin[11] = 7.8 when n = 12.
PhasePlan plan_with(unsigned n, const std::vector<std::tuple<unsigned, unsigned, double>>& couplings) {
  PhasePlan p;
  p.n = n;
  p.global = 0.3;
  p.lin.resize(n);
  p.quad.assign(n * n, 0.0);
  for (unsigned j = 0; j < n; ++j) p.lin[j] = 0.1 + 0.7 * j;
  for (auto [a, b, w] : couplings) p.quad[a * n + b] = p.quad[b * n + a] = w;
  return p;
}

// The reference treats the vector position x as the full basis index, so it matches runs at base
// 0.
std::vector<cd> direct(const PhasePlan& p, std::vector<cd> v) {
  for (uint64_t x = 0; x < v.size(); ++x) v[x] *= std::polar(1.0, phase_at(p, x));
  return v;
}

TEST(Phase, BothFormsMatchDirectEvaluation) {
  const unsigned n = 12;
  // In chain no qubit has more than two partners, so the table builds. In star, qubit 0 has five
  // partners, so the build fails and the plain walk is exercised.
  const auto chain = plan_with(n, {{0, 1, 0.4}, {1, 2, -1.1}, {2, 3, 2.0}, {5, 11, 0.9}, {7, 8, 0.25}});
  const auto star = plan_with(n, {{0, 1, 0.4}, {0, 2, 0.5}, {0, 3, 0.6}, {0, 4, 0.7}, {0, 9, 0.8}});
  ASSERT_TRUE(build_phase_fast(chain).has_value());
  EXPECT_FALSE(build_phase_fast(star).has_value());
  for (const auto* p : {&chain, &star}) {
    const auto in = random_state(n, 3);
    const auto want = direct(*p, in);
    auto plain = in;
    apply_phase_run(*p, plain.data(), plain.size(), 0);
    expect_near(plain, want, 1e-12);
    for (bool parallel : {false, true}) {
      auto v = in;
      apply_phase_inplace(*p, v.data(), v.size(), parallel);
      expect_near(v, want, 1e-12);
    }
    // A chunk at a non-zero base re-anchors there.
    auto tail = in;
    // Only the second half is transformed, starting its walk at base 1024, and only those 1024
    // entries are compared.
    apply_phase_run(*p, tail.data() + 1024, 1024, 1024);
    for (uint64_t i = 1024; i < 2048; ++i) ASSERT_LT(std::abs(tail[i] - want[i]), 1e-12);
  }
  // Forces the plain walk for chain, which would otherwise use the table. The same seed 3
  // regenerates the identical input for the reference below.
  setenv("ZL_PHASE_TABLE", "0", 1);
  auto v = random_state(n, 3);
  apply_phase_inplace(chain, v.data(), v.size(), false);
  unsetenv("ZL_PHASE_TABLE");
  expect_near(v, direct(chain, random_state(n, 3)), 1e-12);
}

// Long walks stay accurate thanks to re-anchoring and compensated products.
TEST(Phase, LongRunStaysAccurate) {
  // With 2^18 amplitudes the walk passes 1023 anchors. The stride 977 samples about 270 indices
  // spread across the whole run.
  const unsigned n = 18;
  // Coupling qubits 0 and 17 makes the lowest and highest bits interact.
  auto p = plan_with(n, {{0, 17, 1.234567}, {3, 4, -2.5}});
  std::vector<cd> v(uint64_t{1} << n, cd(1, 0));
  apply_phase_run(p, v.data(), v.size(), 0);
  for (uint64_t x = 0; x < v.size(); x += 977) ASSERT_LT(std::abs(v[x] - std::polar(1.0, phase_at(p, x))), 1e-13);
}

// Each CNOT (c, t) is applied to every column in turn, which composes the map in circuit order.
// Column j is the image of the unit vector e_j.
PermInst cnot_chain_perm(unsigned n, const std::vector<std::pair<unsigned, unsigned>>& cnots) {
  PermInst p;
  p.forward_cols.resize(n);
  for (unsigned j = 0; j < n; ++j) p.forward_cols[j] = uint64_t{1} << j;
  for (auto [c, t] : cnots)
    for (auto& col : p.forward_cols) col ^= ((col >> c) & 1) << t;
  // Inverse by brute force (n is small here).
  std::vector<uint64_t> inv(uint64_t{1} << n);
  // Enumerates all 2^n inputs, which is only feasible because n is small and relies on the map
  // being a bijection.
  for (uint64_t x = 0; x < inv.size(); ++x) inv[perm_forward(p, x)] = x;
  // F^-1 is linear, so for each byte t and byte value v the table holds the XOR of F^-1 over v's
  // set bits. With n = 17 that gives 3 tables, or 768 words.
  const unsigned tables = (n + 7) / 8;
  p.gather_tables.assign(256 * tables, 0);
  for (unsigned t = 0; t < tables; ++t)
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned j = 0; j < 8; ++j)
        if (((v >> j) & 1) && 8 * t + j < n) p.gather_tables[t * 256 + v] ^= inv[uint64_t{1} << (8 * t + j)];
  return p;
}

// want places in[x] at F(x). The tolerance is 0 because a permutation only moves amplitudes. The
// prefetch values 1, 32 and 2^20 include one larger than the whole state.
TEST(Perm, GatherAndScatterAgreeWithCnots) {
  const unsigned n = 17;
  const std::vector<std::pair<unsigned, unsigned>> cnots = {{0, 5}, {5, 16}, {9, 0}, {16, 3}, {2, 9}};
  const auto p = cnot_chain_perm(n, cnots);
  const auto in = random_state(n, 8);
  std::vector<cd> want(in.size());
  for (uint64_t x = 0; x < in.size(); ++x) want[perm_forward(p, x)] = in[x];
  for (bool parallel : {false, true}) {
    for (uint64_t pf : {uint64_t{1}, uint64_t{32}, uint64_t{1} << 20}) {
      std::vector<cd> out(in.size());
      apply_perm_run(p, in.data(), out.data(), in.size(), pf, parallel);
      expect_near(out, want, 0.0);
    }
    std::vector<cd> out(in.size());
    apply_perm_scatter(p, in.data(), out.data(), in.size(), parallel);
    expect_near(out, want, 0.0);
  }
}

// The test expects the following: with two byte tables (512 words) the default config is (32, 2);
// ZL_PERM_PF "0" gives 1 and the unparsable "x" falls back to 32; ZL_PERM_SWEEP "0" gives no
// config; and four tables (1024 words) give none either.
TEST(Perm, GatherConfigRules) {
  PermInst p;
  p.gather_tables.assign(512, 0);
  EXPECT_EQ(perm_gather_config(p), std::make_pair(uint64_t{32}, uint64_t{2}));
  setenv("ZL_PERM_PF", "0", 1);
  EXPECT_EQ(perm_gather_config(p)->first, 1u);
  setenv("ZL_PERM_PF", "x", 1);
  EXPECT_EQ(perm_gather_config(p)->first, 32u);
  unsetenv("ZL_PERM_PF");
  setenv("ZL_PERM_SWEEP", "0", 1);
  EXPECT_FALSE(perm_gather_config(p).has_value());
  unsetenv("ZL_PERM_SWEEP");
  p.gather_tables.assign(1024, 0);
  EXPECT_FALSE(perm_gather_config(p).has_value());
}

}  // namespace
}  // namespace zl::sv
