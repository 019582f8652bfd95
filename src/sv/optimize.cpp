/*
 * Rewrites a simulation plan. absorb_1q_into_2q works on PlanOps, multiplying one-qubit matrices
 * into neighbouring two-qubit hosts. The other passes each walk the SimInst list once and write a
 * new list, replacing runs with FusedInst, PermInst (built over GF(2) by perm_from_cnots) or
 * PhaseInst. A GateInst refers into ops by op_index, so ops must be the list the instructions were
 * built from.
 */
#include "sv/optimize.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "core/error.hpp"

namespace zl::sv {

namespace {

// Returns null for any instruction that is not a GateInst.
const PlanOp* gate_op(const SimInst& inst, const std::vector<PlanOp>& ops) {
  if (const auto* g = std::get_if<GateInst>(&inst)) return &ops[g->op_index];
  return nullptr;
}

}  // namespace

namespace {

// u (2x2) on the first qubit (local bit 1) or the second (local bit 0) of a
// two-qubit local index 2*b0 + b1.
core::Matrix embed(const core::Matrix& u, bool on_first) {
  core::Matrix e = core::Matrix::Zero(4, 4);
  for (Eigen::Index r = 0; r < 2; ++r)
    for (Eigen::Index c = 0; c < 2; ++c)
      for (Eigen::Index o = 0; o < 2; ++o) {
        if (on_first) {
          e(2 * r + o, 2 * c + o) = u(r, c);
        } else {
          e(2 * o + r, 2 * o + c) = u(r, c);
        }
      }
  return e;
}

}  // namespace

std::vector<PlanOp> absorb_1q_into_2q(std::vector<PlanOp> ops, unsigned n) {
  const size_t count = ops.size();
  std::vector<char> host_ok(count, 0), gone(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const PlanOp& op = ops[i];
    // An op may host only if it acts on two qubits, its matrix is at least 4x4, and
    // off_diagonal_small does not hold for it.
    if (op.qubits.size() != 2 || op.matrix.rows() < 4 || op.matrix.cols() < 4 || off_diagonal_small(op.matrix, 4)) continue;
    bool lone = true;
    if (op.is_cnot)
      for (size_t j = i >= 2 ? i - 2 : 0; j <= std::min(i + 2, count - 1); ++j) lone &= j == i || !ops[j].is_cnot;
    host_ok[i] = lone;
  }
  // pending[q]: one-qubit gates on q since the last multi-qubit gate on q;
  // host[q]: that gate, while it can still take gates after it.
  std::vector<std::vector<size_t>> pending(n);
  std::vector<int64_t> host(n, -1);
  // Before a host's matrix is rewritten, it is turned into a plain 4x4 Matrix op and its CNOT flag
  // is cleared. A larger matrix keeps only its top-left 4x4 block.
  auto take = [&](size_t h) -> PlanOp& {
    PlanOp& op = ops[h];
    if (op.shape != GateShape::Matrix || op.matrix.rows() != 4 || op.matrix.cols() != 4) {
      op.matrix = op.matrix.topLeftCorner(4, 4).eval();
      op.shape = GateShape::Matrix;
      op.is_cnot = false;
    }
    return op;
  };
  for (size_t i = 0; i < count; ++i) {
    const PlanOp& op = ops[i];
    if (op.qubits.size() == 1) {
      const unsigned q = op.qubits[0];
      if (host[q] >= 0) {
        PlanOp& h = take(static_cast<size_t>(host[q]));
        // A gate after its host acts after it, so it multiplies from the left.
        h.matrix = (embed(op.matrix, h.qubits[0] == q) * h.matrix).eval();
        gone[i] = 1;
      } else {
        // With no open host, the gate waits for the next multi-qubit op on q.
        pending[q].push_back(i);
      }
      continue;
    }
    for (const unsigned q : op.qubits) {
      if (host_ok[i] && !pending[q].empty()) {
        PlanOp& h = take(i);
        // Pending gates act before the host, so they multiply from the right. Walking them newest
        // first gives H·u_last·…·u_first. Example: pending [a, b] becomes H·b·a.
        for (auto j = pending[q].rbegin(); j != pending[q].rend(); ++j) {
          h.matrix = (h.matrix * embed(ops[*j].matrix, h.qubits[0] == q)).eval();
          gone[*j] = 1;
        }
      }
      pending[q].clear();
      // Pending gates are dropped from the list even when this op cannot host them; they then stay
      // as separate ops. An op that cannot host, or one on more than two qubits, closes q to later
      // absorption.
      host[q] = host_ok[i] ? static_cast<int64_t>(i) : -1;
    }
  }
  std::vector<PlanOp> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (!gone[i]) out.push_back(std::move(ops[i]));
  return out;
}

std::vector<SimInst> fuse_1q_blocks(const std::vector<SimInst>& in, const std::vector<PlanOp>& ops,
                                    unsigned k) {
  // Each step greedily collects consecutive one-qubit Gates or Diag1s from s onward. Collection
  // stops at k entries, at any other instruction, or at a repeated qubit.
  std::vector<SimInst> out;
  out.reserve(in.size());
  size_t s = 0;
  while (s < in.size()) {
    // The block: (qubit, factor) pairs taken from s onward.
    std::vector<std::pair<unsigned, Mat2>> block;
    size_t next = s;
    while (next < in.size() && block.size() < k) {
      unsigned q;
      Mat2 m;
      if (const auto* d = std::get_if<Diag1Inst>(&in[next])) {
        q = d->qubit;
        m = {{d->d0, cd(0), cd(0), d->d1}};
      } else if (const PlanOp* op = gate_op(in[next], ops); op && op->qubits.size() == 1) {
        q = op->qubits[0];
        const auto& x = op->matrix;
        m = {{x(0, 0), x(0, 1), x(1, 0), x(1, 1)}};
      } else {
        break;
      }
      if (std::any_of(block.begin(), block.end(), [&](const auto& e) { return e.first == q; })) break;
      block.emplace_back(q, m);
      ++next;
    }
    // A block of fewer than two copies only in[s] and moves on by one. For example, a two-qubit
    // gate at s gives an empty block and passes through unchanged.
    if (block.size() < 2) {
      out.push_back(in[s]);
      ++s;
      continue;
    }
    // The factors act on distinct qubits and so commute, which makes sorting by qubit safe.
    std::sort(block.begin(), block.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FusedInst f;
    for (const auto& [q, m] : block) f.push(q, m);
    out.emplace_back(std::move(f));
    s = next;
  }
  return out;
}

PermInst perm_from_cnots(const std::vector<std::pair<unsigned, unsigned>>& cnots, unsigned n) {
  PermInst p;
  p.forward_cols.resize(n);
  for (unsigned j = 0; j < n; ++j) p.forward_cols[j] = uint64_t{1} << j;
  std::vector<bool> touched(n, false);
  for (auto [c, t] : cnots) {
    touched[c] = touched[t] = true;
    // Each column is the image of basis vector e_j as a bit vector, and CNOT(c, t) XORs bit c into
    // bit t. Example: for n = 2 and CNOT(0, 1), column 0 becomes 3 and column 1 stays 2.
    for (auto& col : p.forward_cols) col ^= ((col >> c) & 1) << t;
  }
  for (unsigned j = 0; j < n; ++j)
    if (touched[j]) p.touched.push_back(j);

  // Invert F over GF(2): rows of F reduced to the identity, companions from
  // the identity to F^-1.
  std::vector<uint64_t> rows(n, 0), comp(n);
  for (unsigned i = 0; i < n; ++i) {
    comp[i] = uint64_t{1} << i;
    // rows[i] holds row i of F, and comp starts as the identity.
    for (unsigned j = 0; j < n; ++j) rows[i] |= ((p.forward_cols[j] >> i) & 1) << j;
  }
  // This is Gauss-Jordan elimination over GF(2). For each column j, a pivot row with bit j set is
  // swapped into place and cleared from every other row. The same steps applied to comp turn it
  // into the rows of F^-1.
  for (unsigned j = 0; j < n; ++j) {
    unsigned r = j;
    while (r < n && !((rows[r] >> j) & 1)) ++r;
    core::check(r < n, "CNOT run is not invertible");
    std::swap(rows[r], rows[j]);
    std::swap(comp[r], comp[j]);
    for (unsigned i = 0; i < n; ++i)
      if (i != j && ((rows[i] >> j) & 1)) {
        rows[i] ^= rows[j];
        comp[i] ^= comp[j];
      }
  }
  // G(e_j): column j of F^-1.
  std::vector<uint64_t> inv_cols(n, 0);
  // This transposes the rows of F^-1 into its columns.
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) inv_cols[j] |= ((comp[i] >> j) & 1) << i;
  const unsigned tables = (n + 7) / 8;
  p.gather_tables.assign(size_t{256} * tables, 0);
  for (unsigned t = 0; t < tables; ++t) {
    uint64_t* tab = &p.gather_tables[size_t{256} * t];
    // Each table covers 8 index bits, and entry v is the XOR of the inverse columns at positions
    // 8t + each set bit of v. Entries are built from v with its lowest bit cleared. Example:
    // tab[6] = tab[4] ^ inv_cols[8t+1]. Positions at or beyond n add 0, so F^-1 x is the XOR over
    // t of tab_t[byte t of x].
    for (unsigned v = 1; v < 256; ++v) {
      const unsigned low = static_cast<unsigned>(std::countr_zero(v));
      const unsigned pos = 8 * t + low;
      tab[v] = tab[v & (v - 1)] ^ (pos < n ? inv_cols[pos] : 0);
    }
  }
  return p;
}

std::vector<SimInst> merge_cnot_runs(const std::vector<SimInst>& in, const std::vector<PlanOp>& ops,
                                     unsigned n) {
  auto is_cnot = [&](const SimInst& inst) {
    const PlanOp* op = gate_op(inst, ops);
    return op && op->is_cnot && op->qubits.size() == 2;
  };
  std::vector<SimInst> out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    size_t end = i;
    while (end < in.size() && is_cnot(in[end])) ++end;
    // Stopping at least one step past i ensures progress when in[i] is not a CNOT.
    if (end - i < 4) {
      // Not a run (or too short): copy what was scanned, at least one.
      const size_t stop = std::max(end, i + 1);
      for (; i < stop; ++i) out.push_back(in[i]);
      continue;
    }
    std::vector<std::pair<unsigned, unsigned>> cnots;
    for (size_t j = i; j < end; ++j) {
      const auto& q = ops[std::get<GateInst>(in[j]).op_index].qubits;
      // qubits[0] is passed as the control and qubits[1] as the target.
      cnots.emplace_back(q[0], q[1]);
    }
    PermInst p = perm_from_cnots(cnots, n);
    bool identity = true;
    for (unsigned j = 0; j < n; ++j) identity &= p.forward_cols[j] == uint64_t{1} << j;
    // A run whose product is the identity is dropped. Example: four CNOT(0, 1) in a row, since
    // CNOT squared is the identity.
    if (!identity) out.emplace_back(std::move(p));
    i = end;
  }
  return out;
}

