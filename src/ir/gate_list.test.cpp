/*
 * Tests GateSequence: end offsets and iteration after push and extend, name lookup and the unitary
 * map in to_dag, the Quantum Volume layout with its bounds errors, and reservations too large to
 * allocate.
 */
#include "ir/gate_list.hpp"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "core/error.hpp"
#include "core/error_testing.hpp"

namespace zl::ir {
namespace {

TEST(GateSequence, FlatStorageAndIteration) {
  GateSequence s(3, 0);
  s.push("H", std::vector<uint64_t>{0}, {});
  s.push("RZZ", std::vector<uint64_t>{1, 2}, std::vector<double>{0.5});
  s.push("BARRIER", {}, {});
  s.extend(std::vector<GateRecord>{{"u", {2}, {1.0, 2.0, 3.0}}});
  // Qubit counts 1, 2, 0, 1 accumulate into ends 1, 3, 3, 4. Parameter counts 0, 1, 0, 3
  // accumulate into 0, 1, 1, 4.
  EXPECT_EQ(std::vector<uint32_t>(s.qubit_ends().begin(), s.qubit_ends().end()), (std::vector<uint32_t>{1, 3, 3, 4}));
  EXPECT_EQ(std::vector<uint32_t>(s.param_ends().begin(), s.param_ends().end()), (std::vector<uint32_t>{0, 1, 1, 4}));
  std::vector<GateRecord> walked;
  for (const GateView g : s)
    walked.push_back({std::string(g.name), {g.qubits.begin(), g.qubits.end()}, {g.params.begin(), g.params.end()}});
  EXPECT_EQ(walked, s.to_gate_records());
  EXPECT_EQ(walked[3], (GateRecord{"u", {2}, {1.0, 2.0, 3.0}}));
  EXPECT_EQ(std::distance(s.iter(), s.end()), 4);
}

TEST(GateSequence, ToDagLooksNamesUp) {
  GateSequence s(3, 1);
  s.push("CX", std::vector<uint64_t>{0, 1}, {});
  s.push("cx", std::vector<uint64_t>{1, 2}, {});
  s.push("RZ", std::vector<uint64_t>{0}, {});
  s.push("Rz", std::vector<uint64_t>{0}, std::vector<double>{0.5, 9.0});
  s.push("MY_GATE", std::vector<uint64_t>{0, 1}, std::vector<double>{0.1});
  s.push("Toffoli", std::vector<uint64_t>{2, 1, 0}, {});
  s.add_unitary(std::vector<uint64_t>{2}, core::Matrix::Identity(2, 2));
  s.push("phase", std::vector<uint64_t>{1}, std::vector<double>{0.25});
  const QuantumDAG d = s.to_dag();
  std::vector<OpType> ops;
  for (NodeIndex n : d.topological_order()) ops.push_back(d.node(n).op_type);
  // "CX" and "cx" both map to CNOT, and "phase" is an alias of P. An RZ with no angle is expected
  // as Rz {0.0}, and Rz with two values keeps only 0.5. MY_GATE stays Custom in its own case.
  const std::vector<OpType> want = {
      OpKind::CNOT, OpKind::CNOT, OpType(OpKind::Rz, {0.0}), OpType(OpKind::Rz, {0.5}),
      OpType::custom("MY_GATE", {0.1}), OpKind::CCX, OpType::unitary(core::Matrix::Identity(2, 2)),
      OpType(OpKind::P, {0.25}),
  };
  EXPECT_EQ(ops, want);
  // Even with no gates, the DAG for two qubits is expected to hold four nodes.
  EXPECT_EQ(GateSequence(2, 0).to_dag().graph().node_count(), 4u);
  GateSequence bad(2, 0);
  bad.push("h", std::vector<uint64_t>{2}, {});
  // Qubit 2 equals the qubit count; push accepts it, and only to_dag rejects it.
  EXPECT_EQ(core::message_of<core::FatalError>([&] { bad.to_dag(); }), "Qubit 2 out of range (circuit has 2 qubits)");
}

TEST(GateSequence, QuantumVolumeLayers) {
  // Five qubits: each layer reads perms[0..3] of its permutation, qubit 5 of 5 idles.
  const std::vector<uint64_t> perms = {4, 3, 2, 1, 0, 0, 1, 2, 3, 4};
  std::vector<double> angles(16);
  for (size_t i = 0; i < angles.size(); ++i) angles[i] = 0.1 * static_cast<double>(i);
  // h = 2, so 2 layers × 2 pairs × 5 gates give 20 gates.
  const GateSequence s = GateSequence::from_qv_batch(5, 0, 2, perms, angles);
  ASSERT_EQ(s.gate_count(), 20u);
  const auto records = s.to_gate_records();
  EXPECT_EQ(records[0], (GateRecord{"RY", {4}, {0.0}}));
  EXPECT_EQ(records[2], (GateRecord{"CNOT", {4, 3}, {}}));
  // Gate 9 is the last RY of pair 1 in layer 0: qubit perms[3] = 1 and angle 4 × 1 + 3 = 7. Gate
  // 10 starts layer 1 at perms[5].
  EXPECT_EQ(records[9], (GateRecord{"RY", {1}, {angles[7]}}));
  EXPECT_EQ(records[10], (GateRecord{"RY", {0}, {angles[8]}}));
  // Gate 17 is the CNOT of layer 1, pair 1, on perms[7] = 2 and perms[8] = 3.
  EXPECT_EQ(records[17], (GateRecord{"CNOT", {2, 3}, {}}));

  // One qubit gives h = 0, so the empty spans are never read.
  EXPECT_EQ(GateSequence::from_qv_batch(1, 0, 1000, {}, {}).gate_count(), 0u);
  EXPECT_EQ(core::message_of<core::FatalError>([&] { GateSequence::from_qv_batch(5, 0, 2, {perms.data(), 8}, angles); }),
            "index out of range: perms has 8 entries, a depth-2 circuit on 5 qubits reads 9");
  EXPECT_EQ(core::message_of<core::FatalError>([&] { GateSequence::from_qv_batch(5, 0, 2, perms, {angles.data(), 15}); }),
            "index out of range: angles has 15 entries, a depth-2 circuit on 5 qubits reads 16");
  // (UINT64_MAX - 1) × 4 overflows, so the message says "more" instead of a count.
  EXPECT_EQ(core::message_of<core::FatalError>([&] { GateSequence::from_qv_batch(4, 0, UINT64_MAX, perms, angles); }),
            "index out of range: perms has 10 entries, a depth-18446744073709551615 circuit on 4 qubits reads more");
}

TEST(GateSequence, ReservationsBeyondMemoryAreAllocationFailures) {
  EXPECT_THROW(GateSequence::with_capacity(2, 0, UINT64_MAX), std::bad_alloc);
  // 2^40 gates are expected to exceed available memory and fail as bad_alloc, not as fatal.
  EXPECT_THROW(GateSequence::with_capacity(2, 0, uint64_t{1} << 40), std::bad_alloc);
  EXPECT_EQ(GateSequence::with_capacity(2, 0, 1000).gate_count(), 0u);
}

}  // namespace
}  // namespace zl::ir
