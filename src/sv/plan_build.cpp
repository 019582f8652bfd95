/*
 * Turns a circuit DAG into a SimPlan. It walks the operations in topological order, merges
 * consecutive one-qubit gates per qubit, optionally absorbs them into two-qubit gates, and lowers
 * the result to Gate, Diag1 and Diag2 instructions. The optional passes then rewrite the
 * instruction list. PlanSwitches defaults come from the environment, the qubit count and the
 * worker count. GateInst refers into plan.ops by index, so every step that rewrites ops runs
 * before lowering.
 */
#include "sv/plan_build.hpp"

#include <algorithm>
#include <optional>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "sv/apply.hpp"
#include "sv/driver.hpp"
#include "sv/optimize.hpp"

namespace zl::sv {

// ZL_FUSE_K is clamped to [1, 10], and a value of 1 still means no fusion because build_sim_plan
// requires at least 2. The default is 0 below 20 qubits, 8 for 20 to 22 qubits and 6 from 23 up,
// so n = 21 gives 8.
PlanSwitches PlanSwitches::from_env(unsigned n) {
  PlanSwitches sw{};
  if (auto k = core::env::unsigned_value("ZL_FUSE_K", true)) {
    sw.fuse_k = static_cast<unsigned>(std::clamp<uint64_t>(*k, 1, kMaxFused));
  } else {
    sw.fuse_k = n < 20 ? 0 : n < 23 ? 8 : 6;
  }
  // Each of these three passes stays on unless its variable is exactly "0".
  sw.perm = !core::env::equals("ZL_PERM", "0");
  sw.fold = !core::env::equals("ZL_FOLD", "0");
  sw.absorb = !core::env::equals("ZL_ABSORB", "0");
  // The minimum is clamped to 2. The default is 32 for fewer than 20 qubits or one worker, 28 for
  // two or three workers, and 15 otherwise, so n = 24 with 8 workers gives 15.
  if (auto m = core::env::unsigned_value("ZL_MERGE_MIN_RUN", true)) {
    sw.merge_min_run = static_cast<unsigned>(std::clamp<uint64_t>(*m, 2, UINT32_MAX));
  } else {
    const int t = core::worker_count();
    sw.merge_min_run = n < 20 || t <= 1 ? 32 : t <= 3 ? 28 : 15;
  }
  return sw;
}

// k attached qubits need a matrix of at least 2^k x 2^k, so k = 2 needs 4x4. k >= 62 is always
// rejected, and need is left 0 there so the shift never runs. An operation with no qubits passes
// unchecked.
core::Matrix checked_matrix(const ir::QuantumOp& op) {
  core::Matrix m = op.op_type.to_matrix();
  const size_t k = op.qubits.size();
  const Eigen::Index need = k < 62 ? Eigen::Index{1} << k : 0;
  if (k > 0 && (k >= 62 || m.rows() < need || m.cols() < need))
    core::fatal(core::fmt("Cannot simulate {} on {} qubits: its matrix is {}x{}", op.op_type.debug(), k,
                          m.rows(), m.cols()));
  return m;
}

namespace {

// A merged one-qubit run within 1e-10 of the identity, summed over all four entries, is dropped. A
// global phase such as -I is not close and is kept.
bool near_identity_2x2(const core::Matrix& m) {
  return std::abs(m(0, 0) - 1.0) + std::abs(m(1, 0)) + std::abs(m(0, 1)) + std::abs(m(1, 1) - 1.0) < 1e-10;
}

PlanOp plan_op(const ir::QuantumOp& op, core::Matrix m) {
  // The pointer is to the first operation of a merged run, which therefore labels the whole
  // product.
  PlanOp p{&op, std::move(m), {}, op.op_type.is(ir::OpKind::CNOT), gate_shape(op)};
  p.qubits.assign(op.qubits.begin(), op.qubits.end());
  return p;
}

// Steps 1 and 2: the unitary operations in order, consecutive one-qubit
// gates on a qubit multiplied into one.
std::vector<PlanOp> collect_and_merge(const ir::QuantumDAG& dag) {
  using ir::OpKind;
  const uint64_t n = dag.n_qubits();
  std::vector<PlanOp> ops;
  // Holds at most one pending merged gate per qubit.
  std::vector<std::optional<PlanOp>> slots(n);
  // Pending gates are emitted in qubit order, not circuit order. They act on distinct qubits, so
  // their order does not change the result.
  auto flush_all = [&] {
    for (auto& s : slots) {
      if (s && !near_identity_2x2(s->matrix)) ops.push_back(std::move(*s));
      s.reset();
    }
  };
  for (ir::NodeIndex idx : dag.topological_order()) {
    const ir::QuantumOp& op = dag.node(idx);
    const OpKind kind = op.op_type.kind();
    // Operations with no unitary action, or with no qubits, produce nothing.
    if (kind == OpKind::Input || kind == OpKind::Output || kind == OpKind::Barrier ||
        kind == OpKind::Measure || kind == OpKind::MeasureAll || op.qubits.empty())
      continue;
    core::Matrix m = checked_matrix(op);
    if (op.qubits.size() == 1) {
      auto& slot = slots[op.qubits[0]];
      if (!slot) {
        // Only the top-left 2x2 block of the checked matrix is kept.
        slot = plan_op(op, m.topLeftCorner(2, 2));
      } else {
        // The later gate acts after the earlier ones, so it multiplies on the left. eval() forms
        // the product before it is assigned back into the same matrix.
        slot->matrix = (m.topLeftCorner(2, 2) * slot->matrix).eval();
      }
      continue;
    }
    // A multi-qubit gate flushes every slot, even those on unrelated qubits, so all pending
    // one-qubit gates land before it.
    flush_all();
    ops.push_back(plan_op(op, std::move(m)));
  }
  flush_all();
  return ops;
}

// Step 3: Gate, Diag1 and Diag2 instructions.
std::vector<SimInst> lower(const std::vector<PlanOp>& ops) {
  std::vector<SimInst> insts;
  insts.reserve(ops.size());
  // A one-qubit op counts as diagonal when off_diagonal_small accepts its 2x2 matrix.
  auto is_diag1q = [&](size_t i) { return ops[i].qubits.size() == 1 && off_diagonal_small(ops[i].matrix, 2); };
  size_t i = 0;
  while (i < ops.size()) {
    const PlanOp& op = ops[i];
    // This is the sandwich rule: CNOT(c,t), a diagonal on q, then the identical CNOT(c,t), in the
    // same qubit order. If q is not t, the diagonal commutes with the CNOT and the two CNOTs
    // cancel, leaving a Diag1.
    if (i + 2 < ops.size() && op.is_cnot && ops[i + 2].is_cnot && op.qubits.size() == 2 &&
        ops[i + 2].qubits == op.qubits && is_diag1q(i + 1)) {
      const unsigned c = op.qubits[0], t = op.qubits[1], q = ops[i + 1].qubits[0];
      const cd d0 = ops[i + 1].matrix(0, 0), d1 = ops[i + 1].matrix(1, 1);
      if (q != t) {
        insts.emplace_back(Diag1Inst{d0, d1, q});
      } else {
        // With q == t the result depends only on the parity of c and t. Indices 2*b(c) + b(t) = 0,
        // 1, 2, 3 get d0, d1, d1, d0.
        insts.emplace_back(Diag2Inst{{d0, d1, d1, d0}, c, t});
      }
      i += 3;
      continue;
    }
    if (is_diag1q(i)) {
      insts.emplace_back(Diag1Inst{op.matrix(0, 0), op.matrix(1, 1), op.qubits[0]});
    } else if (op.qubits.size() == 2 && off_diagonal_small(op.matrix, 4)) {
      insts.emplace_back(Diag2Inst{{op.matrix(0, 0), op.matrix(1, 1), op.matrix(2, 2), op.matrix(3, 3)},
                                   op.qubits[0], op.qubits[1]});
    } else {
      // Anything else refers back to ops by position, so ops must not change after lowering.
      insts.emplace_back(GateInst{static_cast<uint32_t>(i)});
    }
    ++i;
  }
  return insts;
}

}  // namespace

SimPlan build_sim_plan(const ir::QuantumDAG& dag) {
  // The switches are read from the environment again on every build.
  return build_sim_plan(dag, PlanSwitches::from_env(static_cast<unsigned>(dag.n_qubits())));
}

SimPlan build_sim_plan(const ir::QuantumDAG& dag, const PlanSwitches& sw) {
  const unsigned n = static_cast<unsigned>(dag.n_qubits());
  SimPlan plan;
  plan.ops = collect_and_merge(dag);
  // Absorption rewrites ops, which is why it runs before lower creates GateInst indices.
  if (sw.absorb) plan.ops = absorb_1q_into_2q(std::move(plan.ops), n);
  plan.insts = lower(plan.ops);
  // Fusion only runs when fuse_k >= 2.
  if (sw.fuse_k >= 2) plan.insts = fuse_1q_blocks(plan.insts, plan.ops, sw.fuse_k);
  // CNOT runs become permutations only for at most 24 qubits.
  if (n <= 24 && sw.perm) plan.insts = merge_cnot_runs(plan.insts, plan.ops, n);
  if (sw.fold) plan.insts = fold_diags_into_fused(plan.insts);
  // Clustering has no switch; only its threshold varies.
  plan.insts = cluster_commuting_diags(plan.insts, plan.ops, n, sw.merge_min_run);
  return plan;
}

}  // namespace zl::sv
