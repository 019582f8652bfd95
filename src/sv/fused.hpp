// Fused blocks: the tensor product of k one-qubit factors (2 <= k <= 10)
// with diagonal stages before and after, in one sweep over the state.
// Three kernel shapes compute the same result and differ in how a group's
// amplitudes reach a working buffer: per group, in bands of groups (widely
// spaced blocks), or in cache-sized tiles (contiguous blocks).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sv/plan.hpp"

namespace zl::sv {

// Product over the stages of stage.table[2*bit(b, a) + bit(b, c)] for every
// local index b < dim, plus two padding entries; empty for no stages.
std::vector<cd> build_stage_factors(uint64_t dim, std::span<const DiagStage> stages);

// (lowest position for the banded kernel, groups per band):
// ZL_BANDED_MIN_BIT (12), ZL_BAND_GROUPS (8, 0 -> 1).
std::pair<unsigned, uint64_t> banded_knobs();

// The kernel knobs, read at every execution of a Fused instruction.
struct FusedKnobs {
  bool tile_on = true;          // ZL_FUSED_TILE != "0"
  uint64_t tile_groups = 64;    // ZL_TILE_GROUPS, a power of two
  unsigned banded_min_bit = 12;
  uint64_t band_groups = 8;
  static FusedKnobs from_env();
};

// Groups per tile when the tiled kernel applies (contiguous positions, no
// stages unless the block starts at qubit 0, ZL_FUSED_TILE not "0").
std::optional<uint64_t> tile_band_for(std::span<const uint64_t> masks, unsigned k,
                                      size_t n_pre, size_t n_post, uint64_t len);
std::optional<uint64_t> tile_band_for(std::span<const uint64_t> masks, unsigned k, size_t n_pre,
                                      size_t n_post, uint64_t len, const FusedKnobs& knobs);

void apply_fused_qubits_inplace(cd* s, uint64_t len, std::span<const unsigned> qubits,
                                std::span<const Mat2> factors, std::span<const DiagStage> pre,
                                std::span<const DiagStage> post, bool parallel);
void apply_fused_qubits_inplace(cd* s, uint64_t len, const FusedInst& f, bool parallel,
                                const FusedKnobs& knobs);

inline void apply_fused_qubits_inplace(cd* s, uint64_t len, const FusedInst& f, bool parallel) {
  apply_fused_qubits_inplace(s, len, f, parallel, FusedKnobs::from_env());
}

// The kernel shapes, exposed so that tests can hold them against each other.
enum class FusedShape { PerGroup, Banded, Tiled };
void apply_fused_shape(FusedShape shape, uint64_t groups_per_unit, cd* s, uint64_t len,
                       std::span<const unsigned> qubits, std::span<const Mat2> factors,
                       std::span<const DiagStage> pre, std::span<const DiagStage> post,
                       bool parallel);

}  // namespace zl::sv
