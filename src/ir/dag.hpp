// The circuit graph: operation nodes joined by qubit wires (Input(q) -> ...
// -> Output(q)) and classical-bit chains through measurements and the
// operations conditioned on them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/linalg.hpp"
#include "ir/graph.hpp"
#include "ir/ops.hpp"
#include "ir/small_vec.hpp"

namespace zl::ir {

enum class WireKind : uint8_t { Qubit, Classical };

// Edge weight: the qubit wire or classical bit an edge carries.
struct WireType {
  WireKind kind;
  uint64_t index;
  static WireType qubit(uint64_t q) { return {WireKind::Qubit, q}; }
  static WireType classical(uint64_t c) { return {WireKind::Classical, c}; }
  friend bool operator==(const WireType&, const WireType&) = default;
};

// Execute only when classical bit `cbit` equals `value`.
struct Condition {
  uint64_t cbit;
  uint64_t value;
  friend bool operator==(const Condition&, const Condition&) = default;
};

// Node weight.
struct QuantumOp {
  QuantumOp(OpType op, std::span<const uint64_t> qs)
      : qubits(qs), op_type(op), base_op(std::move(op)) {}

  SmallVec<uint64_t, 4> qubits;  // caller's order, controls first
  std::optional<Condition> condition;
  OpType op_type;  // current, possibly with bound parameters
  OpType base_op;  // as added; the source for re-binding
  SmallVec<uint64_t, 1> classical_bits;  // bits a measurement writes
};

struct CircuitMetadata {
  std::optional<std::string> name;
  std::optional<std::string> target_backend;
  uint8_t optimization_level = 0;
  friend bool operator==(const CircuitMetadata&, const CircuitMetadata&) = default;
};

// (name, qubits, params) as exchanged with the compiler and Python.
struct GateRecord {
  std::string name;
  std::vector<uint64_t> qubits;
  std::vector<double> params;
  friend bool operator==(const GateRecord&, const GateRecord&) = default;
};

using DagGraph = StableGraph<QuantumOp, WireType>;

class QuantumDAG {
 public:
  // Boundary nodes Input(q), Output(q) at indices 2q, 2q+1 joined by Qubit(q).
  QuantumDAG(uint64_t n_qubits, uint64_t n_cbits);
  // The same for sizes read from outside text: sizes the graph or the free
  // memory cannot hold throw std::bad_alloc before anything is allocated,
  // so a hostile register size is an allocation failure, not a crash.
  static QuantumDAG checked_new(uint64_t n_qubits, uint64_t n_cbits);

  // All checks (range, repeated qubits) run before anything changes.
  NodeIndex add_op(OpType op, std::span<const uint64_t> qubits);
  NodeIndex add_op(OpType op, std::initializer_list<uint64_t> qubits) {
    return add_op(std::move(op), std::span<const uint64_t>(qubits.begin(), qubits.size()));
  }
  NodeIndex add_op_conditioned(OpType op, std::span<const uint64_t> qubits, uint64_t cbit, uint64_t value);
  NodeIndex add_op_conditioned(OpType op, std::initializer_list<uint64_t> qubits, uint64_t cbit,
                               uint64_t value) {
    return add_op_conditioned(std::move(op), std::span<const uint64_t>(qubits.begin(), qubits.size()),
                              cbit, value);
  }
  NodeIndex add_measure(uint64_t qubit, uint64_t cbit);

  // Operation nodes (boundaries excluded), Kahn's order, smallest index first.
  std::vector<NodeIndex> topological_order() const;
  std::vector<QuantumOp> to_instructions() const;
  size_t gate_count() const;
  // Operation nodes whose canonical name() equals `name` exactly.
  size_t count_ops_of_type(std::string_view name) const;
  size_t depth() const;
  // Nodes grouped by layer (layer i + 1 in list i), each in topological order.
  std::vector<std::vector<NodeIndex>> parallel_layers() const;
  // Sources of the node's incoming edges, newest edge first.
  std::vector<NodeIndex> predecessors(NodeIndex node) const;
  bool is_boundary_node(NodeIndex node) const;

  std::vector<std::string> parameter_names() const;
  // A copy with the values bound and their names dropped from the registry.
  QuantumDAG bind(const BindingMap& values) const;
  // Rebinds, in place, every node registered under a name in `values` from
  // its base_op with the whole map; the registry is kept.
  void update_parameters(const BindingMap& values);
  QuantumDAG clone_dag() const { return *this; }

  std::vector<GateRecord> to_gate_records() const;
  // The 2^n x 2^n matrix of the circuit (qubit q = bit q of the index).
  core::Matrix to_unitary() const;

  uint64_t n_qubits() const { return n_qubits_; }
  uint64_t n_cbits() const { return n_cbits_; }
  const DagGraph& graph() const { return graph_; }
  DagGraph& graph() { return graph_; }
  const QuantumOp& node(NodeIndex n) const { return graph_[n]; }
  QuantumOp& node(NodeIndex n) { return graph_[n]; }
  std::span<const NodeIndex> input_nodes() const { return input_nodes_; }
  std::span<const NodeIndex> output_nodes() const { return output_nodes_; }
  std::span<const std::optional<NodeIndex>> cbit_frontier() const { return cbit_frontier_; }
  // Free parameters (name, id) in order of first appearance.
  std::span<const std::pair<std::string, uint64_t>> parameters() const { return parameters_; }
  // Nodes holding each name as a direct parameter, once per occurrence.
  const std::unordered_map<std::string, std::vector<NodeIndex>, NameHash, std::equal_to<>>& param_nodes()
      const {
    return param_nodes_;
  }
  const CircuitMetadata& metadata() const { return metadata_; }
  CircuitMetadata& metadata() { return metadata_; }

 private:
  void check_qubits(std::span<const uint64_t> qubits, const OpType& op) const;
  void splice(NodeIndex node, uint64_t qubit);
  void chain_cbit(NodeIndex node, uint64_t cbit);
  // Layer of every node (index = node index; 0 for boundaries and holes).
  std::vector<uint32_t> layers(const std::vector<NodeIndex>& order, size_t* depth) const;

  DagGraph graph_;
  std::vector<NodeIndex> input_nodes_;
  std::vector<NodeIndex> output_nodes_;
  std::vector<std::optional<NodeIndex>> cbit_frontier_;
  std::vector<std::pair<std::string, uint64_t>> parameters_;
  CircuitMetadata metadata_;
  std::unordered_map<std::string, std::vector<NodeIndex>, NameHash, std::equal_to<>> param_nodes_;
  uint64_t n_qubits_;
  uint64_t n_cbits_;
};

}  // namespace zl::ir
