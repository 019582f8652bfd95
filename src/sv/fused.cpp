/*
 * Applies a fused block to a double-precision state: one 2x2 factor per block qubit, optionally
 * with diagonal pre- and post-stages. Amplitudes that agree on every non-block bit form a group of
 * 2^k. Dispatch picks a shape from environment knobs: Tiled when the block qubits are consecutive
 * bits, PerGroup when the lowest block qubit is below a minimum bit, and Banded otherwise. Each
 * shape either updates batches of consecutive groups where they lie, or gathers groups into a
 * buffer, runs update_groups and scatters them back. Block precomputes offsets and stage tables
 * once per call.
 */
#include "sv/fused.hpp"

#include <algorithm>
#include <bit>
#include <tuple>

#include "core/aligned.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/parallel.hpp"
#include "core/cpu.hpp"
#include "sv/apply.hpp"
#include "sv/fused_avx2.hpp"

namespace zl::sv {

std::vector<cd> build_stage_factors(uint64_t dim, std::span<const DiagStage> stages) {
  if (stages.empty()) return {};
  // Two padding entries follow the table: t[dim] = t[0] and t[dim+1] = t[1 % dim]; for dim = 4
  // these are t[0] and t[1].
  std::vector<cd> t(dim + 2, cd(1.0, 0.0));
  for (uint64_t b = 0; b < dim; ++b) {
    cd f(1.0, 0.0);
    for (const auto& st : stages) f *= st.table[2 * ((b >> st.a) & 1) + ((b >> st.c) & 1)];
    t[b] = f;
  }
  t[dim] = t[0];
  t[dim + 1] = t[1 % dim];
  return t;
}

// Defaults are minimum bit 12 and 8 groups per band; a band of 0 becomes 1, and a bit above
// UINT32_MAX falls back to 12.
std::pair<unsigned, uint64_t> banded_knobs() {
  auto bit = core::env::unsigned_value("ZL_BANDED_MIN_BIT", true);
  auto groups = core::env::unsigned_value("ZL_BAND_GROUPS", true);
  unsigned min_bit = bit && *bit <= UINT32_MAX ? static_cast<unsigned>(*bit) : 12u;
  uint64_t band = groups ? std::max<uint64_t>(*groups, 1) : 8;
  return {min_bit, band};
}

FusedKnobs FusedKnobs::from_env() {
  FusedKnobs k;
  // Tiling stays on unless ZL_FUSED_TILE is exactly "0".
  k.tile_on = !core::env::equals("ZL_FUSED_TILE", "0");
  uint64_t p = core::env::unsigned_value("ZL_TILE_GROUPS", true).value_or(64);
  // Clamped to 1..2^62 so bit_ceil cannot overflow, then rounded up to a power of two; 100 becomes
  // 128, and the default is 64.
  k.tile_groups = std::bit_ceil(std::clamp<uint64_t>(p, 1, uint64_t{1} << 62));
  std::tie(k.banded_min_bit, k.band_groups) = banded_knobs();
  return k;
}

std::optional<uint64_t> tile_band_for(std::span<const uint64_t> masks, unsigned k, size_t n_pre,
                                      size_t n_post, uint64_t len) {
  // Reads the environment on every call.
  return tile_band_for(masks, k, n_pre, n_post, len, FusedKnobs::from_env());
}

std::optional<uint64_t> tile_band_for(std::span<const uint64_t> masks, unsigned k, size_t n_pre,
                                      size_t n_post, uint64_t len, const FusedKnobs& knobs) {
  // Tiling requires the block qubits to be consecutive bits l..l+k-1.
  if (!knobs.tile_on || k == 0 || masks.size() != k) return std::nullopt;
  const unsigned l = static_cast<unsigned>(std::countr_zero(masks[0]));
  for (unsigned j = 0; j < k; ++j)
    if (masks[j] != uint64_t{1} << (l + j)) return std::nullopt;
  // With diagonal stages, tiling is only allowed when the block starts at bit 0.
  if ((n_pre || n_post) && l > 0) return std::nullopt;
  const uint64_t dim = uint64_t{1} << k;
  // t = min(65536 / dim, groups, 2^l when l > 0, tile_groups); for k = 4, l = 0, len = 2^20 and
  // the default of 64 this gives 64. A result of 1 means no tiling.
  uint64_t t = std::max<uint64_t>(65536 / dim, 1);
  t = std::min(t, len / dim);
  if (l > 0) t = std::min(t, uint64_t{1} << l);
  t = std::min(t, knobs.tile_groups);
  if (t > 1) return t;
  return std::nullopt;
}

namespace {

// Spans borrow the caller's qubits and factors, which must outlive the Block.
struct Block {
  unsigned k = 0;
  uint64_t dim = 0;
  std::span<const unsigned> qubits;  // ascending
  std::span<const Mat2> factors;
  std::vector<uint64_t> offset;      // local index -> global offset
  std::vector<cd> pre, post;         // stage factor tables (empty: none)

