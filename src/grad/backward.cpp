#include "grad/backward.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/aligned.hpp"
#include "core/parallel.hpp"

namespace zl::grad {

namespace {

// Tile ranges per group; fixed, so that the partial products are added in
// the same order whatever the number of workers.
constexpr int64_t kTileRanges = 64;

// A gate of a group with its qubits as positions inside the tile.
struct LocalGate {
  explicit LocalGate(const GateOp* g) : op(g) {}

  const GateOp* op;
  std::array<unsigned, 3> qubits{};
  PauliMasks gen;        // two-qubit generator on the tile positions
  int64_t product = -1;  // index among the group's differentiable gates

  std::span<const unsigned> local() const { return {qubits.data(), op->qubits.size()}; }
};

struct Group {
  std::vector<LocalGate> gates;  // last circuit gate first
  std::vector<unsigned> tile;    // ascending; empty: one gate on the whole vectors
  size_t products = 0;
};

// Gates that tile kernels apply without allocating (at most three qubits,
// which always fit beside the low bits).
bool fits_tile(const GateOp& g, unsigned k) {
  const size_t q = g.qubits.size();
  if (q > k) return false;
  return q <= 2 || (q == 3 && (g.shape == sv::GateShape::CCX || g.shape == sv::GateShape::CSWAP));
}

uint64_t mask_of(const GateOp& g) {
  uint64_t m = 0;
  for (unsigned q : g.qubits) m |= uint64_t{1} << q;
  return m;
}

LocalGate localise(const GateOp& op, uint64_t tile_mask, size_t& products) {
  LocalGate lg(&op);
  auto position = [&](unsigned q) { return static_cast<unsigned>(std::popcount(tile_mask & ((uint64_t{1} << q) - 1))); };
  for (size_t a = 0; a < op.qubits.size(); ++a) lg.qubits[a] = position(op.qubits[a]);
  if (op.slot >= 0) {
    lg.product = static_cast<int64_t>(products++);
    if (op.qubits.size() == 2) {
      std::vector<uint8_t> codes(std::max(lg.qubits[0], lg.qubits[1]) + 1, kPauliI);
      codes[lg.qubits[0]] = codes[lg.qubits[1]] = op.gen;
      lg.gen = pauli_masks(codes);
    }
  }
  return lg;
}

// Groups in sweep order (last gate first).  Every tile holds the lowest
// kTileLowBits qubits, so that it is made of runs of at least 2^kTileLowBits
// consecutive amplitudes.
std::vector<Group> make_groups(std::span<const GateOp> ops, unsigned n) {
  const unsigned k = std::min(n, kTileQubits);
  const uint64_t low = (uint64_t{1} << std::min(k, kTileLowBits)) - 1;
  std::vector<Group> groups;
  size_t i = ops.size();
  while (i > 0) {
    Group g;
    const GateOp& last = ops[i - 1];
    if (!fits_tile(last, k)) {
      g.gates.emplace_back(&last);
      groups.push_back(std::move(g));
      --i;
      continue;
    }
    uint64_t mask = low | mask_of(last);
    size_t j = i - 1;  // the group is ops[j, i)
    while (j > 0 && fits_tile(ops[j - 1], k) && std::popcount(mask | mask_of(ops[j - 1])) <= static_cast<int>(k))
      mask |= mask_of(ops[--j]);
    // Low bits fill the tile up: longer runs.
    for (unsigned b = 0; std::popcount(mask) < static_cast<int>(k); ++b) mask |= uint64_t{1} << b;
    for (unsigned b = 0; b < n; ++b)
      if (mask >> b & 1) g.tile.push_back(b);
    for (size_t x = i; x > j; --x) g.gates.push_back(localise(ops[x - 1], mask, g.products));
    groups.push_back(std::move(g));
    i = j;
  }
  return groups;
}

// Tile t of a group holds the amplitudes whose bits outside the tile qubits
// spell t, in the order of their tile bits; it is a few runs of 2^low
// consecutive amplitudes (low: how many of bits 0, 1, ... the tile has).
class Tiles {
 public:
  explicit Tiles(const std::vector<unsigned>& tile) : tile_(tile) {
    const auto k = static_cast<unsigned>(tile.size());
    unsigned low = 0;
    while (low < k && tile[low] == low) ++low;
    run_ = uint64_t{1} << low;
    offsets_.assign(uint64_t{1} << (k - low), 0);
    for (uint64_t h = 0; h < offsets_.size(); ++h)
      for (unsigned j = low; j < k; ++j)
        if (h >> (j - low) & 1) offsets_[h] |= uint64_t{1} << tile[j];
  }

