/*
 * Checks the generator against stored reference words, that bulk fills continue the single-word
 * stream for any split, that uniform and bounded draws stay in range, and that generators keyed
 * from the operating system differ.
 */
#include "core/rng.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

namespace zl::core {

TEST(ChaChaRng, ReproducesReferenceVectors) {
  // ZL_TESTDATA_DIR must expand to a string literal, which is joined to the file name by literal
  // concatenation.
  std::ifstream in(ZL_TESTDATA_DIR "/chacha12_vectors.json");
  ASSERT_TRUE(in) << "missing test vectors";
  auto doc = nlohmann::json::parse(in);
  ASSERT_FALSE(doc["vectors"].empty());
  for (const auto& v : doc["vectors"]) {
    const uint64_t seed = v["seed"].get<uint64_t>();
    ChaChaRng words(seed);
    for (const auto& w : v["u32"]) EXPECT_EQ(words.next_u32(), w.get<uint32_t>()) << "seed " << seed;
    ChaChaRng draws(seed);
    for (const auto& w : v["u64"]) EXPECT_EQ(draws.next_u64(), w.get<uint64_t>()) << "seed " << seed;
  }
}

// Bulk words continue the single-word stream exactly, whatever the split.
TEST(ChaChaRng, BulkWordsMatchSingleWords) {
  for (uint64_t seed : {uint64_t{3}, ~uint64_t{0}}) {
    ChaChaRng one(seed);
    std::vector<uint32_t> expected(6000);
    for (auto& w : expected) w = one.next_u32();
    ChaChaRng bulk(seed);
    std::vector<uint32_t> got;
    // Sizes 0, 15, 16, 17 and 127 to 129, each followed by one next_u32, cover empty fills,
    // partial and whole blocks and the tail block handed back through block_.
    for (size_t count : {0, 1, 15, 16, 17, 5, 127, 128, 129, 3, 500, 1, 0, 2048, 1000}) {
      std::vector<uint32_t> part(count);
      bulk.fill_u32(part.data(), count);
      got.insert(got.end(), part.begin(), part.end());
      got.push_back(bulk.next_u32());
    }
    // The counts add up to 3990 words plus 15 single draws, inside the 6000 reference words.
    ASSERT_LE(got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "seed " << seed;
  }
}

TEST(ChaChaRng, UniformAndBoundedDrawsStayInRange) {
  ChaChaRng rng(7);
  std::set<uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    double u = rng.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    uint64_t k = rng.below(5);
    ASSERT_LT(k, 5u);
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), 5u);
  // With range 1 the high half of draw × 1 is always 0.
  EXPECT_EQ(rng.below(1), 0u);
  // A range that is not a power of two near 2^64 exercises rejection.
  EXPECT_LT(rng.below((1ULL << 63) + 1), (1ULL << 63) + 1);
}

TEST(ChaChaRng, OsKeyedGeneratorsDiffer) {
  EXPECT_NE(ChaChaRng::from_os().next_u64(), ChaChaRng::from_os().next_u64());
}

}  // namespace zl::core
