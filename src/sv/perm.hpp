// GF(2)-linear index permutations, applied out of place with a per-thread
// scratch buffer that is kept between runs.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "core/aligned.hpp"
#include "sv/plan.hpp"

namespace zl::sv {

// (prefetch distance, sweep count) for the gather form, or nothing for the
// scatter form (ZL_PERM_SWEEP "0", or tables outside 256..1023 words).
std::optional<std::pair<uint64_t, uint64_t>> perm_gather_config(const PermInst& p);

// dst[y] = src[G(y)] with G read from the gather tables.
template <typename C>
void apply_perm_run(const PermInst& p, const C* src, C* dst, uint64_t len, uint64_t prefetch,
                    bool parallel);
// dst[F(x)] = src[x].
template <typename C>
void apply_perm_scatter(const PermInst& p, const C* src, C* dst, uint64_t len, bool parallel);

// Scratch buffers of the calling thread for one run: take() hands out a
// buffer of exactly `len` amplitudes (the cached one when it fits);
// give_back() returns one to the cache, which keeps the larger.
template <typename C>
core::AlignedBuffer<C> take_perm_scratch(uint64_t len);
template <typename C>
void give_back_perm_scratch(core::AlignedBuffer<C>&& buf);

// Applies the permutation to `state`, exchanging it with `scratch` (taken
// from the thread's cache when it is shorter than len).
template <typename C>
void apply_perm_inplace(const PermInst& p, core::AlignedBuffer<C>& state,
                        core::AlignedBuffer<C>& scratch, uint64_t len, bool parallel);

// F(x) for the forward columns.
inline uint64_t perm_forward(const PermInst& p, uint64_t x) {
  uint64_t y = 0;
  for (; x; x &= x - 1) y ^= p.forward_cols[static_cast<size_t>(__builtin_ctzll(x))];
  return y;
}

}  // namespace zl::sv
