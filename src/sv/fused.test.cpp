/*
 * Checks the fused-block kernels against a plain reference that applies the pre stages, then each
 * one-qubit factor as its own gate, then the post stages, on a random 13-qubit state. Every kernel
 * shape that applies is run both serially and in parallel. Further tests cover the tile-size rule
 * and the environment knobs it reads, the layout and padding of the stage-factor table, and the
 * error raised for a one-qubit block.
 */
#include "sv/fused.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/error.hpp"

#include "sv/test_util.hpp"

namespace zl::sv {
namespace {

using testing::expect_near;
using testing::random_matrix;
using testing::random_state;
using testing::reference_apply;

// Mat2 keeps the 2x2 matrix row by row in m[0..3], and as_matrix below turns it back.
Mat2 as_mat2(const core::Matrix& m) { return {{m(0, 0), m(0, 1), m(1, 0), m(1, 1)}}; }

core::Matrix as_matrix(const Mat2& m) {
  core::Matrix r(2, 2);
  r << m.m[0], m.m[1], m.m[2], m.m[3];
  return r;
}

// The stage's a and c are local slots into q, not global qubit numbers. Example: with q = {3, 7},
// a = 0 and c = 1, an index with bit 3 set and bit 7 clear is multiplied by table[2].
std::vector<cd> apply_stages_plainly(std::vector<cd> v, const std::vector<unsigned>& q,
                                     const std::vector<DiagStage>& stages) {
  for (const auto& st : stages)
    for (uint64_t i = 0; i < v.size(); ++i)
      v[i] *= st.table[2 * ((i >> q[st.a]) & 1) + ((i >> q[st.c]) & 1)];
  return v;
}

// Pre stages, then each factor as its own one-qubit gate, then post stages.
std::vector<cd> reference_fused(std::vector<cd> v, const std::vector<unsigned>& q,
                                const std::vector<Mat2>& f, const std::vector<DiagStage>& pre,
                                const std::vector<DiagStage>& post) {
  v = apply_stages_plainly(std::move(v), q, pre);
  for (size_t j = 0; j < q.size(); ++j) v = reference_apply(v, {q[j]}, as_matrix(f[j]));
  return apply_stages_plainly(std::move(v), q, post);
}

// Every entry has modulus 1, and a and c are consecutive slots modulo k, so they differ whenever k
// >= 2. Example: k = 2 and seed 2 give a = 0 and c = 1.
std::vector<DiagStage> random_stages(unsigned k, int count, uint32_t seed) {
  std::vector<DiagStage> out;
  for (int i = 0; i < count; ++i) {
    DiagStage st{};
    for (int e = 0; e < 4; ++e) st.table[e] = std::polar(1.0, 0.37 * (seed + 3 * i + e));
    st.a = static_cast<uint8_t>((seed + i) % k);
    st.c = static_cast<uint8_t>((seed + i + 1) % k);
    out.push_back(st);
  }
  return out;
}

struct Block {
  std::vector<unsigned> qubits;
  int stages;
};

// Every shape (where it applies), every block size, serial and parallel,
// against the gate-by-gate reference.
TEST(Fused, AllShapesAgreeWithGateByGate) {
  const unsigned n = 13;
  // The blocks cover every size from 2 to 10, both contiguous and gapped, with some starting at
  // qubit 0.
  const std::vector<Block> blocks = {
      {{0, 1}, 2},          {{3, 7}, 1},          {{4, 5, 6}, 0},      {{0, 1, 2}, 3},
      {{2, 5, 9, 12}, 2},   {{8, 9, 10, 11}, 0},  {{0, 1, 2, 3, 4}, 1}, {{1, 3, 5, 7, 9, 11}, 2},
      {{2, 3, 4, 5, 6, 7, 8}, 0}, {{0, 2, 4, 6, 7, 8, 10, 12}, 1},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 2}, {{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0},
  };
  for (const auto& blk : blocks) {
    const unsigned k = static_cast<unsigned>(blk.qubits.size());
    std::vector<Mat2> factors;
    for (unsigned j = 0; j < k; ++j) factors.push_back(as_mat2(random_matrix(1, 10 * k + j)));
    const auto pre = random_stages(k, blk.stages, k);
    const auto post = random_stages(k, blk.stages, k + 7);
    const auto in = random_state(n, k);
    const auto want = reference_fused(in, blk.qubits, factors, pre, post);
    // The qubits are listed in ascending order, so a span of k-1 means there are no gaps. Example:
    // {8, 9, 10, 11} gives 11 - 8 = 3.
    const bool contiguous = blk.qubits.back() - blk.qubits.front() == k - 1;
    // This mirrors the tiling rule in tile_band_for: the block must be contiguous, and it must
    // either have no stages or start at qubit 0.
    const bool tiles = contiguous && (blk.stages == 0 || blk.qubits[0] == 0);
    std::vector<std::pair<FusedShape, uint64_t>> shapes = {
        {FusedShape::PerGroup, 1}, {FusedShape::Banded, 1}, {FusedShape::Banded, 8}, {FusedShape::Banded, 5}};
    if (tiles) {
      // A block starting at qubit l allows at most 2^l groups per tile, capped at 64. Example: {2,
      // ..., 8} gives min(4, 64) = 4.
      const uint64_t most = blk.qubits[0] ? std::min<uint64_t>(uint64_t{1} << blk.qubits[0], 64) : 64;
      for (uint64_t t : {uint64_t{2}, most})
        if ((uint64_t{1} << (n - k)) >= t) shapes.push_back({FusedShape::Tiled, t});
    }
    for (const auto& [shape, units] : shapes)
      for (bool parallel : {false, true}) {
        auto s = in;
        apply_fused_shape(shape, units, s.data(), s.size(), blk.qubits, factors, pre, post, parallel);
        SCOPED_TRACE(::testing::Message() << "k=" << k << " shape=" << int(shape) << " units=" << units
                                          << " parallel=" << parallel);
        expect_near(s, want, 1e-11);
      }
    auto s = in;
    // The dispatching entry point, which picks its own shape, must give the same result.
    apply_fused_qubits_inplace(s.data(), s.size(), blk.qubits, factors, pre, post, false);
    expect_near(s, want, 1e-11);
  }
}

TEST(Fused, TileSizeRules) {
  auto masks = [](std::initializer_list<unsigned> q) {
    std::vector<uint64_t> m;
    for (unsigned x : q) m.push_back(uint64_t{1} << x);
    return m;
  };
  EXPECT_EQ(tile_band_for(masks({0, 1}), 2, 0, 0, 1 << 10), 64u);
  // {3, 7} is not contiguous.
  EXPECT_EQ(tile_band_for(masks({3, 7}), 2, 0, 0, 1 << 12), std::nullopt);
  EXPECT_EQ(tile_band_for(masks({12, 13}), 2, 0, 0, 1 << 20), 64u);
  // The block has a pre stage and does not start at qubit 0.
  EXPECT_EQ(tile_band_for(masks({2, 3, 4}), 3, 1, 0, 1 << 12), std::nullopt);
  EXPECT_EQ(tile_band_for(masks({0, 1, 2}), 3, 1, 0, 1 << 12), 64u);
  EXPECT_EQ(tile_band_for(masks({1, 2}), 2, 0, 0, 1 << 12), 2u);   // 2^l bound
  EXPECT_EQ(tile_band_for(masks({0, 1}), 2, 0, 0, 4), std::nullopt);  // one group only

  // The knobs are read again on each call, so this setting applies to the very next call.
  setenv("ZL_FUSED_TILE", "0", 1);
  EXPECT_EQ(tile_band_for(masks({0, 1}), 2, 0, 0, 1 << 10), std::nullopt);
  unsetenv("ZL_FUSED_TILE");
  // Spaces around the number are accepted, and 5 is rounded up to the next power of two.
  setenv("ZL_TILE_GROUPS", " 5 ", 1);
  EXPECT_EQ(tile_band_for(masks({0, 1}), 2, 0, 0, 1 << 10), 8u);  // rounded up to a power of two
  unsetenv("ZL_TILE_GROUPS");

  EXPECT_EQ(banded_knobs(), std::make_pair(12u, uint64_t{8}));
  setenv("ZL_BAND_GROUPS", "0", 1);
  // A band size of 0 becomes 1, and a leading plus sign is accepted.
  setenv("ZL_BANDED_MIN_BIT", "+3", 1);
  EXPECT_EQ(banded_knobs(), std::make_pair(3u, uint64_t{1}));
  unsetenv("ZL_BAND_GROUPS");
  unsetenv("ZL_BANDED_MIN_BIT");
}

TEST(Fused, StageTablePaddingAndEmpty) {
  EXPECT_TRUE(build_stage_factors(4, {}).empty());
  std::vector<DiagStage> st = {{{cd(1), cd(2), cd(3), cd(4)}, 0, 1}};
  auto t = build_stage_factors(4, st);
  ASSERT_EQ(t.size(), 6u);
  // local b: bit0 -> a, bit1 -> c
  EXPECT_EQ(t[0], cd(1));
  // b = 1 has bit a = 1 and bit c = 0, so it picks table[2*1 + 0] = 3. b = 2 picks table[1] = 2.
  EXPECT_EQ(t[1], cd(3));
  EXPECT_EQ(t[2], cd(2));
  EXPECT_EQ(t[3], cd(4));
  // The two padding entries repeat the first two.
  EXPECT_EQ(t[4], t[0]);
  EXPECT_EQ(t[5], t[1]);
}

// A block of one qubit is below the allowed range of 2 to 10, so the call throws.
TEST(Fused, BlockSizeOutOfRangeIsFatal) {
  std::vector<cd> s(16);
  std::vector<unsigned> q = {0};
  std::vector<Mat2> f(1);
  EXPECT_THROW(apply_fused_qubits_inplace(s.data(), s.size(), q, f, {}, {}, false), core::FatalError);
}

}  // namespace
}  // namespace zl::sv