namespace {

// Qubits an instruction acts on, for the commutation test of clustering.
void inst_qubits(const SimInst& inst, const std::vector<PlanOp>& ops, unsigned n,
                 std::vector<unsigned>& out) {
  out.clear();
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, GateInst>) {
          out = ops[x.op_index].qubits;
        } else if constexpr (std::is_same_v<T, Diag1Inst>) {
          out = {x.qubit};
        } else if constexpr (std::is_same_v<T, Diag2Inst>) {
          out = {x.q0, x.q1};
        } else if constexpr (std::is_same_v<T, FusedInst>) {
          out.assign(x.qubit_slots.begin(), x.qubit_slots.begin() + x.k);
        } else if constexpr (std::is_same_v<T, PermInst>) {
          out = x.touched;
        } else {
          // Any other kind of instruction counts as touching all n qubits, so it always flushes a
          // non-empty cluster.
          for (unsigned q = 0; q < n; ++q) out.push_back(q);
        }
      },
      inst);
}

bool unit_modulus(cd d) { return std::abs(std::abs(d) - 1.0) < 1e-9; }

// A Phase instruction for the cluster, or nothing when an entry is not of
// unit modulus.
std::optional<PhaseInst> phase_of(const std::vector<SimInst>& cluster, unsigned n) {
  PhaseInst ph;
  ph.plan.n = n;
  ph.plan.lin.assign(n, 0.0);
  ph.plan.quad.assign(size_t{n} * n, 0.0);
  for (const auto& inst : cluster) {
    if (const auto* d1 = std::get_if<Diag1Inst>(&inst)) {
      if (!unit_modulus(d1->d0) || !unit_modulus(d1->d1)) return std::nullopt;
      const double t0 = std::arg(d1->d0), t1 = std::arg(d1->d1);
      ph.plan.global += t0;
      // The phase is t0 + (t1 - t0)·x, where x is the qubit's bit.
      ph.plan.lin[d1->qubit] += t1 - t0;
    } else {
      const auto& d = std::get<Diag2Inst>(inst);
      double phi[4];
      for (int e = 0; e < 4; ++e) {
        if (!unit_modulus(d.diag[e])) return std::nullopt;
        phi[e] = std::arg(d.diag[e]);
      }
      // With e = 2·x0 + x1 (q0 as the high bit), phi[e] = phi0 + (phi2 - phi0)·x0 + (phi1 -
      // phi0)·x1 + j·x0·x1. Example, e = 3: the terms sum to phi3. j is added at both [q0][q1] and
      // [q1][q0].
      ph.plan.global += phi[0];
      ph.plan.lin[d.q0] += phi[2] - phi[0];
      ph.plan.lin[d.q1] += phi[1] - phi[0];
      const double j = phi[3] - phi[2] - phi[1] + phi[0];
      ph.plan.quad[size_t{d.q0} * n + d.q1] += j;
      ph.plan.quad[size_t{d.q1} * n + d.q0] += j;
    }
  }
  return ph;
}

}  // namespace

