/*
 * Builds small circuits and checks the instructions that come out. The cases cover one-qubit
 * merging and dropping, slot flushing, the CNOT sandwich rule, removal of measures and barriers,
 * and each pass: fusion, absorption, CNOT permutations, gather tables, diagonal folding and
 * clustering into phase polynomials. Most tests start from no_passes and switch on a single pass,
 * so instruction counts reflect that pass alone. Absorption cases are also run on one random state
 * and compared with the plan built without passes.
 */
#include "sv/plan_build.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sv/driver.hpp"
#include "sv/optimize.hpp"
#include "sv/test_util.hpp"

namespace zl::sv {
namespace {

using ir::OpKind;
using ir::OpType;

// Fusion, permutations and folding are off, and absorb keeps its default of false. merge_min_run
// is set far above the run lengths in these circuits.
PlanSwitches no_passes() { return {0, false, false, 1000}; }

template <typename T>
size_t count(const SimPlan& p) {
  size_t c = 0;
  // holds_alternative yields a bool, which adds 0 or 1 to the count.
  for (const auto& i : p.insts) c += std::holds_alternative<T>(i);
  return c;
}

TEST(PlanBuild, OneQubitRunsMergeAndVanish) {
  ir::QuantumDAG d(3, 0);
  d.add_op(OpKind::H, {2});
  d.add_op(OpKind::H, {2});  // identity: dropped
  d.add_op(OpKind::H, {0});
  d.add_op(OpKind::Z, {0});
  d.add_op(OpKind::H, {0});  // H Z H = X, labelled by the first H
  // H H on qubit 2 is dropped as an identity, so a single instruction is left. Its matrix is X:
  // entry (0,1) is 1 and entry (0,0) is 0.
  const SimPlan p = build_sim_plan(d, no_passes());
  ASSERT_EQ(p.insts.size(), 1u);
  const auto& op = p.ops[std::get<GateInst>(p.insts[0]).op_index];
  EXPECT_EQ(op.op->op_type.kind(), OpKind::H);
  EXPECT_NEAR(std::abs(op.matrix(0, 1) - 1.0), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(op.matrix(0, 0)), 0.0, 1e-15);
}

TEST(PlanBuild, MultiQubitGatesFlushEverySlot) {
  ir::QuantumDAG d(3, 0);
  d.add_op(OpKind::H, {0});
  d.add_op(OpKind::CNOT, {1, 2});
  d.add_op(OpKind::H, {0});
  // The two H gates on qubit 0 are not merged, because the CNOT flushed every slot between them.
  EXPECT_EQ(build_sim_plan(d, no_passes()).insts.size(), 3u);
}

TEST(PlanBuild, SandwichBecomesADiagonal) {
  // q = 1 is the target, giving a Diag2. q = 0 is the control and q = 2 is uninvolved, each giving
  // a Diag1.
  for (uint64_t q : {1u, 0u, 2u}) {
    ir::QuantumDAG d(3, 0);
    d.add_op(OpKind::CNOT, {0, 1});
    d.add_op(OpType(OpKind::Rz, {0.7}), {q});
    d.add_op(OpKind::CNOT, {0, 1});
    const SimPlan p = build_sim_plan(d, no_passes());
    ASSERT_EQ(p.insts.size(), 1u);
    if (q == 1) {
      const auto& d2 = std::get<Diag2Inst>(p.insts[0]);
      EXPECT_EQ(d2.q0, 0u);
      EXPECT_EQ(d2.q1, 1u);
      EXPECT_EQ(d2.diag[0], d2.diag[3]);
      EXPECT_EQ(d2.diag[1], d2.diag[2]);
      // Rz(0.7) contributes e^(-0.35i) at even parity of qubits 0 and 1.
      EXPECT_NEAR(std::arg(d2.diag[0]), -0.35, 1e-15);
    } else {
      EXPECT_EQ(std::get<Diag1Inst>(p.insts[0]).qubit, q);
    }
  }
}

TEST(PlanBuild, NonUnitaryOperationsLeaveAnEmptyPlan) {
  ir::QuantumDAG d(2, 1);
  d.add_measure(0, 0);
  d.add_op(OpKind::Barrier, {0, 1});
  d.add_op(OpKind::Reset, {1});
  // Measure, barrier and reset together leave no instructions.
  EXPECT_TRUE(build_sim_plan(d, no_passes()).insts.empty());
}

TEST(PlanPasses, FusionTakesOneQubitLayers) {
  ir::QuantumDAG d(4, 0);
  // The gates are added on qubits 2, 0, 1, yet the fused block lists its qubits in ascending
  // order.
  for (uint64_t q : {2u, 0u, 1u}) d.add_op(OpType(OpKind::Rx, {0.1 * (q + 1)}), {q});
  PlanSwitches sw = no_passes();
  sw.fuse_k = 8;
  SimPlan p = build_sim_plan(d, sw);
  ASSERT_EQ(p.insts.size(), 1u);
  const auto& f = std::get<FusedInst>(p.insts[0]);
  EXPECT_EQ(f.k, 3);
  EXPECT_EQ(f.qubit(0), 0u);
  EXPECT_EQ(f.qubit(2), 2u);

  ir::QuantumDAG split(4, 0);
  split.add_op(OpType(OpKind::Rx, {0.1}), {0});
  split.add_op(OpType(OpKind::Rx, {0.2}), {1});
  split.add_op(OpKind::CNOT, {2, 3});
  split.add_op(OpType(OpKind::Rx, {0.3}), {2});
  // The Rx gates on qubits 0 and 1 fuse. The Rx on qubit 2 follows the CNOT and stays alone.
  p = build_sim_plan(split, sw);
  ASSERT_EQ(p.insts.size(), 3u);  // Fused(0,1), CNOT, a lone Gate
  EXPECT_TRUE(std::holds_alternative<FusedInst>(p.insts[0]));
  EXPECT_TRUE(std::holds_alternative<GateInst>(p.insts[2]));
}

// The plan run on a random state, for comparing plans of one circuit.
std::vector<cd> run_plan(const SimPlan& p, unsigned n) {
  // The fixed seed gives every plan the same input.
  const auto in = testing::random_state(n, 5);
  core::AlignedBuffer<cd> s(in.size());
  std::copy(in.begin(), in.end(), s.data());
  execute_plan(p, s, s.size(), false);
  return {s.data(), s.data() + s.size()};
}

TEST(PlanPasses, OneQubitGatesJoinLoneTwoQubitGates) {
  PlanSwitches sw = no_passes();
  sw.absorb = true;
  auto ry = [](double t) { return OpType(OpKind::Ry, {t}); };
  struct Case {
    const char* label;
    std::function<void(ir::QuantumDAG&)> build;
    size_t gates, dense;  // Gate instructions, of which dense two-qubit
  };
  // Each case gives the expected number of Gate instructions after absorption, and how many of
  // them are dense two-qubit matrices.
  const std::vector<Case> cases = {
      {"pairs", [&](ir::QuantumDAG& d) {
         d.add_op(ry(0.1), {0}); d.add_op(ry(0.2), {1}); d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(ry(0.3), {0}); d.add_op(OpKind::H, {1}); d.add_op(ry(0.4), {2});
         d.add_op(OpType(OpKind::Rz, {0.5}), {3}); d.add_op(OpKind::CNOT, {3, 2});
         d.add_op(ry(0.6), {2}); d.add_op(OpKind::SWAP, {1, 2}); d.add_op(ry(0.7), {1});
       }, 3, 3},
      {"cnot ladder keeps its shape", [&](ir::QuantumDAG& d) {
         for (uint64_t q = 0; q < 4; ++q) d.add_op(ry(0.1 * (q + 1)), {q});
         for (uint64_t q = 0; q < 3; ++q) d.add_op(OpKind::CNOT, {q, q + 1});
       }, 7, 0},
      {"sandwich stays diagonal", [&](ir::QuantumDAG& d) {
         d.add_op(ry(0.3), {0}); d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(OpType(OpKind::Rz, {0.7}), {1}); d.add_op(OpKind::CNOT, {0, 1});
       }, 1, 0},
      {"three-qubit gate in between", [&](ir::QuantumDAG& d) {
         d.add_op(ry(0.3), {0}); d.add_op(OpKind::CCX, {0, 1, 2}); d.add_op(OpKind::CNOT, {3, 0});
         d.add_op(OpKind::CCX, {3, 1, 2}); d.add_op(ry(0.5), {3});
       }, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ir::QuantumDAG d(4, 0);
    c.build(d);
    const SimPlan p = build_sim_plan(d, sw);
    size_t gates = 0, dense = 0;
    for (const auto& inst : p.insts)
      if (const auto* g = std::get_if<GateInst>(&inst)) {
        ++gates;
        const PlanOp& op = p.ops[g->op_index];
        // A Gate counts as dense when it is a two-qubit op still shaped GateShape::Matrix.
        dense += op.qubits.size() == 2 && op.shape == GateShape::Matrix;
      }
    EXPECT_EQ(gates, c.gates);
    EXPECT_EQ(dense, c.dense);
    testing::expect_near(run_plan(p, 4), run_plan(build_sim_plan(d, no_passes()), 4));
  }
}

TEST(PlanPasses, CnotRunsBecomePermutations) {
  PlanSwitches sw = no_passes();
  sw.perm = true;
  auto plan_of = [&](std::vector<std::pair<uint64_t, uint64_t>> cnots, uint64_t n) {
    ir::QuantumDAG d(n, 0);
    for (auto [c, t] : cnots) d.add_op(OpKind::CNOT, {c, t});
    return build_sim_plan(d, sw);
  };
  // Four CNOTs compose to F(x0, x1, x2) = (x0, x1, x2 ^ x0), so x = 1 maps to 5, all in one
  // PermInst.
  SimPlan p = plan_of({{0, 1}, {1, 2}, {0, 1}, {1, 2}}, 3);
  ASSERT_EQ(p.insts.size(), 1u);
  const auto& perm = std::get<PermInst>(p.insts[0]);
  EXPECT_EQ(perm.touched, (std::vector<unsigned>{0, 1, 2}));
  for (uint64_t x = 0; x < 8; ++x) {  // F against the CNOTs applied one by one
    uint64_t y = x;
    for (auto [c, t] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 1}, {1, 2}}) y ^= ((y >> c) & 1) << t;
    uint64_t fx = 0;
    for (unsigned j = 0; j < 3; ++j)
      if ((x >> j) & 1) fx ^= perm.forward_cols[j];
    EXPECT_EQ(fx, y);
  }
  // The test expects a run of three CNOTs to stay as three Gate instructions.
  EXPECT_EQ(count<GateInst>(plan_of({{0, 1}, {1, 2}, {0, 1}}, 3)), 3u);
  // Four identical CNOTs compose to the identity and leave no instruction.
  EXPECT_TRUE(plan_of({{0, 1}, {0, 1}, {0, 1}, {0, 1}}, 3).insts.empty());
  // Nine qubits need two byte tables, 2 x 256 = 512 words.
  EXPECT_EQ(std::get<PermInst>(plan_of({{0, 8}, {8, 3}, {3, 5}, {5, 0}}, 9).insts[0]).gather_tables.size(), 512u);
}

TEST(PlanPasses, GatherTablesInvertTheMap) {
  // Eighteen qubits use three byte tables. The inputs include 0, 131071 = 2^17 - 1 and 262143 =
  // 2^18 - 1, where every bit is set.
  const PermInst p = perm_from_cnots({{0, 9}, {9, 3}, {3, 17}, {17, 0}, {5, 9}}, 18);
  for (uint64_t x : {0ull, 1ull, 777ull, 131071ull, 262143ull}) {
    uint64_t fx = 0;
    for (unsigned j = 0; j < 18; ++j)
      if ((x >> j) & 1) fx ^= p.forward_cols[j];
    const uint64_t g = p.gather_tables[fx & 0xff] ^ p.gather_tables[256 + ((fx >> 8) & 0xff)] ^
                       p.gather_tables[512 + ((fx >> 16) & 0xff)];
    EXPECT_EQ(g, x);
  }
}

// Identity factors keep the block neutral. The diagonal applies phase 0.3 only where b(q0) and
// b(q1) differ.
std::vector<SimInst> fused_then_diag(std::vector<unsigned> block, unsigned q0, unsigned q1) {
  FusedInst f;
  for (unsigned q : block) f.push(q, Mat2{{1, 0, 0, 1}});
  const std::array<cd, 4> d = {1, std::polar(1.0, 0.3), std::polar(1.0, 0.3), 1};
  return {SimInst(std::move(f)), SimInst(Diag2Inst{d, q0, q1})};
}

TEST(PlanPasses, DiagonalsFoldIntoNeighbouringBlocks) {
  // Qubits 0 and 1 sit at local bits 0 and 1 of block {0, 1, 2}, so the diagonal becomes a
  // post-stage on those local bits.
  auto out = fold_diags_into_fused(fused_then_diag({0, 1, 2}, 0, 1));
  ASSERT_EQ(out.size(), 1u);
  const auto& f = std::get<FusedInst>(out[0]);
  ASSERT_EQ(f.post_stages.size(), 1u);
  EXPECT_EQ(f.post_stages[0].a, 0);
  EXPECT_EQ(f.post_stages[0].c, 1);
  EXPECT_EQ(fold_diags_into_fused(fused_then_diag({1, 2}, 0, 1)).size(), 2u);  // blocked backward

  // Forward: a diagonal before a block holding both qubits becomes a pre-stage.
  auto in = fused_then_diag({1, 2}, 0, 1);
  // The diagonal now comes first, ahead of the block.
  std::swap(in[0], in[1]);
  FusedInst both;
  both.push(0, Mat2{{1, 0, 0, 1}});
  both.push(1, Mat2{{1, 0, 0, 1}});
  // The new block holds both diagonal qubits, so forward folding is possible.
  in[1] = both;
  out = fold_diags_into_fused(in);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::get<FusedInst>(out[0]).pre_stages.size(), 1u);
}

