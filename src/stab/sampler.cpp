#include "stab/sampler.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <string>

#include "core/aligned.hpp"
#include "core/parallel.hpp"
#include "core/rng.hpp"
#include "stab/row_product.hpp"

namespace zl::stab {

namespace {

using u64 = uint64_t;

// Below this many shot-qubits the pool costs more than it saves.
constexpr u64 kSerialWork = u64{1} << 14;

// The plan works on a copy of the columns with a dependence vector per row:
// column k of `deps` marks the rows whose sign flips with random bit k.
class PlanBuilder {
 public:
  explicit PlanBuilder(const ColumnView& src)
      : n_(src.n),
        w_(src.words),
        first_(src.n / 64),
        cols_((2 * src.n + 1) * src.words),
        deps_(src.n * src.words),
        moving_(w_),
        lo_(w_),
        hi_(w_) {
    std::copy(src.base, src.base + cols_.size(), cols_.begin());
    std::fill(deps_.begin(), deps_.end(), 0);
  }

  SamplePlan build() {
    SamplePlan plan;
    plan.n = n_;
    plan.entries.reserve(n_);
    const size_t build_words = (n_ + 63) / 64;
    std::vector<u64> masks;
    for (size_t q = 0; q < n_; ++q) {
      const size_t p = first_stabilizer_with_x(q);
      if (p < 2 * n_) {
        measure_random(q, p);
        plan.entries.push_back({true, false, random_count_++});
      } else {
        const size_t slot = masks.size() / build_words;
        masks.resize(masks.size() + build_words, 0);
        const bool constant = measure_determined(q, masks.data() + slot * build_words);
        plan.entries.push_back({false, constant, static_cast<uint32_t>(slot)});
      }
    }
    // Masks only ever refer to the R random bits: cut them to ceil(R/64).
    plan.random_count = random_count_;
    plan.mask_words = (random_count_ + 63) / 64;
    const size_t slots = build_words ? masks.size() / build_words : 0;
    plan.masks.resize(slots * plan.mask_words);
    for (size_t s = 0; s < slots; ++s)
      std::copy_n(masks.data() + s * build_words, plan.mask_words, plan.masks.data() + s * plan.mask_words);
    return plan;
  }

 private:
  u64* x(size_t q) { return cols_.data() + 2 * q * w_; }
  u64* z(size_t q) { return cols_.data() + (2 * q + 1) * w_; }
  u64* signs() { return cols_.data() + 2 * n_ * w_; }
  u64* deps(size_t k) { return deps_.data() + k * w_; }

  size_t first_stabilizer_with_x(size_t q) {
    const u64* xq = x(q);
    for (size_t k = first_; k < w_; ++k) {
      const u64 bits = xq[k] & ~rows_below(n_, k);
      if (bits) return k * 64 + static_cast<size_t>(std::countr_zero(bits));
    }
    return SIZE_MAX;
  }

  // Every other row with an X on q is multiplied by stabilizer p; p's old
  // content moves to its destabilizer and p becomes Z_q with a fresh sign.
  // Destabilizer signs never reach an outcome, so phases and dependences are
  // kept for the stabilizer words only.
  void measure_random(size_t q, size_t p) {
    const size_t pw = p / 64;
    const u64 pb = u64{1} << (p % 64);
    std::copy_n(x(q), w_, moving_.data());
    moving_[pw] &= ~pb;
    std::fill(lo_.begin(), lo_.end(), 0);
    std::fill(hi_.begin(), hi_.end(), 0);
    for (size_t j = 0; j < n_; ++j) {
      u64* xj = x(j);
      u64* zj = z(j);
      const bool xp = xj[pw] & pb, zp = zj[pw] & pb;
      if (!xp && !zp) continue;
      const u64 sx = u64{0} - xp, sz = u64{0} - zp;
      for (size_t k = first_; k < w_; ++k) add_phase(lo_[k], hi_[k], phase_masks(sx, sz, xj[k], zj[k]));
      if (xp)
        for (size_t k = 0; k < w_; ++k) xj[k] ^= moving_[k];
      if (zp)
        for (size_t k = 0; k < w_; ++k) zj[k] ^= moving_[k];
    }
    u64* c = signs();
    const u64 cp = (c[pw] & pb) ? ~u64{0} : 0;
    for (size_t k = first_; k < w_; ++k) c[k] ^= moving_[k] & (hi_[k] ^ cp);
    for (uint32_t b = 0; b < random_count_; ++b) {
      u64* v = deps(b);
      if (v[pw] & pb)
        for (size_t k = first_; k < w_; ++k) v[k] ^= moving_[k];
    }
    const size_t d = p - n_;
    const size_t dw = d / 64;
    const u64 db = u64{1} << (d % 64);
    for (size_t j = 0; j < n_; ++j) {
      for (u64* col : {x(j), z(j)}) {
        col[dw] = (col[dw] & ~db) | ((col[pw] & pb) ? db : 0);
        col[pw] &= ~pb;
      }
    }
    z(q)[pw] |= pb;
    c[pw] &= ~pb;
    for (uint32_t b = 0; b < random_count_; ++b) deps(b)[pw] &= ~pb;
    deps(random_count_)[pw] |= pb;
  }