  bool contiguous() const { return offsets_.size() == 1; }
  uint64_t base(uint64_t t) const { return sv::insert_zero_bits(t, tile_); }
  void gather(cd* tile, const cd* from) const {
    for (size_t h = 0; h < offsets_.size(); ++h)
      std::memcpy(static_cast<void*>(tile + h * run_), from + offsets_[h], run_ * sizeof(cd));
  }
  void scatter(cd* to, const cd* tile) const {
    for (size_t h = 0; h < offsets_.size(); ++h)
      std::memcpy(static_cast<void*>(to + offsets_[h]), tile + h * run_, run_ * sizeof(cd));
  }

 private:
  std::span<const unsigned> tile_;
  uint64_t run_;
  std::vector<uint64_t> offsets_;
};

}  // namespace

BackwardTimes backward_sweep(std::span<const GateOp> ops, cd* psi, cd* phi, cd* cache, unsigned n, bool parallel,
                             std::span<double> grads) {
  const uint64_t len = uint64_t{1} << n;
  const uint64_t tile_len = uint64_t{1} << std::min(n, kTileQubits), n_tiles = len / tile_len;
  const int64_t ranges = std::min<int64_t>(kTileRanges, static_cast<int64_t>(n_tiles));
  const bool recompute = cache == nullptr;
  const std::vector<Group> groups = make_groups(ops, n);
  // Per worker: tiles of psi, phi and a cache slot, made before any parallel region.
  const int workers = parallel ? core::worker_count() : 1;
  core::AlignedBuffer<cd> scratch(static_cast<size_t>(workers) * 3 * tile_len);
  std::vector<double> sums;
  BackwardTimes times;
  Stopwatch watch;

  for (const Group& g : groups) {
    if (g.tile.empty()) {
      const GateOp& op = *g.gates[0].op;
      apply_gate(phi, len, op, op.qubits, true, parallel);
      times.other += watch.lap();
      if (recompute) {
        apply_gate(psi, len, op, op.qubits, true, parallel);
        times.wide_psi += watch.lap();
      }
      continue;
    }
    const Tiles tiles(g.tile);
    sums.assign(static_cast<size_t>(ranges) * g.products, 0.0);

    // All the group's gates on one tile; p, f: its psi and phi amplitudes.
    auto run_tile = [&](cd* p, cd* f, cd* slot_tile, uint64_t base, double* row) {
      for (const LocalGate& lg : g.gates) {
        const GateOp& op = *lg.op;
        const auto q = lg.local();
        if (lg.product >= 0) {
          cd* psi_k = p;
          if (!recompute) {
            cd* slot = cache + static_cast<uint64_t>(op.slot) * len + base;
            if (tiles.contiguous()) {
              psi_k = slot;
            } else {
              tiles.gather(slot_tile, slot);
              psi_k = slot_tile;
            }
          }
          if (q.size() == 1) {
            // The generator product and the inverse step share one pass.
            row[lg.product] += backward_pairs(op.gen, psi_k, recompute, f, uint64_t{1} << q[0], 0, tile_len, op.adj2);
            continue;
          }
          row[lg.product] += pauli_dot(f, psi_k, tile_len, lg.gen).imag();
        }
        if (recompute && q.size() == 1) {
          backward_pairs(0, p, true, f, uint64_t{1} << q[0], 0, tile_len, op.adj2);
          continue;
        }
        apply_gate(f, tile_len, op, q, true, false);
        if (recompute) apply_gate(p, tile_len, op, q, true, false);
      }
    };
    auto run_range = [&](int64_t r) {
      cd* buf = scratch.data() + 3 * tile_len * static_cast<uint64_t>(parallel ? omp_get_thread_num() : 0);
      double* row = sums.data() + static_cast<size_t>(r) * g.products;
      const uint64_t first = n_tiles * static_cast<uint64_t>(r) / static_cast<uint64_t>(ranges);
      const uint64_t end = n_tiles * static_cast<uint64_t>(r + 1) / static_cast<uint64_t>(ranges);
      for (uint64_t t = first; t < end; ++t) {
        const uint64_t base = tiles.base(t);
        if (tiles.contiguous()) {
          run_tile(psi + base, phi + base, nullptr, base, row);
          continue;
        }
        cd *p = buf, *f = buf + tile_len;
        if (recompute) tiles.gather(p, psi + base);
        tiles.gather(f, phi + base);
        run_tile(p, f, buf + 2 * tile_len, base, row);
        tiles.scatter(phi + base, f);
        if (recompute) tiles.scatter(psi + base, p);
      }
    };
    core::for_each_index(ranges, parallel && ranges > 1, run_range);

    for (const LocalGate& lg : g.gates) {
      if (lg.product < 0) continue;
      double total = 0;
      for (int64_t r = 0; r < ranges; ++r) total += sums[static_cast<size_t>(r) * g.products + lg.product];
      grads[lg.op->name] += total;
    }
    (g.products > 0 ? times.with_products : times.other) += watch.lap();
  }
  return times;
}

}  // namespace zl::grad