TEST(PlanPasses, ClusteringBuildsPhasePolynomials) {
  auto ops_for = [](ir::QuantumDAG& d) {
    PlanSwitches sw = no_passes();
    // A threshold of 2 lets two diagonals form a cluster.
    sw.merge_min_run = 2;
    return build_sim_plan(d, sw);
  };
  ir::QuantumDAG d(3, 0);
  // The two Rz gates pass the H on another qubit and form one PhaseInst placed after it. lin holds
  // the full angles, and global is -(0.5 + 0.7)/2 = -0.6.
  d.add_op(OpType(OpKind::Rz, {0.5}), {0});
  d.add_op(OpKind::H, {2});
  d.add_op(OpType(OpKind::Rz, {0.7}), {1});
  SimPlan p = ops_for(d);
  ASSERT_EQ(p.insts.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<GateInst>(p.insts[0]));
  const auto& ph = std::get<PhaseInst>(p.insts[1]).plan;
  EXPECT_NEAR(ph.lin[0], 0.5, 1e-15);
  EXPECT_NEAR(ph.lin[1], 0.7, 1e-15);
  EXPECT_NEAR(ph.global, -0.6, 1e-15);

  ir::QuantumDAG e(3, 0);
  e.add_op(OpType(OpKind::Rz, {0.5}), {0});
  // The test expects the CNOT to keep the two Rz gates apart, each lowered to its own Diag1.
  e.add_op(OpKind::CNOT, {0, 2});
  e.add_op(OpType(OpKind::Rz, {0.7}), {1});
  p = ops_for(e);
  ASSERT_EQ(p.insts.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Diag1Inst>(p.insts[0]));
  EXPECT_TRUE(std::holds_alternative<Diag1Inst>(p.insts[2]));  // a cluster of one at the end

  // A non-unit diagonal keeps its cluster as it was.
  std::vector<SimInst> damp = {Diag1Inst{1, 0.5, 0}, Diag1Inst{1, std::polar(1.0, 0.1), 1}};
  auto kept = cluster_commuting_diags(damp, {}, 2, 2);
  EXPECT_EQ(kept.size(), 2u);
}

}  // namespace
}  // namespace zl::sv
