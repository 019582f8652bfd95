#include "qec/decoders.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/error.hpp"
#include "core/rng.hpp"

namespace zl::qec {
namespace {

using Map = std::vector<std::vector<uint64_t>>;
using Bits = std::vector<uint8_t>;
using Corrections = std::vector<Correction>;

Corrections xs(std::initializer_list<uint64_t> qubits) {
  Corrections out;
  for (uint64_t q : qubits) out.push_back({q, CorrectionType::X});
  return out;
}

// The syndrome that flipping `qubits` (each flip counted) produces under `map`.
Bits syndrome_of(const Map& map, const std::vector<uint64_t>& qubits) {
  Bits s(map.size(), 0);
  for (size_t j = 0; j < map.size(); ++j)
    for (uint64_t q : qubits) s[j] ^= static_cast<uint8_t>(std::count(map[j].begin(), map[j].end(), q) & 1);
  return s;
}

std::vector<uint64_t> qubits_of(const Corrections& cs) {
  std::vector<uint64_t> out;
  for (const auto& c : cs) {
    EXPECT_EQ(c.type, CorrectionType::X);
    out.push_back(c.qubit);
  }
  return out;
}

TEST(Decoders, WorkedExamplesOnFiveQubitRepetition) {
  const auto mwpm = MWPMDecoder::for_repetition(5);
  const auto uf = UnionFindDecoder::for_repetition(5);
  struct Case { Bits syndrome; Corrections mwpm, uf; };
  const Case cases[] = {
      {{0, 0, 0, 0}, {}, {}},
      {{0, 1, 1, 0}, xs({2}), xs({2})},                  // error on qubit 2
      {{1, 0, 0, 1}, xs({1, 2, 3}), xs({0, 4})},         // one pair, or two ends
      {{1, 1, 1, 0}, xs({1, 3, 4}), xs({0, 2})},         // 0-1 paired, 2 to the nearer end
      {{1, 0, 0, 0}, xs({0}), xs({0})},                  // left end
      {{0, 0, 0, 1}, xs({4}), xs({4})},                  // right end
      {{1, 1, 1, 1}, xs({1, 3}), xs({1, 3})},            // neighbours paired, not chained
      {{0, 1, 1, 1}, xs({2, 4}), xs({2, 4})},            // odd run near the right end
      {{0, 7, 255, 0}, xs({2}), xs({2})},                // any non-zero byte is a defect
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mwpm.decode(c.syndrome), c.mwpm) << testing::PrintToString(c.syndrome);
    EXPECT_EQ(uf.decode(c.syndrome), c.uf) << testing::PrintToString(c.syndrome);
  }
  EXPECT_EQ(mwpm.n_data(), 5u);
  EXPECT_EQ(mwpm.syndrome_qubit_map(), (Map{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  EXPECT_STREQ(correction_letter(CorrectionType::X), "X");
  EXPECT_STREQ(correction_letter(CorrectionType::Z), "Z");
  EXPECT_STREQ(correction_letter(CorrectionType::Y), "Y");
}

TEST(Decoders, SingleErrorsAreCorrectedAndBothDecodersAgree) {
  for (uint64_t n = 3; n <= 15; ++n) {
    const auto mwpm = MWPMDecoder::for_repetition(n);
    const auto uf = UnionFindDecoder::for_repetition(n);
    for (uint64_t q = 0; q < n; ++q) {
      const Bits s = syndrome_of(mwpm.syndrome_qubit_map(), {q});
      EXPECT_EQ(mwpm.decode(s), xs({q})) << n << " qubits, error on " << q;
      EXPECT_EQ(uf.decode(s), xs({q})) << n << " qubits, error on " << q;
    }
  }
}

TEST(Decoders, CorrectionsAlwaysClearTheSyndrome) {
  core::ChaChaRng rng(2024);
  for (int round = 0; round < 400; ++round) {
    const uint64_t n = 2 + rng.below(40);
    const auto mwpm = MWPMDecoder::for_repetition(n);
    const auto uf = UnionFindDecoder::for_repetition(n);
    const Map& map = mwpm.syndrome_qubit_map();
    // Sometimes longer than the map: the extra bits must not disturb the rest.
    Bits s(map.size() + (round % 3 == 0 ? rng.below(4) : 0));
    const uint64_t density = 1 + rng.below(4);
    for (auto& b : s) b = rng.below(density + 1) == 0 ? static_cast<uint8_t>(1 + rng.below(255)) : 0;
    Bits covered(s.begin(), s.begin() + static_cast<ptrdiff_t>(map.size()));
    for (auto& b : covered) b = b != 0;
    for (const Decoder* dec : {static_cast<const Decoder*>(&mwpm), static_cast<const Decoder*>(&uf)}) {
      const Corrections cs = dec->decode(s);
      EXPECT_EQ(syndrome_of(map, qubits_of(cs)), covered) << "round " << round;
      for (const auto& c : cs) EXPECT_LT(c.qubit, n);
    }
  }
}

// The matching rule as stated: scan every remaining pair, smallest gap wins,
// the first found on a tie; a last odd defect goes to the boundary.
std::vector<Match> reference_matching(std::vector<uint64_t> d) {
  std::vector<Match> out;
  while (d.size() >= 2) {
    size_t bk = 0, bl = 1;
    for (size_t k = 0; k < d.size(); ++k)
      for (size_t l = k + 1; l < d.size(); ++l)
        if (d[l] - d[k] < d[bl] - d[bk]) bk = k, bl = l;
    out.push_back({d[bk], d[bl]});
    d.erase(d.begin() + static_cast<ptrdiff_t>(bl));
    d.erase(d.begin() + static_cast<ptrdiff_t>(bk));
  }
  if (d.size() == 1) out.push_back({d[0], std::nullopt});
  return out;
}

TEST(Decoders, GreedyMatchingFollowsTheScanRule) {
  EXPECT_TRUE(greedy_matching({}).empty());
  const std::vector<uint64_t> one = {4};
  EXPECT_EQ(greedy_matching(one), (std::vector<Match>{{4, std::nullopt}}));
  // Equal gaps: the leftmost pair goes first, and a bridged pair comes later.
  const std::vector<uint64_t> ties = {0, 2, 4, 6, 20};
  EXPECT_EQ(greedy_matching(ties), (std::vector<Match>{{0, 2}, {4, 6}, {20, std::nullopt}}));
  const std::vector<uint64_t> nested = {0, 5, 6, 20};
  EXPECT_EQ(greedy_matching(nested), (std::vector<Match>{{5, 6}, {0, 20}}));

  core::ChaChaRng rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint64_t> d;
    const uint64_t span = 1 + rng.below(60), density = 1 + rng.below(3);
    for (uint64_t i = 0; i < span; ++i)
      if (rng.below(density + 1) == 0) d.push_back(i);
    EXPECT_EQ(greedy_matching(d), reference_matching(d)) << testing::PrintToString(d);
  }
}

TEST(Decoders, IrregularMaps) {
  // Entries in either order: links are the shared qubits, ends the unshared ones.
  const MWPMDecoder reversed(5, Map{{1, 0}, {2, 1}, {3, 2}, {4, 3}});
  EXPECT_EQ(reversed.decode(Bits{0, 1, 1, 0}), xs({2}));
  EXPECT_EQ(reversed.decode(Bits{0, 0, 0, 1}), xs({4}));

  // A lone bit: both of its qubits are ends; the left one wins the tie.
  EXPECT_EQ(UnionFindDecoder::for_repetition(2).decode(Bits{1}), xs({0}));

  // Missing links and empty entries produce nothing where they are missing.
  const UnionFindDecoder gappy(4, Map{{0, 1}, {}, {2, 3}});
  EXPECT_EQ(gappy.decode(Bits{1, 0, 0}), xs({0}));
  EXPECT_EQ(gappy.decode(Bits{0, 1, 0}), Corrections{});
  EXPECT_EQ(gappy.decode(Bits{0, 0, 1}), xs({3}));
  // The nearer end is cut off, so the defect goes the long way round.
  const MWPMDecoder cut(9, Map{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {7, 8}});
  EXPECT_EQ(cut.decode(Bits{0, 0, 0, 1, 0}), xs({0, 1, 2, 3}));
  EXPECT_EQ(cut.decode(Bits{0, 0, 0, 1, 1}), Corrections{});

  // No map, or a syndrome wholly beyond it.
  const MWPMDecoder empty(3, Map{});
  EXPECT_EQ(empty.decode(Bits{1, 1, 1}), Corrections{});
  EXPECT_EQ(MWPMDecoder::for_repetition(1).decode(Bits{1}), Corrections{});
  EXPECT_EQ(MWPMDecoder::for_repetition(3).decode(Bits{0, 0, 1, 1, 1}), Corrections{});
  EXPECT_EQ(MWPMDecoder::for_repetition(3).decode(Bits{}), Corrections{});
}

TEST(Decoders, RepetitionFactoryRefusesZero) {
  EXPECT_THROW(MWPMDecoder::for_repetition(0), core::ValueError);
  EXPECT_THROW(UnionFindDecoder::for_repetition(0), core::ValueError);
  EXPECT_THROW(repetition_map(UINT64_MAX), core::ValueError);
  EXPECT_TRUE(repetition_map(1).empty());
}

}  // namespace
}  // namespace zl::qec
