/*
 * Applies a GF(2)-linear index permutation to a state buffer out of place. The gather form looks
 * up each output index's source through XOR-combined byte tables, with prefetching. The scatter
 * form writes each input x to perm_forward(x). perm_gather_config picks the form on each call.
 * apply_perm_inplace writes into scratch and then swaps it with the state, taking scratch from a
 * per-thread cache managed by take_perm_scratch and give_back_perm_scratch.
 */
#include "sv/perm.hpp"

#include <algorithm>
#include <cstring>

#include "core/env.hpp"
#include "core/parallel.hpp"

namespace zl::sv {

std::optional<std::pair<uint64_t, uint64_t>> perm_gather_config(const PermInst& p) {
  // Read on every call, not cached, so the choice follows the environment at the time of each
  // permutation.
  if (core::env::equals("ZL_PERM_SWEEP", "0")) return std::nullopt;
  const uint64_t words = p.gather_tables.size();
  // 256 to 1023 words means one to three full byte tables; any other size takes the scatter form.
  if (words < 256 || words > 1023) return std::nullopt;
  uint64_t pf = 32;
  // A value of 0 from ZL_PERM_PF is raised to 1.
  if (auto v = core::env::unsigned_value("ZL_PERM_PF", true)) pf = std::max<uint64_t>(*v, 1);
  return std::pair{pf, words / 256};
}

namespace {

template <unsigned Tables>
inline uint64_t gather_index(const uint64_t* t, uint64_t y) {
  // Each 256-word table maps one byte of y, and XOR of the looked-up words gives the linear map:
  // Tables = 2 covers bits 0–15 and Tables = 3 covers bits 0–23.
  uint64_t g = t[y & 0xff];
  if constexpr (Tables > 1) g ^= t[256 + ((y >> 8) & 0xff)];
  if constexpr (Tables > 2) g ^= t[512 + ((y >> 16) & 0xff)];
  return g;
}

// Gathers [begin, end) with the source prefetched `pf` indices ahead,
// confined to the range.
template <unsigned Tables, typename C>
void gather_range(const uint64_t* t, const C* src, C* dst, uint64_t begin, uint64_t end,
                  uint64_t pf) {
  uint64_t y = begin;
  // Prefetching stops pf before end so y + pf stays within the range. Begin 0, end 100, pf 32 give
  // stop 68 and a last prefetch at 99. When end ≤ pf, or end − pf is below begin, nothing is
  // prefetched.
  const uint64_t stop = end > pf ? std::max(begin, end - pf) : begin;
  for (; y < stop; ++y) {
    __builtin_prefetch(src + gather_index<Tables>(t, y + pf));
    dst[y] = src[gather_index<Tables>(t, y)];
  }
  for (; y < end; ++y) dst[y] = src[gather_index<Tables>(t, y)];
}

template <unsigned Tables, typename C>
void gather(const PermInst& p, const C* src, C* dst, uint64_t len, uint64_t pf, bool parallel) {
  const uint64_t* t = p.gather_tables.data();
  if (!parallel) return gather_range<Tables>(t, src, dst, 0, len, pf);
  const uint64_t workers = static_cast<uint64_t>(std::max(core::worker_count(), 1));
  const uint64_t share = len / (8 * workers);
  // Aims at about eight chunks per worker, rounded up to a multiple of 8 and never below 8192. len
  // 2^24 with 8 workers gives share 262144, which is used as is. Chunks write disjoint ranges of
  // dst.
  const uint64_t chunk = share < 8193 ? 8192 : (share + 7) / 8 * 8;
  core::for_chunks(len, chunk, true, [&](uint64_t start, uint64_t n) {
    gather_range<Tables>(t, src, dst, start, start + n, pf);
  });
}

}  // namespace

template <typename C>
void apply_perm_run(const PermInst& p, const C* src, C* dst, uint64_t len, uint64_t pf,
                    bool parallel) {
  // Sizes 256–511 use one table, 512–767 use two, and every other size uses three.
  switch (p.gather_tables.size() / 256) {
    case 1: return gather<1, C>(p, src, dst, len, pf, parallel);
    case 2: return gather<2, C>(p, src, dst, len, pf, parallel);
    default: return gather<3, C>(p, src, dst, len, pf, parallel);
  }
}

template <typename C>
void apply_perm_scatter(const PermInst& p, const C* src, C* dst, uint64_t len, bool parallel) {
  // Reads src sequentially and writes at perm_forward(x), so src and dst must be separate buffers.
  core::for_each_index(static_cast<int64_t>(len), parallel,
                       [&](int64_t x) { dst[perm_forward(p, static_cast<uint64_t>(x))] = src[x]; });
}

namespace {
template <typename C>
core::AlignedBuffer<C>& cached_scratch() {
  // One cache per thread and amplitude type, living as long as the thread.
  thread_local core::AlignedBuffer<C> cache;
  return cache;
}
}  // namespace

template <typename C>
core::AlignedBuffer<C> take_perm_scratch(uint64_t len) {
  // Only a buffer of exactly len: after the exchange it holds the state,
  // whose buffer is handed to the caller as 2^n amplitudes.
  auto& cache = cached_scratch<C>();
  // On a size mismatch the cached buffer stays in the cache and a new buffer is allocated.
  if (cache.size() == len) return std::move(cache);
  core::AlignedBuffer<C> fresh(len);
  std::memset(static_cast<void*>(fresh.data()), 0, len * sizeof(C));
  return fresh;
}

template <typename C>
void give_back_perm_scratch(core::AlignedBuffer<C>&& buf) {
  auto& cache = cached_scratch<C>();
  // Keeps only the larger of the returned and cached buffers; a smaller returned buffer is
  // dropped.
  if (buf.size() > cache.size()) cache = std::move(buf);
}

template core::AlignedBuffer<cd> take_perm_scratch(uint64_t);
template core::AlignedBuffer<std::complex<float>> take_perm_scratch(uint64_t);
template void give_back_perm_scratch(core::AlignedBuffer<cd>&&);
template void give_back_perm_scratch(core::AlignedBuffer<std::complex<float>>&&);

template <typename C>
void apply_perm_inplace(const PermInst& p, core::AlignedBuffer<C>& state,
                        core::AlignedBuffer<C>& scratch, uint64_t len, bool parallel) {
  // Scratch of at least len is reused as is; a shorter one is replaced from the cache.
  if (scratch.size() < len) scratch = take_perm_scratch<C>(len);
  if (auto cfg = perm_gather_config(p)) {
    apply_perm_run(p, state.data(), scratch.data(), len, cfg->first, parallel);
  } else {
    apply_perm_scatter(p, state.data(), scratch.data(), len, parallel);
  }
  // After the swap, state holds the permuted amplitudes and scratch the old ones.
  state.swap(scratch);
}

// Instantiates all three templates for both lanes, since their definitions exist only in this
// file.
#define ZL_PERM_INSTANTIATE(C)                                                                     \
  template void apply_perm_run(const PermInst&, const C*, C*, uint64_t, uint64_t, bool);           \
  template void apply_perm_scatter(const PermInst&, const C*, C*, uint64_t, bool);                 \
  template void apply_perm_inplace(const PermInst&, core::AlignedBuffer<C>&, core::AlignedBuffer<C>&, \
                                   uint64_t, bool);
ZL_PERM_INSTANTIATE(cd)
ZL_PERM_INSTANTIATE(cf)
#undef ZL_PERM_INSTANTIATE

}  // namespace zl::sv
