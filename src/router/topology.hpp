// Coupling maps: which physical qubits of a device can share a two-qubit
// gate, with the all-pairs hop counts the router steers by.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zl::router {

using Edge = std::pair<uint64_t, uint64_t>;

// Hop count between qubits that cannot reach each other.
inline constexpr uint64_t kUnreachable = std::numeric_limits<uint64_t>::max();

// Undirected graph over qubits 0 .. n-1.  A pair listed twice is stored once;
// a pair (a, a) makes a its own neighbour but is never listed as an edge.
class CouplingMap {
 public:
  // Builds a map from any edge list; the generators list theirs the same way.
  // Throws ValueError for an endpoint not below n_qubits (naming the pair) and
  // for a qubit count whose distance table cannot be addressed.
  // Python doc: "Create from edge list."
  static CouplingMap from_edges(uint64_t n_qubits, std::span<const Edge> edges);

  // Python doc: "Create a linear coupling map: 0—1—2—…—(n-1)."
  static CouplingMap linear(uint64_t n);
  // Qubit (r, c) is r*cols + c.  Python doc: "Create a grid coupling map (rows × cols)."
  static CouplingMap grid(uint64_t rows, uint64_t cols);
  // Rows of width ceil(sqrt(n)) chained along, with links from the even
  // columns down to the next row; heavy_hex(0) has no qubits.
  // Python doc: "Create a heavy-hex coupling map with n qubits."
  static CouplingMap heavy_hex(uint64_t n);
  // Python doc: "Create an all-to-all coupling map."
  static CouplingMap all_to_all(uint64_t n);

  // Pairs (a, b) with a < b, ascending by a then b.
  // Python doc: "Get all edges as a list of (qubit_a, qubit_b) pairs."
  std::vector<Edge> edges() const;
  uint64_t n_edges() const { return n_edges_; }
  uint64_t n_qubits() const { return n_qubits_; }

  // True when a == b (whatever their range); false when either is out of range.
  bool is_connected(uint64_t a, uint64_t b) const;
  // 0 when a == b, kUnreachable between components; ValueError when a != b
  // and either is out of range.
  uint64_t distance(uint64_t a, uint64_t b) const;
  // Neighbours of q in ascending order (q itself after a self-pair).
  // ValueError when q is out of range.
  std::span<const uint64_t> neighbours(uint64_t q) const;

  // "CouplingMap(n_qubits={}, n_edges={})"
  std::string repr() const;

 private:
  // Checks the qubit count and allocates the tables, so that a map too big
  // for memory fails before any edge is listed.
  explicit CouplingMap(uint64_t n_qubits);
  // Records the edges (endpoints already checked) and fills the distance table.
  void link(std::span<const Edge> edges);
  void check_qubit(uint64_t q) const;

  std::vector<std::vector<uint64_t>> adjacency_;
  std::vector<uint64_t> distances_;  // row-major n x n
  uint64_t n_qubits_ = 0;
  uint64_t n_edges_ = 0;
};

// Device presets.
struct HardwareTopology {
  // heavy_hex(127).  Python doc: "Predefined IBM Eagle topology."
  static CouplingMap ibm_eagle();
  // all_to_all(36).  Python doc: "Predefined IonQ Forte topology (all-to-all, 36 qubits)."
  static CouplingMap ionq_forte();
};

// Python class doc: "Python wrapper around a hardware coupling map."

}  // namespace zl::router