  // Z_q is ± the product of the stabilizers partnered with the destabilizers
  // that have an X on q; its sign is the outcome.  Returns the constant part
  // and writes the random bits it flips with into `mask`.
  bool measure_determined(size_t q, u64* mask) {
    std::vector<u64>& selected = moving_;
    partner_stabilizers(x(q), n_, w_, selected.data());
    const unsigned phase = product_phase(ColumnView{cols_.data(), n_, w_}, selected.data());
    for (uint32_t b = 0; b < random_count_; ++b) {
      const u64* v = deps(b);
      u64 acc = 0;
      for (size_t k = first_; k < w_; ++k) acc ^= v[k] & selected[k];
      if (std::popcount(acc) & 1) mask[b / 64] |= u64{1} << (b % 64);
    }
    return (phase >> 1) & 1;
  }

  const size_t n_, w_, first_;
  core::AlignedBuffer<u64> cols_;
  core::AlignedBuffer<u64> deps_;
  std::vector<u64> moving_, lo_, hi_;
  uint32_t random_count_ = 0;
};

using PackedCounts = std::unordered_map<std::string, u64>;

void run_shots(const SamplePlan& plan, u64 first, u64 count, u64 seed, PackedCounts& counts) {
  const size_t key_words = (plan.n + 63) / 64;
  std::vector<u64> outcome(key_words), bits(plan.mask_words);
  std::vector<uint32_t> draws(plan.random_count);
  std::string key(key_words * sizeof(u64), '\0');
  for (u64 t = first; t < first + count; ++t) {
    // Random entries take the keystream words in qubit order.
    core::ChaChaRng(seed + t).fill_u32(draws.data(), draws.size());
    std::fill(outcome.begin(), outcome.end(), 0);
    std::fill(bits.begin(), bits.end(), 0);
    for (size_t q = 0; q < plan.n; ++q) {
      const PlanEntry& e = plan.entries[q];
      u64 bit;
      if (e.random) {
        bit = draws[e.index] >> 31;
        bits[e.index / 64] |= bit << (e.index % 64);
      } else {
        const u64* m = plan.mask(e);
        u64 acc = 0;
        for (size_t k = 0; k < plan.mask_words; ++k) acc ^= m[k] & bits[k];
        bit = (static_cast<u64>(std::popcount(acc)) ^ e.constant) & 1;
      }
      outcome[q / 64] |= bit << (q % 64);
    }
    if (!key.empty()) std::memcpy(key.data(), outcome.data(), key.size());
    ++counts[key];
  }
}

// Eight key characters per packed byte, lowest bit first.
struct ByteText {
  std::array<std::array<char, 8>, 256> chars;
  ByteText() {
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned b = 0; b < 8; ++b) chars[v][b] = (v >> b) & 1 ? '1' : '0';
  }
};

// Key text: character q is qubit q.
std::string key_text(const std::string& packed, size_t n) {
  static const ByteText table;
  std::string text(n, '0');
  for (size_t q = 0; q < n; q += 8) {
    const auto& c = table.chars[static_cast<unsigned char>(packed[q / 8])];
    std::copy_n(c.begin(), std::min<size_t>(8, n - q), text.begin() + static_cast<std::ptrdiff_t>(q));
  }
  return text;
}

}  // namespace

SamplePlan build_sample_plan(const ColumnView& tableau) { return PlanBuilder(tableau).build(); }

SampleCounts run_sample_plan(const SamplePlan& plan, uint64_t shots, uint64_t seed) {
  const u64 workers = static_cast<u64>(std::max(core::worker_count(), 1));
  const bool parallel = workers > 1 && shots > kSerialWork / (plan.n + 1);
  const u64 tasks = parallel ? std::min(workers, shots) : 1;
  // Task t takes an even share of the shots; no sum here can overflow.
  const u64 share = shots / tasks, extra = shots % tasks;
  std::vector<PackedCounts> parts(tasks);
  // An exception must not leave a worker; it is raised again after the join.
  std::vector<std::exception_ptr> failures(tasks);
  auto task = [&](int64_t i) {
    const u64 t = static_cast<u64>(i);
    try {
      run_shots(plan, t * share + std::min(t, extra), share + (t < extra ? 1 : 0), seed, parts[t]);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  core::for_each_index(static_cast<int64_t>(tasks), parallel, task);
  for (const auto& f : failures)
    if (f) std::rethrow_exception(f);
  SampleCounts counts;
  for (const auto& part : parts)
    for (const auto& [packed, c] : part) counts[key_text(packed, plan.n)] += c;
  return counts;
}

}  // namespace zl::stab
