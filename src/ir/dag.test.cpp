/*
 * GoogleTest cases for QuantumDAG. edges_of snapshots every edge so a graph can be compared before
 * and after a call. wire_path walks one qubit wire and fails the test if the wire forks or breaks.
 * The cases cover the boundary layout, splicing, rejected calls leaving the graph unchanged,
 * classical chains, layers and counts, ordering after hand rewrites, bind versus
 * update_parameters, gate records, cloning, capacity checks and a large build.
 */
#include "ir/dag.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/error.hpp"
#include "core/error_testing.hpp"

namespace zl::ir {
namespace {

using Nodes = std::vector<NodeIndex>;

Parameter var(const char* name) { return Parameter::variable(name); }

// Source, target and wire of every edge, to compare whole graphs.
std::vector<std::tuple<NodeIndex, NodeIndex, WireType>> edges_of(const QuantumDAG& d) {
  // Edges are listed node by node in out_edges order, so two graphs compare equal only if their
  // edge order also matches.
  std::vector<std::tuple<NodeIndex, NodeIndex, WireType>> out;
  for (NodeIndex n : d.graph().node_indices())
    for (EdgeIndex e : d.graph().out_edges(n))
      out.emplace_back(n, d.graph().target(e), d.graph().edge_weight(e));
  return out;
}

// Walks each qubit wire from Input to Output; returns the operation nodes.
Nodes wire_path(const QuantumDAG& d, uint64_t q) {
  Nodes path;
  NodeIndex at = d.input_nodes()[q];
  // Follows the single Qubit(q) edge leaving each node until it reaches Output(q).
  while (at != d.output_nodes()[q]) {
    NodeIndex next = kNoIndex;
    for (EdgeIndex e : d.graph().out_edges(at)) {
      if (d.graph().edge_weight(e) != WireType::qubit(q)) continue;
      EXPECT_EQ(next, kNoIndex) << "two Qubit(" << q << ") edges leave node " << at;
      next = d.graph().target(e);
    }
    if (next == kNoIndex) {
      ADD_FAILURE() << "wire " << q << " is broken at node " << at;
      // Stops at a break, since otherwise the walk would repeat the same node forever.
      break;
    }
    if (next != d.output_nodes()[q]) path.push_back(next);
    at = next;
  }
  return path;
}

TEST(QuantumDAG, NewCircuitHasOnlyBoundaries) {
  // Three qubits give six boundary nodes and three wires; with no operations the depth is 0 and
  // every order is empty.
  const QuantumDAG d(3, 2);
  EXPECT_EQ(d.graph().node_count(), 6u);
  EXPECT_EQ(d.graph().edge_count(), 3u);
  EXPECT_EQ(d.depth(), 0u);
  EXPECT_EQ(d.gate_count(), 0u);
  EXPECT_TRUE(d.topological_order().empty());
  EXPECT_TRUE(d.parallel_layers().empty());
  for (uint64_t q = 0; q < 3; ++q) {
    EXPECT_EQ(d.input_nodes()[q], 2 * q);
    EXPECT_EQ(d.output_nodes()[q], 2 * q + 1);
    EXPECT_TRUE(d.node(2 * q).op_type.is(OpKind::Input));
    EXPECT_EQ(d.node(2 * q + 1).qubits, (SmallVec<uint64_t, 4>{q}));
    EXPECT_TRUE(d.is_boundary_node(2 * q + 1));
    EXPECT_EQ(d.predecessors(2 * q + 1), Nodes{static_cast<NodeIndex>(2 * q)});
  }
  EXPECT_EQ(d.cbit_frontier().size(), 2u);
  EXPECT_EQ(d.metadata(), CircuitMetadata{});
  EXPECT_EQ(QuantumDAG(0, 0).graph().node_count(), 0u);
}

TEST(QuantumDAG, OperationsSpliceIntoTheirWires) {
  QuantumDAG d(3, 0);
  // Boundaries take indices 0 to 5, so h, cx, ccx and h2 are 6, 7, 8 and 9.
  const NodeIndex h = d.add_op(OpKind::H, {0});
  const NodeIndex cx = d.add_op(OpKind::CNOT, {0, 2});
  const NodeIndex ccx = d.add_op(OpKind::CCX, {2, 1, 0});
  const NodeIndex h2 = d.add_op(OpKind::H, {1, 2});  // width is not checked
  EXPECT_EQ(wire_path(d, 0), (Nodes{h, cx, ccx}));
  EXPECT_EQ(wire_path(d, 1), (Nodes{ccx, h2}));
  EXPECT_EQ(wire_path(d, 2), (Nodes{cx, ccx, h2}));
  EXPECT_EQ(d.node(ccx).qubits, (SmallVec<uint64_t, 4>{2, 1, 0}));
  for (NodeIndex n : {h, cx, ccx, h2}) EXPECT_FALSE(d.is_boundary_node(n));
  // Incoming edges of CCX were added for qubits 2, 1, 0: newest (qubit 0) first.
  EXPECT_EQ(d.predecessors(ccx), (Nodes{cx, 2, cx}));
  EXPECT_EQ(d.topological_order(), (Nodes{h, cx, ccx, h2}));
  // The graph starts with three wires, and each spliced qubit removes one edge and adds two: +1
  // for H, +2 for CNOT, +3 for CCX and +2 for the last H.
  EXPECT_EQ(d.graph().edge_count(), 3u + 1 + 2 + 3 + 2);
}

TEST(QuantumDAG, RejectedOperationsChangeNothing) {
  QuantumDAG d(2, 1);
  d.add_op(OpKind::H, {0});
  const auto nodes = d.graph().node_indices();
  const auto edges = edges_of(d);
  struct Case { std::function<void()> call; std::string message; };
  // Each call must be fatal with exactly this message.
  const Case cases[] = {
      {[&] { d.add_op(OpKind::CNOT, {0, 0}); }, "Duplicate qubit index 0 in gate CNOT"},
      {[&] { d.add_op(OpKind::CNOT, {5, 5}); }, "Qubit 5 out of range (circuit has 2 qubits)"},
      {[&] { d.add_op(OpKind::CCX, {1, 0, 1}); }, "Duplicate qubit index 1 in gate CCX"},
      {[&] { d.add_op(OpType(OpKind::Rzz, {var("t")}), {1, 1}); },
       "Duplicate qubit index 1 in gate Rzz(Variable { name: \"t\", id: 0 })"},
      {[&] { d.add_op(OpKind::H, {uint64_t{1} << 40}); },
       "Qubit 1099511627776 out of range (circuit has 2 qubits)"},
      {[&] { d.add_op_conditioned(OpKind::X, {7}, 3, 1); }, "Classical bit 3 out of range"},
      {[&] { d.add_op_conditioned(OpType(OpKind::Rx, {var("a")}), {7}, 0, 1); },
       "Qubit 7 out of range (circuit has 2 qubits)"},
      {[&] { d.add_measure(2, 0); }, "Qubit 2 out of range"},
      {[&] { d.add_measure(0, 1); }, "Classical bit 1 out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::message_of<core::FatalError>(c.call), c.message);
  // After all nine rejections, the nodes and edges still match the snapshot.
  EXPECT_EQ(d.graph().node_indices(), nodes);
  EXPECT_EQ(edges_of(d), edges);
  // Neither t nor a was registered, because validation fails before the registry is touched.
  EXPECT_TRUE(d.parameter_names().empty());
  EXPECT_FALSE(d.cbit_frontier()[0].has_value());

  // Long lists take the hashed duplicate check; the first repeat is named.
  QuantumDAG wide(64, 0);
  std::vector<uint64_t> qs(40);
  for (uint64_t i = 0; i < qs.size(); ++i) qs[i] = i;
  // Position 35 repeats 20 before position 38 repeats 3, so 20 is the index named.
  qs[35] = 20;
  qs[38] = 3;
  EXPECT_EQ(core::message_of<core::FatalError>([&] { wide.add_op(OpKind::Barrier, qs); }),
            "Duplicate qubit index 20 in gate Barrier");
}

TEST(QuantumDAG, ClassicalChainsAndConditions) {
  // With boundaries at 0 to 5, m0, x, m2 and plain are 6 to 9, and bit 0 chains m0 -> x -> m2.
  QuantumDAG d(3, 2);
  const NodeIndex m0 = d.add_measure(0, 0);
  const NodeIndex x = d.add_op_conditioned(OpKind::X, {1}, 0, 1);
  const NodeIndex m2 = d.add_measure(2, 0);
  // A Measure added through add_op writes no bit and joins no classical chain.
  const NodeIndex plain = d.add_op(OpKind::Measure, {1});
  EXPECT_EQ(d.node(m0).classical_bits, (SmallVec<uint64_t, 1>{0}));
  EXPECT_TRUE(d.node(plain).classical_bits.empty());
  EXPECT_EQ(d.node(x).condition, (Condition{0, 1}));
  EXPECT_FALSE(d.node(m2).condition.has_value());
  EXPECT_EQ(d.cbit_frontier()[0], m2);
  EXPECT_FALSE(d.cbit_frontier()[1].has_value());

  auto classical_in = [&](NodeIndex n) {
    Nodes from;
    for (EdgeIndex e : d.graph().in_edges(n))
      if (d.graph().edge_weight(e) == WireType::classical(0)) from.push_back(d.graph().source(e));
    return from;
  };
  EXPECT_EQ(classical_in(x), Nodes{m0});
  EXPECT_EQ(classical_in(m2), Nodes{x});
  EXPECT_TRUE(classical_in(plain).empty());
  // X shares no qubit with the measurement but still sits a layer after it.
  EXPECT_EQ(d.depth(), 3u);
  // plain follows x on qubit 1 and m2 follows x on bit 0, so both land in layer 3.
  EXPECT_EQ(d.parallel_layers(), (std::vector<Nodes>{{m0}, {x}, {m2, plain}}));
}

TEST(QuantumDAG, DepthLayersAndCounts) {
  struct Case { std::function<void(QuantumDAG&)> build; size_t depth; std::vector<Nodes> layers; };
  const Case cases[] = {
      {[](QuantumDAG& d) {
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::CNOT, {0, 1});
         d.add_op(OpKind::H, {1});
       },
       3, {{6}, {7}, {8}}},
      {[](QuantumDAG& d) {
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::H, {1});
       },
       1, {{6, 7}}},
      {[](QuantumDAG& d) {
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::Barrier, {0, 1, 2});
         d.add_op(OpKind::X, {2});
         d.add_op(OpKind::Reset, {1});
       },
       3, {{6}, {7}, {8, 9}}},
  };
  for (const auto& c : cases) {
    QuantumDAG d(3, 0);
    c.build(d);
    EXPECT_EQ(d.depth(), c.depth);
    EXPECT_EQ(d.parallel_layers(), c.layers);
  }