std::vector<SimInst> cluster_commuting_diags(const std::vector<SimInst>& in,
                                             const std::vector<PlanOp>& ops, unsigned n,
                                             unsigned min_run) {
  std::vector<SimInst> out;
  out.reserve(in.size());
  std::vector<SimInst> cluster;
  std::vector<bool> marked(n, false);
  auto flush = [&] {
    std::optional<PhaseInst> ph;
    // A cluster shorter than min_run, or one with any entry not of modulus 1, is written back as
    // its separate diagonals in their original order.
    if (cluster.size() >= min_run) ph = phase_of(cluster, n);
    if (ph) {
      out.emplace_back(std::move(*ph));
    } else {
      for (auto& c : cluster) out.push_back(std::move(c));
    }
    cluster.clear();
    std::fill(marked.begin(), marked.end(), false);
  };
  std::vector<unsigned> qs;
  for (const auto& inst : in) {
    inst_qubits(inst, ops, n, qs);
    // Diagonals commute with one another, so the cluster keeps growing across instructions that
    // touch none of its qubits.
    if (std::holds_alternative<Diag1Inst>(inst) || std::holds_alternative<Diag2Inst>(inst)) {
      cluster.push_back(inst);
      for (unsigned q : qs) marked[q] = true;
      continue;
    }
    // An instruction on unmarked qubits is written out before the cluster's diagonals. This
    // reordering holds because they act on disjoint qubits.
    if (std::any_of(qs.begin(), qs.end(), [&](unsigned q) { return marked[q]; })) flush();
    out.push_back(inst);
  }
  // The final flush writes out a cluster still open at the end of the list.
  flush();
  return out;
}

}  // namespace zl::sv
