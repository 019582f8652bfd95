/*
 * Builds and queries the circuit graph. The constructor joins an Input and an Output node per
 * qubit with one qubit edge. add_op and add_measure validate first, then splice each new node in
 * just before Output(q), so each wire stays one path in insertion order, while cbit_frontier_
 * chains the users of each classical bit. Every query starts from topological_order, which skips
 * boundary nodes. add_op also fills the parameter registry that bind and update_parameters read.
 */
#include "ir/dag.hpp"

#include <algorithm>
#include <functional>
#include <new>
#include <queue>
#include <unordered_set>

#include "core/error.hpp"
#include "core/format.hpp"
#include "core/sysmem.hpp"

namespace zl::ir {

namespace {
// Every qubit adds two boundary nodes; node indices are 32-bit.
constexpr uint64_t kMaxQubits = (uint64_t{kNoIndex} - 1) / 2;

bool is_boundary(const OpType& op) { return op.is(OpKind::Input) || op.is(OpKind::Output); }
}  // namespace

// Nodes are added in pairs, so in a fresh graph Input(q) is index 2q and Output(q) is 2q + 1, and
// operation nodes start at 2 * n_qubits.
QuantumDAG::QuantumDAG(uint64_t n_qubits, uint64_t n_cbits) : n_qubits_(n_qubits), n_cbits_(n_cbits) {
  if (n_qubits > kMaxQubits)
    core::fatal(
        core::fmt("Circuit of {} qubits exceeds the graph capacity of {} qubits", n_qubits, kMaxQubits));
  // Checked before assign so that an oversized count ends in core::fatal rather than an exception
  // from the vector.
  if (n_cbits > cbit_frontier_.max_size())
    core::fatal(core::fmt("Circuit of {} classical bits exceeds the capacity", n_cbits));
  cbit_frontier_.assign(n_cbits, std::nullopt);
  graph_.reserve(2 * n_qubits, n_qubits);
  input_nodes_.reserve(n_qubits);
  output_nodes_.reserve(n_qubits);
  for (uint64_t q = 0; q < n_qubits; ++q) {
    const uint64_t wire[] = {q};
    input_nodes_.push_back(graph_.add_node(QuantumOp(OpKind::Input, wire)));
    output_nodes_.push_back(graph_.add_node(QuantumOp(OpKind::Output, wire)));
    graph_.add_edge(input_nodes_.back(), output_nodes_.back(), WireType::qubit(q));
  }
}

// Estimates the bytes the constructor will allocate and compares them with the free memory. It
// throws std::bad_alloc before the constructor's fatal checks can run.
QuantumDAG QuantumDAG::checked_new(uint64_t n_qubits, uint64_t n_cbits) {
  // Two boundary nodes and one wire per qubit, one frontier entry per bit;
  // the slot overheads of the graph are rounded up.
  constexpr uint64_t kPerQubit = 2 * (sizeof(QuantumOp) + 16) + sizeof(WireType) + 32;
  constexpr uint64_t kPerCbit = sizeof(std::optional<NodeIndex>);
  // n_qubits is capped at kMaxQubits and the bit term at UINT64_MAX / 2, so the sum on the next
  // line cannot wrap.
  if (n_qubits > kMaxQubits || n_cbits > UINT64_MAX / 2 / kPerCbit) throw std::bad_alloc();
  const uint64_t bytes = n_qubits * kPerQubit + n_cbits * kPerCbit;
  if (bytes > core::available_memory_bytes()) throw std::bad_alloc();
  return QuantumDAG(n_qubits, n_cbits);
}

// Every index is range-checked before any duplicate test, so {5, 5} on two qubits reports the
// range error.
void QuantumDAG::check_qubits(std::span<const uint64_t> qubits, const OpType& op) const {
  for (uint64_t q : qubits)
    if (q >= n_qubits_) core::fatal(core::fmt("Qubit {} out of range (circuit has {} qubits)", q, n_qubits_));
  // The first position that repeats an earlier one is reported.
  auto duplicate = [&](uint64_t q) {
    core::fatal(core::fmt("Duplicate qubit index {} in gate {}", q, op.debug()));
  };
  // Short lists use a pairwise scan with no allocation, at most 496 comparisons for 32 entries.
  // Like the hashed pass, it reports the earliest position that repeats an earlier value.
  if (qubits.size() <= 32) {
    for (size_t i = 1; i < qubits.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (qubits[j] == qubits[i]) duplicate(qubits[i]);
    return;
  }
  std::unordered_set<uint64_t> seen;
  seen.reserve(qubits.size());
  for (uint64_t q : qubits)
    if (!seen.insert(q).second) duplicate(q);
}

// The qubit edge entering Output(qubit) starts at the wire's current last node and is replaced by
// prev -> node -> out. A CNOT after H(0) thus turns Input0 -> H -> Output0 into Input0 -> H ->
// CNOT -> Output0.
void QuantumDAG::splice(NodeIndex node, uint64_t qubit) {
  const NodeIndex out = output_nodes_[qubit];
  const WireType wire = WireType::qubit(qubit);
  EdgeIndex last = kNoIndex;
  for (EdgeIndex e : graph_.in_edges(out)) {
    if (graph_.edge_weight(e) == wire) {
      last = e;
      break;
    }
  }
  if (last == kNoIndex) core::fatal("Output node must have incoming qubit wire");
  const NodeIndex prev = graph_.source(last);
  graph_.remove_edge(last);
  graph_.add_edge(prev, node, wire);
  graph_.add_edge(node, out, wire);
}

// The bit's previous user, if there is one, feeds the new node, and the new node then becomes the
// frontier. The first user of a bit gets no classical in-edge.
void QuantumDAG::chain_cbit(NodeIndex node, uint64_t cbit) {
  if (auto& last = cbit_frontier_[cbit]) graph_.add_edge(*last, node, WireType::classical(cbit));
  cbit_frontier_[cbit] = node;
}

// Validation runs before anything is added, so a rejected call leaves nodes, edges and registry
// untouched.
NodeIndex QuantumDAG::add_op(OpType op, std::span<const uint64_t> qubits) {
  check_qubits(qubits, op);
  // The list may live inside this graph (a node's own qubits), which
  // add_node can move; work from a copy.
  const SmallVec<uint64_t, 4> wires(qubits);
  const NodeIndex node = graph_.add_node(QuantumOp(std::move(op), wires));
  // Only direct Variable parameters register; a variable inside an expression does not. The node
  // is appended once per occurrence, so Cu(theta, theta) lists it twice. parameters_ gains a name
  // only when try_emplace creates its entry, which keeps first-appearance order.
  for (const Parameter& p : graph_[node].op_type.parameters()) {
    if (p.kind() != Parameter::Kind::Variable) continue;
    const Variable& v = p.as_variable();
    auto [it, fresh] = param_nodes_.try_emplace(v.name);
    if (fresh) parameters_.emplace_back(v.name, v.id);
    it->second.push_back(node);
  }
  for (uint64_t q : wires) splice(node, q);
  return node;
}

NodeIndex QuantumDAG::add_op_conditioned(OpType op, std::span<const uint64_t> qubits, uint64_t cbit,
                                         uint64_t value) {
  // Checked before add_op so that a bad bit changes nothing.
  if (cbit >= n_cbits_) core::fatal(core::fmt("Classical bit {} out of range", cbit));
  const NodeIndex node = add_op(std::move(op), qubits);
  chain_cbit(node, cbit);
  graph_[node].condition = Condition{cbit, value};
  return node;
}

// Unlike add_op(Measure), this records the written bit in classical_bits and chains it on that
// bit.
NodeIndex QuantumDAG::add_measure(uint64_t qubit, uint64_t cbit) {
  if (qubit >= n_qubits_) core::fatal(core::fmt("Qubit {} out of range", qubit));
  if (cbit >= n_cbits_) core::fatal(core::fmt("Classical bit {} out of range", cbit));
  const uint64_t wire[] = {qubit};
  QuantumOp op(OpKind::Measure, wire);
  op.classical_bits.push_back(cbit);
  const NodeIndex node = graph_.add_node(std::move(op));
  splice(node, qubit);
  chain_cbit(node, cbit);
  return node;
}

// Kahn's algorithm. pending is sized by node_bound rather than the node count because removed
// nodes leave holes in the index range.
std::vector<NodeIndex> QuantumDAG::topological_order() const {
  const size_t bound = graph_.node_bound();
  std::vector<uint32_t> pending(bound, 0);
  std::vector<NodeIndex> nodes = graph_.node_indices();
  for (NodeIndex n : nodes)
    for (EdgeIndex e : graph_.out_edges(n)) ++pending[graph_.target(e)];
  // The smallest ready index comes first, so a graph built only by additions comes out in
  // insertion order.
  std::priority_queue<NodeIndex, std::vector<NodeIndex>, std::greater<>> ready;
  for (NodeIndex n : nodes)
    if (pending[n] == 0) ready.push(n);
  std::vector<NodeIndex> order;
  order.reserve(nodes.size());
  size_t processed = 0;
  while (!ready.empty()) {
    const NodeIndex n = ready.top();
    ready.pop();
    ++processed;
    // Boundary nodes still release their successors but are not returned.
    if (!is_boundary(graph_[n].op_type)) order.push_back(n);
    for (EdgeIndex e : graph_.out_edges(n)) {
      const NodeIndex t = graph_.target(e);
      if (--pending[t] == 0) ready.push(t);
    }
  }
  // Nodes on a cycle never reach zero pending edges, so some stay unprocessed.
  if (processed != nodes.size()) core::fatal("DAG must be acyclic");
  return order;
}

std::vector<QuantumOp> QuantumDAG::to_instructions() const {
  std::vector<QuantumOp> out;
  const auto order = topological_order();
  out.reserve(order.size());
  for (NodeIndex n : order) out.push_back(graph_[n]);
  return out;
}

size_t QuantumDAG::gate_count() const { return topological_order().size(); }

size_t QuantumDAG::count_ops_of_type(std::string_view name) const {
  size_t count = 0;
  for (NodeIndex n : graph_.node_indices()) {
    const OpType& op = graph_[n].op_type;
    // An exact match on name_view, so a custom gate named CNOT counts as well.
    if (!is_boundary(op) && op.name_view() == name) ++count;
  }
  return count;
}

// A node's layer is one more than its deepest source over both qubit and classical edges.
// Boundaries stay at 0, so a node fed only by Input is in layer 1. For H(0), CNOT(0,1), H(1) this
// gives layers 1, 2, 3 and depth 3.
std::vector<uint32_t> QuantumDAG::layers(const std::vector<NodeIndex>& order, size_t* depth) const {
  std::vector<uint32_t> layer(graph_.node_bound(), 0);
  uint32_t deepest = 0;
  for (NodeIndex n : order) {
    uint32_t below = 0;
    for (EdgeIndex e : graph_.in_edges(n)) below = std::max(below, layer[graph_.source(e)]);
    layer[n] = below + 1;
    deepest = std::max(deepest, layer[n]);
  }
  *depth = deepest;
  return layer;
}

size_t QuantumDAG::depth() const {
  size_t d = 0;
  layers(topological_order(), &d);
  return d;
}

std::vector<std::vector<NodeIndex>> QuantumDAG::parallel_layers() const {
  const auto order = topological_order();
  size_t d = 0;
  const auto layer = layers(order, &d);
  std::vector<std::vector<NodeIndex>> out(d);
  // Layer k goes to list k - 1, in topological order.
  for (NodeIndex n : order) out[layer[n] - 1].push_back(n);
  return out;
}

std::vector<NodeIndex> QuantumDAG::predecessors(NodeIndex node) const {
  std::vector<NodeIndex> out;
  for (EdgeIndex e : graph_.in_edges(node)) out.push_back(graph_.source(e));
  return out;
}

bool QuantumDAG::is_boundary_node(NodeIndex node) const { return is_boundary(graph_[node].op_type); }

std::vector<std::string> QuantumDAG::parameter_names() const {
  std::vector<std::string> out;
  out.reserve(parameters_.size());
  for (const auto& [name, id] : parameters_) out.push_back(name);
  return out;
}

// Binds the current op_type, not base_op, so values set earlier by update_parameters stay and
// base_op remains symbolic. Every name in the map is erased from the registry, and names the
// circuit never used are ignored.
QuantumDAG QuantumDAG::bind(const BindingMap& values) const {
  QuantumDAG out = clone_dag();
  for (NodeIndex n : out.graph_.node_indices()) {
    QuantumOp& op = out.graph_[n];
    if (!op.op_type.parameters().empty()) op.op_type = op.op_type.bind_params(values);
  }
  std::erase_if(out.parameters_, [&](const auto& p) { return values.contains(p.first); });
  for (const auto& [name, value] : values) out.param_nodes_.erase(name);
  return out;
}

void QuantumDAG::update_parameters(const BindingMap& values) {
  // Each node is rebound once from its original gate, however many of its
  // parameters the map names.
  std::vector<NodeIndex> nodes;
  // Nodes are gathered, sorted and deduplicated, so a node found under two names, or twice under
  // one, is rebound only once.
  for (const auto& [name, value] : values)
    if (auto it = param_nodes_.find(name); it != param_nodes_.end())
      nodes.insert(nodes.end(), it->second.begin(), it->second.end());
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  for (NodeIndex n : nodes) {
    // Nodes removed by a rewrite since they were registered are skipped.
    if (!graph_.contains_node(n)) continue;
    QuantumOp& op = graph_[n];
    // Each node is rebuilt from base_op with the whole map, so names this map omits become
    // symbolic again.
    op.op_type = op.base_op.bind_params(values);
  }
}

std::vector<GateRecord> QuantumDAG::to_gate_records() const {
  std::vector<GateRecord> out;
  const auto order = topological_order();
  out.reserve(order.size());
  for (NodeIndex n : order) {
    const QuantumOp& op = graph_[n];
    // Barriers produce no record, and GateRecord carries no condition or classical bits.
    if (op.op_type.is(OpKind::Barrier)) continue;
    GateRecord r{std::string(op.op_type.record_name()), {op.qubits.begin(), op.qubits.end()}, {}};
    if (!op.op_type.is(OpKind::Custom))
      for (const Parameter& p : op.op_type.parameters()) r.params.push_back(p.evaluate());
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace zl::ir
