// Diagonal folding: two-qubit diagonals move into neighbouring Fused blocks
// as diagonal stages, saving a pass over the state for each.
#include <algorithm>
#include <numeric>
#include <optional>

#include "core/error.hpp"
#include "sv/optimize.hpp"

namespace zl::sv {

namespace {

// Searches only the first k slots, the ones in use.
bool holds(const FusedInst& f, unsigned q) {
  return std::find(f.qubit_slots.begin(), f.qubit_slots.begin() + f.k, q) != f.qubit_slots.begin() + f.k;
}

// Position of q within the block; a qubit the block does not hold is fatal.
uint8_t local_pos(const FusedInst& f, unsigned q) {
  for (uint8_t j = 0; j < f.k; ++j)
    if (f.qubit_slots[j] == q) return j;
  core::fatal("qubit outside run universe");
}

// Translates the diagonal's global qubits into local positions of f, so f must hold both.
DiagStage stage_for(const FusedInst& f, const Diag2Inst& d) {
  return DiagStage{d.diag, local_pos(f, d.q0), local_pos(f, d.q1)};
}

bool is_diag(const SimInst& s) {
  return std::holds_alternative<Diag1Inst>(s) || std::holds_alternative<Diag2Inst>(s);
}

// Backward folds as a post-stage into an earlier block holding both qubits, Forward as a pre-stage
// into a later one; Blocked means the first later block touching either qubit holds only one; None
// leaves the diagonal in place.
enum class Slot { None, Backward, Forward, Blocked };

struct Candidate {
  size_t run_index;  // position in the diagonal run
  const Diag2Inst* diag;
  Slot slot = Slot::None;
  size_t block = 0;  // output index (backward) or forward-run index (forward)
  bool folded = false;
};

// Disjoint sets with path halving; unite hangs a's root under b's root.
struct UnionFind {
  std::vector<size_t> parent;
  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  size_t find(size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void unite(size_t a, size_t b) { parent[find(a)] = find(b); }
};

// Rebuilds the forward run into bins of at most L qubits holding the active
// pairs as pre-stages.  Returns nothing when the attempt is abandoned.
std::optional<std::vector<FusedInst>> refold_forward_run(const std::vector<FusedInst>& run,
                                                         std::vector<Candidate*>& pairs) {
  // The rebuild is abandoned when any block in the run already carries stages, since factors are
  // regrouped below on the assumption that the run has none.
  for (const auto& f : run)
    if (!f.pre_stages.empty() || !f.post_stages.empty()) return std::nullopt;
  std::vector<unsigned> universe;
  // L is the largest block size in the run, and no rebuilt bin may exceed it.
  size_t limit = 0;
  for (const auto& f : run) {
    universe.insert(universe.end(), f.qubit_slots.begin(), f.qubit_slots.begin() + f.k);
    limit = std::max<size_t>(limit, f.k);
  }
  std::sort(universe.begin(), universe.end());
  universe.erase(std::unique(universe.begin(), universe.end()), universe.end());
  auto upos = [&](unsigned q) -> size_t {
    auto it = std::lower_bound(universe.begin(), universe.end(), q);
    if (it == universe.end() || *it != q) core::fatal("qubit outside run universe");
    return static_cast<size_t>(it - universe.begin());
  };
  // Combined factor per universe qubit, later blocks on the left.
  std::vector<std::optional<Mat2>> combined(universe.size());
  // Later factors multiply on the left, so combined holds each qubit's single-qubit factors in run
  // order; factors on different qubits commute, so regrouping them keeps the run's product.
  for (const auto& f : run)
    for (unsigned j = 0; j < f.k; ++j) {
      auto& c = combined[upos(f.qubit_slots[j])];
      const Mat2& m = f.factors[j];
      if (!c) {
        c = m;
      } else {
        const Mat2 a = m, b = *c;
        // Row-major 2x2 product a * b.
        c = Mat2{{a.m[0] * b.m[0] + a.m[1] * b.m[2], a.m[0] * b.m[1] + a.m[1] * b.m[3],
                  a.m[2] * b.m[0] + a.m[3] * b.m[2], a.m[2] * b.m[1] + a.m[3] * b.m[3]}};
      }
    }

  // Active pairs, with components capped at L qubits.
  std::vector<Candidate*> active;
  // Only pairs with both qubits inside the run's universe can become pre-stages.
  for (Candidate* c : pairs)
    if (std::binary_search(universe.begin(), universe.end(), c->diag->q0) &&
        std::binary_search(universe.begin(), universe.end(), c->diag->q1))
      active.push_back(c);
  auto components = [&] {
    UnionFind uf(universe.size());
    for (Candidate* c : active) uf.unite(upos(c->diag->q0), upos(c->diag->q1));
    return uf;
  };
  UnionFind uf = components();
  // Repeatedly drops the first active pair whose component exceeds L and recomputes; with L = 3
  // and pairs (1,2), (2,3), (3,4) all four qubits join, so (1,2) is dropped, leaving {2,3,4} and
  // {1}.
  for (;;) {
    std::vector<size_t> size(universe.size(), 0);
    for (size_t i = 0; i < universe.size(); ++i) ++size[uf.find(i)];
    auto too_big = std::find_if(active.begin(), active.end(),
                                [&](Candidate* c) { return size[uf.find(upos(c->diag->q0))] > limit; });
    if (too_big == active.end()) break;
    active.erase(too_big);
    uf = components();
  }

  // Bins: whole components, ascending, packed up to L.
  std::vector<std::vector<size_t>> members(universe.size());
  for (size_t i = 0; i < universe.size(); ++i) members[uf.find(i)].push_back(i);
  std::vector<std::vector<size_t>> bins;
  std::vector<bool> placed(universe.size(), false);
  // Walking qubits in ascending order, each component is placed whole at its lowest member,
  // appended to the last bin if it fits within L, else starting a new bin.
  for (size_t i = 0; i < universe.size(); ++i) {
    if (placed[i]) continue;
    const auto& comp = members[uf.find(i)];
    for (size_t x : comp) placed[x] = true;
    if (!bins.empty() && bins.back().size() + comp.size() <= limit) {
      bins.back().insert(bins.back().end(), comp.begin(), comp.end());
    } else {
      bins.push_back(comp);
    }
  }
  // A one-qubit bin cannot form a fused block. It takes the largest qubit of the previous bin,
  // allowed only if that bin has at least three qubits and the moved qubit is alone in its
  // component; otherwise the rebuild is abandoned. With L = 3, {0,1,2},{3} becomes {0,1},{2,3}.
  for (size_t b = 0; b < bins.size(); ++b) {
    if (bins[b].size() != 1) continue;
    if (b == 0) return std::nullopt;
    auto& prev = bins[b - 1];
    std::sort(prev.begin(), prev.end());
    const size_t largest = prev.back();
    if (prev.size() < 3 || members[uf.find(largest)].size() != 1) return std::nullopt;
    prev.pop_back();
    bins[b].insert(bins[b].begin(), largest);
  }

  std::vector<FusedInst> out;
  for (auto& bin : bins) {
    std::sort(bin.begin(), bin.end());
    FusedInst f;
    for (size_t i : bin) {
      // Every universe qubit came from some block's slots, so each has a combined factor.
      if (!combined[i]) core::fatal("every run qubit has a matrix");
      f.push(universe[i], *combined[i]);
    }
    out.push_back(std::move(f));
  }
  // Components sit whole in one bin, so the bin holding q0 also holds q1; otherwise it is fatal.
  for (Candidate* c : active) {
    const size_t u0 = upos(c->diag->q0);
    auto bin = std::find_if(out.begin(), out.end(), [&](const FusedInst& f) { return holds(f, universe[u0]); });
    if (!holds(*bin, c->diag->q1)) core::fatal("forward slot without pair");
    bin->pre_stages.push_back(stage_for(*bin, *c->diag));
    c->folded = true;
  }
  return out;
}

}  // namespace

// Finds each run of consecutive diagonal instructions and tries to fold its two-qubit diagonals
// into the fused blocks just before it (already emitted) or just after it. Diagonals commute with
// one another, so any of them can move to either end of the run. One-qubit diagonals are always
// re-emitted.
std::vector<SimInst> fold_diags_into_fused(const std::vector<SimInst>& in) {
  std::vector<SimInst> out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (!is_diag(in[i])) {
      out.push_back(in[i++]);
      continue;
    }
    const size_t run_begin = i;
    size_t run_end = i;
    while (run_end < in.size() && is_diag(in[run_end])) ++run_end;
    // The fused blocks that follow the run, up to fwd_end, are the forward candidates; they are
    // copied so they can be rebuilt.
    size_t fwd_end = run_end;
    while (fwd_end < in.size() && std::holds_alternative<FusedInst>(in[fwd_end])) ++fwd_end;
    std::vector<FusedInst> forward;
    for (size_t j = run_end; j < fwd_end; ++j) forward.push_back(std::get<FusedInst>(in[j]));
    // The fused blocks at the tail of out are the backward candidates; they may already carry
    // pre-stages from an earlier run.
    size_t back_begin = out.size();
    while (back_begin > 0 && std::holds_alternative<FusedInst>(out[back_begin - 1])) --back_begin;

    std::vector<Candidate> cands;
    for (size_t j = run_begin; j < run_end; ++j)
      if (const auto* d = std::get_if<Diag2Inst>(&in[j])) cands.push_back({j - run_begin, d});
    bool any_blocked = false;
    for (auto& c : cands) {
      const unsigned q0 = c.diag->q0, q1 = c.diag->q1;
      // Searching from the nearest block outward, the first block touching either qubit decides:
      // it becomes the target if it holds both, and the search stops there either way.
      for (size_t b = out.size(); b > back_begin; --b) {
        const auto& f = std::get<FusedInst>(out[b - 1]);
        if (!holds(f, q0) && !holds(f, q1)) continue;
        if (holds(f, q0) && holds(f, q1)) {
          c.slot = Slot::Backward;
          c.block = b - 1;
        }
        break;
      }
      if (c.slot == Slot::Backward) continue;
      // The same search forward; a first touching block that holds only one qubit marks the pair
      // Blocked.
      for (size_t b = 0; b < forward.size(); ++b) {
        const auto& f = forward[b];
        if (!holds(f, q0) && !holds(f, q1)) continue;
        c.slot = holds(f, q0) && holds(f, q1) ? Slot::Forward : Slot::Blocked;
        c.block = b;
        break;
      }
      any_blocked |= c.slot == Slot::Blocked;
    }

    // Any blocked pair triggers one attempt to rebuild the forward run over both Forward and
    // Blocked pairs.
    if (any_blocked) {
      std::vector<Candidate*> pairs;
      for (auto& c : cands)
        if (c.slot == Slot::Forward || c.slot == Slot::Blocked) pairs.push_back(&c);
      if (auto rebuilt = refold_forward_run(forward, pairs)) {
        forward = std::move(*rebuilt);
        // Forward candidates the rebuild left out have no block to go to.
        for (auto& c : cands)
          if (c.slot == Slot::Forward && !c.folded) c.slot = Slot::None;
      } else {
        // If the rebuild is abandoned, blocked pairs stay unfolded, and Forward pairs keep their
        // indices into the unchanged forward run.
        for (auto& c : cands)
          if (c.slot == Slot::Blocked) c.slot = Slot::None;
      }
    }
    // Backward pairs become post-stages on emitted blocks; Forward pairs not already placed by the
    // rebuild become pre-stages.
    for (auto& c : cands) {
      if (c.slot == Slot::Backward) {
        auto& f = std::get<FusedInst>(out[c.block]);
        f.post_stages.push_back(stage_for(f, *c.diag));
        c.folded = true;
      } else if (c.slot == Slot::Forward && !c.folded) {
        auto& f = forward[c.block];
        f.pre_stages.push_back(stage_for(f, *c.diag));
        c.folded = true;
      }
    }
    // Candidates are stored in run order, so one cursor re-emits the run with its folded diagonals
    // left out.
    size_t next = 0;
    for (size_t j = run_begin; j < run_end; ++j) {
      if (next < cands.size() && cands[next].run_index == j - run_begin) {
        if (!cands[next].folded) out.push_back(in[j]);
        ++next;
      } else {
        out.push_back(in[j]);
      }
    }
    // Forward blocks are emitted after the run and i skips past them, yet they stay in out, so the
    // next run can fold backward into them.
    for (auto& f : forward) out.emplace_back(std::move(f));
    i = fwd_end;
  }
  return out;
}

}  // namespace zl::sv
