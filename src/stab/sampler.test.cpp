#include "stab/sampler.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/rng.hpp"
#include "stab/reference.test.hpp"
#include "stab/tableau.hpp"

namespace zl::stab {
namespace {

using testing::RandomGate;
using testing::RefStatevector;
using testing::RefTableau;

std::map<std::string, uint64_t> ordered(const SampleCounts& c) { return {c.begin(), c.end()}; }

StabilizerTableau build(size_t n, const std::vector<RandomGate>& gates) {
  StabilizerTableau t(n);
  for (const auto& g : gates) t.apply_gate(g.name, std::vector<uint64_t>{g.a, g.b});
  return t;
}

// Restores the pool size a test changed.
class ThreadCount {
 public:
  ThreadCount() : saved_(omp_get_max_threads()) {}
  ~ThreadCount() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

// Exact counts against the plain reference, which measures with row
// products one bit at a time; sizes around word boundaries, circuits deep
// enough to mix random and determined outcomes.
TEST(StabilizerSampler, CountsMatchReference) {
  for (size_t n : {1, 2, 5, 63, 64, 65, 100, 130}) {
    for (uint64_t variant = 0; variant < 3; ++variant) {
      // Short circuits leave many determined qubits, long ones few.
      const size_t depth = variant == 0 ? n / 2 + 1 : variant == 1 ? 2 * n : 8 * n;
      const auto gates = testing::random_circuit(n, depth, 77 * n + variant);
      const StabilizerTableau t = build(n, gates);
      RefTableau ref(n);
      for (const auto& g : gates) ref.apply(g.name, g.a, g.b);
      const uint64_t seed = 1234 + n + variant;
      ASSERT_EQ(ordered(t.sample(40, seed)), ref.sample(40, seed)) << "n " << n << " variant " << variant;
    }
  }
}

// Every sampled key has non-zero probability, and every key of large
// probability turns up.
TEST(StabilizerSampler, SupportMatchesStatevector) {
  for (size_t n = 1; n <= 4; ++n) {
    for (uint64_t seed = 0; seed < 10; ++seed) {
      const auto gates = testing::random_circuit(n, 10, 500 + 10 * n + seed);
      RefStatevector sv(n);
      for (const auto& g : gates) sv.apply(g.name, g.a, g.b);
      const auto counts = build(n, gates).sample(400, seed);
      uint64_t total = 0;
      for (const auto& [key, c] : counts) {
        size_t index = 0;
        for (size_t q = 0; q < n; ++q) index |= size_t(key[q] == '1') << q;
        EXPECT_GT(std::norm(sv.amp[index]), 1e-9) << key;
        total += c;
      }
      EXPECT_EQ(total, 400u);
      size_t support = 0;
      for (const auto& a : sv.amp) support += std::norm(a) > 1e-9;
      EXPECT_EQ(counts.size(), support) << "n " << n << " seed " << seed;
    }
  }
}

TEST(StabilizerSampler, KnownStates) {
  EXPECT_EQ(ordered(StabilizerTableau(3).sample(25, 9)), (std::map<std::string, uint64_t>{{"000", 25}}));
  EXPECT_EQ(ordered(StabilizerTableau(3).sample(25, 10)), (std::map<std::string, uint64_t>{{"000", 25}}));
  // Qubit 0 is the leftmost character.
  auto x0 = StabilizerTableau::from_gate_list(2, {{"X", {0}}});
  EXPECT_EQ(ordered(x0.sample(7, 1)), (std::map<std::string, uint64_t>{{"10", 7}}));
  x0.apply_gate("RESET", std::vector<uint64_t>{0});
  x0.apply_gate("MEASURE", std::vector<uint64_t>{0});
  EXPECT_EQ(ordered(x0.sample(7, 2)), (std::map<std::string, uint64_t>{{"10", 7}}));

  const auto bell = StabilizerTableau::from_gate_list(2, {{"H", {0}}, {"CX", {0, 1}}});
  const auto counts = bell.sample(1000, 5);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_GT(counts.at("00"), 400u);
  EXPECT_GT(counts.at("11"), 400u);

  // Sampling leaves the tableau as it was.
  const auto fresh = StabilizerTableau::from_gate_list(2, {{"H", {0}}, {"CX", {0, 1}}}).to_raw();
  const auto after = bell.to_raw();
  EXPECT_TRUE(std::equal(fresh.z.begin(), fresh.z.end(), after.z.begin(), after.z.end()));
  EXPECT_TRUE(std::equal(fresh.x.begin(), fresh.x.end(), after.x.begin(), after.x.end()));
  EXPECT_TRUE(std::equal(fresh.r.begin(), fresh.r.end(), after.r.begin(), after.r.end()));
}

TEST(StabilizerSampler, EmptyCases) {
  EXPECT_EQ(ordered(StabilizerTableau(0).sample(5, 3)), (std::map<std::string, uint64_t>{{"", 5}}));
  EXPECT_EQ(ordered(StabilizerTableau(0).sample(5, std::nullopt)), (std::map<std::string, uint64_t>{{"", 5}}));
  EXPECT_TRUE(StabilizerTableau(4).sample(0, 3).empty());
  EXPECT_TRUE(StabilizerTableau(4).sample(0, std::nullopt).empty());
}

// One qubit in |+>: the outcome is the top bit of the first keystream word.
TEST(StabilizerSampler, OutcomeIsTopBitOfFirstWord) {
  const auto plus = StabilizerTableau::from_gate_list(1, {{"H", {0}}});
  for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{42}, ~uint64_t{0}}) {
    const char expected = (core::ChaChaRng(seed).next_u32() >> 31) ? '1' : '0';
    EXPECT_EQ(ordered(plus.sample(1, seed)), (std::map<std::string, uint64_t>{{std::string(1, expected), 1}}));
  }
  // Shot t is keyed from seed + t, wrapping at 2^64.
  const auto two = plus.sample(2, ~uint64_t{0});
  std::map<std::string, uint64_t> expected;
  for (uint64_t s : {~uint64_t{0}, uint64_t{0}}) ++expected[(core::ChaChaRng(s).next_u32() >> 31) ? "1" : "0"];
  EXPECT_EQ(ordered(two), expected);
}

TEST(StabilizerSampler, SameCountsForEveryThreadCount) {
  ThreadCount restore;
  const auto t = build(70, testing::random_circuit(70, 200, 3));
  omp_set_num_threads(1);
  const auto serial = t.sample(3000, 99);
  EXPECT_EQ(t.sample(3000, 99), serial) << "not reproducible";
  for (int threads : {2, 3, 5}) {
    omp_set_num_threads(threads);
    EXPECT_EQ(t.sample(3000, 99), serial) << threads << " threads";
  }
  uint64_t total = 0;
  for (const auto& [key, c] : t.sample(500, std::nullopt)) total += c;
  EXPECT_EQ(total, 500u);
}

TEST(StabilizerSampler, PlanOfGhzState) {
  // GHZ on 0, 1, 2 with X on 2, then 127 idle qubits: one random bit; the
  // other outcomes follow it, and the masks need one word.
  auto t = StabilizerTableau::from_gate_list(130, {{"H", {0}}, {"CX", {0, 1}}, {"CX", {1, 2}}, {"X", {2}}});
  const SamplePlan plan = build_sample_plan(t.columns());
  ASSERT_EQ(plan.entries.size(), 130u);
  EXPECT_EQ(plan.random_count, 1u);
  EXPECT_EQ(plan.mask_words, 1u);
  EXPECT_TRUE(plan.entries[0].random);
  EXPECT_EQ(plan.entries[0].index, 0u);
  for (size_t q = 1; q < 130; ++q) {
    const PlanEntry& e = plan.entries[q];
    ASSERT_FALSE(e.random) << q;
    EXPECT_EQ(e.constant, q == 2) << q;
    EXPECT_EQ(plan.mask(e)[0], q < 3 ? 1u : 0u) << q;
  }
}

}  // namespace
}  // namespace zl::stab