  Block(std::span<const unsigned> q, std::span<const Mat2> f, std::span<const DiagStage> pre_st,
        std::span<const DiagStage> post_st)
      : k(static_cast<unsigned>(q.size())), dim(uint64_t{1} << q.size()), qubits(q), factors(f),
        offset(group_offsets(q)), pre(build_stage_factors(dim, pre_st)), post(build_stage_factors(dim, post_st)) {}
};

// The group update on `count` consecutive groups laid out group-major
// (position p = group * dim + local index).
void update_groups(cd* w, uint64_t count, const Block& b) {
  // With dim a power of two, local bit j of every group is bit j of the buffer position, so one
  // pair pass at stride 2^j covers all count groups.
  const uint64_t n = count * b.dim;
  if (!b.pre.empty()) pattern_scale_periodic(w, n, 0, b.pre.data(), b.dim);
  for (unsigned j = 0; j < b.k; ++j) pair_pass_any(w, n, uint64_t{1} << j, b.factors[j]);
  if (!b.post.empty()) pattern_scale_periodic(w, n, 0, b.post.data(), b.dim);
}

// Working buffers for every worker, allocated before the parallel region.
struct Scratch {
  std::vector<core::AlignedBuffer<cd>> bufs;
  Scratch(bool parallel, uint64_t size) {
    // One buffer per worker, chosen by the OpenMP thread number; a serial run has a single buffer.
    const int workers = parallel ? core::worker_count() : 1;
    for (int i = 0; i < workers; ++i) bufs.emplace_back(size);
  }
  cd* mine() { return bufs[bufs.size() == 1 ? 0 : static_cast<size_t>(omp_get_thread_num())].data(); }
};

// The group update on t consecutive groups whose amplitudes at local index
// i form the run p[i][0 .. t-1], updated where they lie.
void update_runs(cd* const* p, uint64_t t, const Block& b) {
  const cd* pre = b.pre.empty() ? nullptr : b.pre.data();
  const cd* post = b.post.empty() ? nullptr : b.post.data();
  // The AVX2 kernel handles only an even number of groups per run.
  if (core::simd_enabled() && t % 2 == 0)
    return avx2::update_runs(p, b.k, t, b.factors.data(), pre, post);
  if (pre)
    for (uint64_t i = 0; i < b.dim; ++i) scale_run(p[i], t, pre[i]);
  for (unsigned j = 0; j < b.k; ++j) {
    const Mat2& m = b.factors[j];
    for (uint64_t i = 0; i < b.dim; ++i) {
      // Each pair is visited once, from its lower local index.
      if ((i >> j) & 1) continue;
      cd* lo = p[i];
      cd* hi = p[i + (uint64_t{1} << j)];
      for (uint64_t e = 0; e < t; ++e) {
        const cd x0 = lo[e], x1 = hi[e];
        lo[e] = m.m[0] * x0 + m.m[1] * x1;
        hi[e] = m.m[2] * x0 + m.m[3] * x1;
      }
    }
  }
  if (post)
    for (uint64_t i = 0; i < b.dim; ++i) scale_run(p[i], t, post[i]);
}

// Batches of t consecutive groups (t a power of two no larger than 2^q0, so
// the groups of a batch sit at consecutive indices): no copies, and each
// batch stays in cache for all its factors.
void by_runs(cd* s, uint64_t len, const Block& b, uint64_t t, bool parallel) {
  // t and the group count are both powers of two, so the batches divide the groups exactly.
  const int64_t batches = static_cast<int64_t>(len / b.dim / t);
  core::for_each_index(batches, parallel, [&](int64_t bi) {
    cd* p[1024];
    // Since t <= 2^q0, the groups of a batch differ only in bits below the lowest block qubit, so
    // element e of run i lies at p[i] + e.
    const uint64_t base = insert_zero_bits(static_cast<uint64_t>(bi) * t, b.qubits);
    for (uint64_t i = 0; i < b.dim; ++i) p[i] = s + base + b.offset[i];
    update_runs(p, t, b);
  });
}

// Groups per batch: at most 2^q0 (consecutive indices) and `want`.
uint64_t batch_groups(const Block& b, uint64_t len, uint64_t want) {
  // For want = 256, q0 = 3 and 1024 groups, t = min(256, 8, 1024) = 8; bit_floor keeps t a power
  // of two.
  uint64_t t = std::min<uint64_t>({want, uint64_t{1} << std::min(b.qubits[0], 62u), len / b.dim});
  return std::bit_floor(std::max<uint64_t>(t, 1));
}

void per_group(cd* s, uint64_t len, const Block& b, bool parallel) {
  // Blocks not holding qubit 0 go through batches, with a target of 4096 >> k groups (128 for k =
  // 5), at least 1.
  if (b.qubits[0] > 0) return by_runs(s, len, b, batch_groups(b, len, std::max<uint64_t>(4096 >> b.k, 1)), parallel);
  const int64_t groups = static_cast<int64_t>(len / b.dim);
  core::for_each_index(groups, parallel, [&](int64_t g) {
    // Raw storage: a cd[1024] would be zero-filled for every group.
    alignas(64) unsigned char raw[1024 * sizeof(cd)];
    cd* w = reinterpret_cast<cd*>(raw);
    const uint64_t base = insert_zero_bits(static_cast<uint64_t>(g), b.qubits);
    for (uint64_t i = 0; i < b.dim; ++i) w[i] = s[base + b.offset[i]];
    update_groups(w, 1, b);
    for (uint64_t i = 0; i < b.dim; ++i) s[base + b.offset[i]] = w[i];
  });
}

void banded(cd* s, uint64_t len, const Block& b, uint64_t band, bool parallel) {
  if (b.qubits[0] > 0) return by_runs(s, len, b, batch_groups(b, len, band), parallel);
  // A block holding qubit 0 has no consecutive groups: gather bands.
  const uint64_t groups = len / b.dim;
  // The band is clamped to 1..groups, and the last band may be short: 20 groups in bands of 8 give
  // 3 bands, the last holding 4.
  band = std::min(std::max<uint64_t>(band, 1), groups);
  const int64_t bands = static_cast<int64_t>((groups + band - 1) / band);
  // Scratch is allocated before the parallel loop, one buffer per worker.
  Scratch scratch(parallel, band * b.dim);
  core::for_each_index(bands, parallel, [&](int64_t bi) {
    cd* w = scratch.mine();
    const uint64_t g0 = static_cast<uint64_t>(bi) * band;
    const uint64_t count = std::min(band, groups - g0);
    for (uint64_t e = 0; e < count; ++e) {
      const uint64_t base = insert_zero_bits(g0 + e, b.qubits);
      for (uint64_t i = 0; i < b.dim; ++i) w[e * b.dim + i] = s[base + b.offset[i]];
    }
    update_groups(w, count, b);
    for (uint64_t e = 0; e < count; ++e) {
      const uint64_t base = insert_zero_bits(g0 + e, b.qubits);
      for (uint64_t i = 0; i < b.dim; ++i) s[base + b.offset[i]] = w[e * b.dim + i];
    }
  });
}

void tiled(cd* s, uint64_t len, const Block& b, uint64_t tile, bool parallel) {
  if (len < b.dim) return;
  if (b.qubits[0] > 0) return by_runs(s, len, b, tile, parallel);
  // Groups are contiguous: a tile is one slice, updated where it lies.
  const int64_t tiles = static_cast<int64_t>(len / b.dim / tile);
  core::for_each_index(tiles, parallel,
                       [&](int64_t t) { update_groups(s + static_cast<uint64_t>(t) * tile * b.dim, tile, b); });
}

// A block needs 2..kMaxFused qubits and exactly one factor per qubit; anything else is fatal.
void check_block(std::span<const unsigned> qubits, std::span<const Mat2> factors) {
  if (qubits.size() < 2 || qubits.size() > kMaxFused || factors.size() != qubits.size())
    core::fatal("apply_fused_qubits_inplace: fused block size out of range");
}

}  // namespace

// Applies the block in the caller's chosen shape; groups_per_unit is the band or tile size and is
// ignored by PerGroup.
void apply_fused_shape(FusedShape shape, uint64_t groups_per_unit, cd* s, uint64_t len,
                       std::span<const unsigned> qubits, std::span<const Mat2> factors,
                       std::span<const DiagStage> pre, std::span<const DiagStage> post,
                       bool parallel) {
  check_block(qubits, factors);
  const Block b(qubits, factors, pre, post);
  if (len < b.dim) return;
  switch (shape) {
    case FusedShape::PerGroup: return per_group(s, len, b, parallel);
    case FusedShape::Banded: return banded(s, len, b, groups_per_unit, parallel);
    case FusedShape::Tiled: return tiled(s, len, b, groups_per_unit, parallel);
  }
}

namespace {

void dispatch(cd* s, uint64_t len, std::span<const unsigned> qubits, std::span<const Mat2> factors,
              std::span<const DiagStage> pre, std::span<const DiagStage> post, bool parallel,
              const FusedKnobs& knobs) {
  check_block(qubits, factors);
  std::array<uint64_t, kMaxFused> masks{};
  for (size_t j = 0; j < qubits.size(); ++j) masks[j] = uint64_t{1} << qubits[j];
  const unsigned k = static_cast<unsigned>(qubits.size());
  if (auto tile = tile_band_for(std::span(masks.data(), k), k, pre.size(), post.size(), len, knobs))
    return apply_fused_shape(FusedShape::Tiled, *tile, s, len, qubits, factors, pre, post, parallel);
  // A lowest block qubit below banded_min_bit uses PerGroup; otherwise Banded with band_groups
  // groups.
  if (qubits[0] < knobs.banded_min_bit)
    return apply_fused_shape(FusedShape::PerGroup, 1, s, len, qubits, factors, pre, post, parallel);
  apply_fused_shape(FusedShape::Banded, knobs.band_groups, s, len, qubits, factors, pre, post, parallel);
}

}  // namespace

void apply_fused_qubits_inplace(cd* s, uint64_t len, std::span<const unsigned> qubits,
                                std::span<const Mat2> factors, std::span<const DiagStage> pre,
                                std::span<const DiagStage> post, bool parallel) {
  // Reads the knobs from the environment on every call; the FusedInst overload takes them from the
  // caller.
  dispatch(s, len, qubits, factors, pre, post, parallel, FusedKnobs::from_env());
}

void apply_fused_qubits_inplace(cd* s, uint64_t len, const FusedInst& f, bool parallel,
                                const FusedKnobs& knobs) {
  dispatch(s, len, std::span<const unsigned>(f.qubit_slots.data(), f.k), f.factors, f.pre_stages,
           f.post_stages, parallel, knobs);
}

}  // namespace zl::sv