  QuantumDAG d(2, 1);
  d.add_op(OpKind::CNOT, {1, 0});
  d.add_op(OpKind::CNOT, {0, 1});
  d.add_op(OpType::custom("CNOT", {}), {0});
  d.add_op(OpKind::ISWAP, {0, 1});
  d.add_measure(0, 0);
  EXPECT_EQ(d.count_ops_of_type("CNOT"), 3u);  // a custom gate may carry the same name
  // cx is the record name, not the name compared here, so it matches nothing.
  EXPECT_EQ(d.count_ops_of_type("cx"), 0u);
  EXPECT_EQ(d.count_ops_of_type("iSWAP"), 1u);
  EXPECT_EQ(d.count_ops_of_type("Measure"), 1u);
  EXPECT_EQ(d.count_ops_of_type("Input"), 0u);
  // The measurement counts as a gate; boundary nodes do not.
  EXPECT_EQ(d.gate_count(), 5u);
  const auto ops = d.to_instructions();
  ASSERT_EQ(ops.size(), 5u);
  // The first CNOT keeps the caller's qubit order {1, 0}.
  EXPECT_EQ(ops[0].qubits, (SmallVec<uint64_t, 4>{1, 0}));
  EXPECT_EQ(ops[4].classical_bits, (SmallVec<uint64_t, 1>{0}));
}

TEST(QuantumDAG, TopologicalOrderAfterRewrites) {
  // With two qubits, a, b and the CNOT get indices 4, 5 and 6.
  QuantumDAG d(2, 0);
  const NodeIndex a = d.add_op(OpKind::H, {0});
  const NodeIndex b = d.add_op(OpKind::X, {1});
  d.add_op(OpKind::CNOT, {0, 1});
  // Remove H and rewire its wire by hand; the next node reuses index 4.
  d.graph().remove_node(a);
  d.graph().add_edge(d.input_nodes()[0], 6, WireType::qubit(0));
  const NodeIndex z = d.graph().add_node(QuantumOp(OpKind::Z, std::vector<uint64_t>{1}));
  EXPECT_EQ(z, a);
  d.graph().add_edge(d.input_nodes()[1], z, WireType::qubit(1));
  d.graph().add_edge(z, b, WireType::qubit(1));
  // b now waits for z (index 4): smallest ready index first gives z, b, cx.
  EXPECT_EQ(d.topological_order(), (Nodes{z, b, 6}));
  // A classical edge from the CNOT back to z closes z -> b -> 6 -> z, so Kahn's pass cannot
  // finish.
  d.graph().add_edge(6, z, WireType::classical(0));
  EXPECT_EQ(core::message_of<core::FatalError>([&] { d.topological_order(); }), "DAG must be acyclic");
}

TEST(QuantumDAG, BindCopiesWhileUpdateRebindsInPlace) {
  QuantumDAG d(2, 0);
  const NodeIndex rx = d.add_op(OpType(OpKind::Rx, {var("theta")}), {0});
  const NodeIndex rz = d.add_op(OpType(OpKind::Rz, {var("phi")}), {1});
  const NodeIndex u = d.add_op(OpType(OpKind::U, {var("theta"), var("phi"), 0.0}), {0});
  d.add_op(OpType(OpKind::Rx, {Parameter::expr(ParameterExpr::mul(2.0, var("nested")))}), {1});
  const NodeIndex twice = d.add_op(OpType(OpKind::Cu, {var("theta"), var("theta"), 1.0}), {0, 1});
  EXPECT_EQ(d.parameter_names(), (std::vector<std::string>{"theta", "phi"}));  // nested is not direct
  // theta appears directly in rx, in u and twice in Cu, so twice is listed twice.
  EXPECT_EQ(d.param_nodes().at("theta"), (Nodes{rx, u, twice, twice}));

  // unused names no parameter and is ignored.
  const QuantumDAG bound = d.bind({{"theta", 0.5}, {"unused", 9.0}});
  EXPECT_EQ(bound.parameter_names(), std::vector<std::string>{"phi"});
  EXPECT_FALSE(bound.param_nodes().contains("theta"));
  EXPECT_EQ(bound.node(rx).op_type, OpType(OpKind::Rx, {0.5}));
  // Binding changes op_type only; base_op stays symbolic.
  EXPECT_EQ(bound.node(rx).base_op, OpType(OpKind::Rx, {var("theta")}));
  EXPECT_EQ(edges_of(bound), edges_of(d));
  EXPECT_EQ(d.parameter_names(), (std::vector<std::string>{"theta", "phi"}));
  EXPECT_EQ(d.node(rx).op_type, OpType(OpKind::Rx, {var("theta")}));

  // phi is registered on rz and u, so only those two nodes are rebuilt.
  d.update_parameters({{"phi", 2.0}});
  EXPECT_EQ(d.node(rz).op_type, OpType(OpKind::Rz, {2.0}));
  EXPECT_EQ(d.node(u).op_type, OpType(OpKind::U, {var("theta"), 2.0, 0.0}));
  // Each update starts again from base_op: phi is symbolic again.
  d.update_parameters({{"theta", 1.0}});
  EXPECT_EQ(d.node(u).op_type, OpType(OpKind::U, {1.0, var("phi"), 0.0}));
  EXPECT_EQ(d.node(rz).op_type, OpType(OpKind::Rz, {2.0}));  // not registered under theta
  EXPECT_EQ(d.parameter_names(), (std::vector<std::string>{"theta", "phi"}));

  // bind works on the current op_type (Rx is already 1.0); names bound away
  // are no longer updated in the copy, but a node still registered under
  // another name is rebuilt from base_op with the whole map.
  QuantumDAG copy = d.bind({{"theta", 0.25}});
  copy.update_parameters({{"theta", 3.0}, {"phi", 4.0}});
  // rx is registered only under theta, which bind dropped from the copy, so it keeps 1.0; u is
  // still found through phi.
  EXPECT_EQ(copy.node(rx).op_type, OpType(OpKind::Rx, {1.0}));
  EXPECT_EQ(copy.node(u).op_type, OpType(OpKind::U, {3.0, 4.0, 0.0}));
}

TEST(QuantumDAG, GateRecords) {
  QuantumDAG d(3, 1);
  d.add_op(OpKind::H, {0});
  d.add_op(OpKind::Barrier, {0, 1});
  d.add_op(OpKind::CNOT, {1, 0});
  d.add_op(OpType(OpKind::U, {1.0, Parameter::expr(ParameterExpr::neg(0.5)), 3.0}), {2});
  d.add_op(OpType::custom("g", {1.0}), {2});
  d.add_op(OpType::unitary(core::Matrix::Identity(2, 2)), {1});
  d.add_measure(2, 0);
  d.add_op_conditioned(OpType(OpKind::Rz, {0.25}), {0}, 0, 1);
  // The barrier yields no record. The custom and unitary gates become unknown with no parameters
  // even when given one. The negated expression evaluates to -0.5, and the condition on rz is not
  // carried.
  const std::vector<GateRecord> want = {
      {"h", {0}, {}},          {"cx", {1, 0}, {}}, {"u", {2}, {1.0, -0.5, 3.0}}, {"unknown", {2}, {}},
      {"unknown", {1}, {}},    {"measure", {2}, {}}, {"rz", {0}, {0.25}},
  };
  EXPECT_EQ(d.to_gate_records(), want);

  d.add_op(OpType(OpKind::Rz, {var("theta")}), {1});
  // One unbound variable makes the whole export fatal until bind supplies a value.
  EXPECT_EQ(core::message_of<core::FatalError>([&] { d.to_gate_records(); }),
            "Cannot evaluate unbound variable 'theta'. Call dag.bind() first.");
  EXPECT_EQ(d.bind({{"theta", 1.5}}).to_gate_records().back(), (GateRecord{"rz", {1}, {1.5}}));
}

TEST(QuantumDAG, CloneIsDeepAndKeepsIndices) {
  QuantumDAG d(2, 1);
  d.metadata().name = "bell";
  const NodeIndex h = d.add_op(OpKind::H, {0});
  d.add_op(OpKind::CNOT, {0, 1});
  // Removing h leaves a hole at index 4; the clone must keep the same indices and edges.
  d.graph().remove_node(h);
  QuantumDAG c = d.clone_dag();
  EXPECT_EQ(c.graph().node_indices(), d.graph().node_indices());
  EXPECT_EQ(edges_of(c), edges_of(d));
  EXPECT_EQ(c.metadata().name, "bell");
  // Changes to the clone's graph and metadata must not reach d.
  c.add_op(OpKind::X, {1});
  c.metadata().optimization_level = 2;
  EXPECT_EQ(c.graph().node_count(), d.graph().node_count() + 1);
  EXPECT_EQ(d.metadata().optimization_level, 0);
}

TEST(QuantumDAG, CapacityIsCheckedBeforeAllocating) {
  // 2^31 qubits would need 2^32 boundary nodes, more than 32-bit indices can address, and
  // UINT64_MAX bits is more than the vector can hold. Both sizes fail in the constructor.
  EXPECT_THROW(QuantumDAG(uint64_t{1} << 31, 0), core::FatalError);
  EXPECT_THROW(QuantumDAG(0, UINT64_MAX), core::FatalError);
}

TEST(QuantumDAG, LargeCircuitsBuildAndWalk) {
  const uint64_t n = 20;
  QuantumDAG d(n, 0);
  for (uint64_t g = 0; g < 100000; ++g) {
    // 7 is not a multiple of 20, so the two CNOT qubits always differ.
    if (g % 3 == 0) d.add_op(OpKind::CNOT, {g % n, (g + 7) % n});
    else d.add_op(OpType(OpKind::Rz, {0.1}), {g % n});
  }
  const auto order = d.topological_order();
  ASSERT_EQ(order.size(), 100000u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));  // built by additions only
  EXPECT_GT(d.depth(), 0u);
  EXPECT_EQ(d.to_gate_records().size(), 100000u);
}

}  // namespace
}  // namespace zl::ir
