/*
 * Models hardware connectivity as sorted, duplicate-free neighbour lists plus a dense n x n table
 * of hop counts. The constructor sizes both, filling the table with kUnreachable. `link` then adds
 * the edges, tidies each list, counts edges once each and fills every table row by breadth-first
 * search, forked over chunks for large maps. The shape factories generate edge lists and call
 * `link` once; `from_edges` first rejects edges with out-of-range qubits. Of the queries,
 * `distance` and `neighbours` throw for qubits outside the map, while `is_connected` returns
 * false.
 */
#include "router/topology.hpp"

#include <algorithm>
#include <cmath>

#include "core/error.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"

namespace zl::router {

namespace {

// Below this many sources the breadth-first searches are not worth forking.
constexpr uint64_t kParallelSources = 1024;

// Every map carries an n x n table, so the qubit count is bounded by what
// that table can address.
void check_qubit_count(uint64_t n) {
  uint64_t cells = 0;
  // `__builtin_mul_overflow` reports whether n * n wrapped, as it does for n = 2^32; the product
  // must also fit a vector's `max_size`.
  if (__builtin_mul_overflow(n, n, &cells) || cells > std::vector<uint64_t>().max_size()) {
    throw core::ValueError(
        core::fmt("A coupling map of {} qubits is too large for its distance table", n));
  }
}

// Hop counts from `source`, written into `row` (n entries, pre-filled with
// kUnreachable).  `queue` is scratch of at least n entries.
void bfs_row(const std::vector<std::vector<uint64_t>>& adjacency, uint64_t source,
             uint64_t* row, std::vector<uint64_t>& queue) {
  // The row doubles as the visited mark, so it must start all kUnreachable. Each qubit is enqueued
  // at most once, so n queue slots are enough.
  row[source] = 0;
  size_t head = 0, tail = 0;
  queue[tail++] = source;
  while (head < tail) {
    const uint64_t x = queue[head++];
    for (uint64_t y : adjacency[x]) {
      if (row[y] != kUnreachable) continue;
      row[y] = row[x] + 1;
      queue[tail++] = y;
    }
  }
}

}  // namespace

CouplingMap::CouplingMap(uint64_t n_qubits) : n_qubits_(n_qubits) {
  check_qubit_count(n_qubits);
  // n * n cannot overflow here, because `check_qubit_count` has just bounded it.
  distances_.assign(n_qubits * n_qubits, kUnreachable);
  adjacency_.resize(n_qubits);
}

void CouplingMap::link(std::span<const Edge> edges) {
  for (const auto& [a, b] : edges) {
    // Needs a, b < n: `from_edges` checks this, and the other factories only generate qubits below
    // n.
    adjacency_[a].push_back(b);
    adjacency_[b].push_back(a);
  }
  for (uint64_t q = 0; q < n_qubits_; ++q) {
    auto& nb = adjacency_[q];
    std::sort(nb.begin(), nb.end());
    nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
    // Counts only neighbours above q, so each undirected edge counts once. A self-loop stays in
    // the list after deduplication but is neither counted here nor listed by `edges()`.
    n_edges_ += static_cast<uint64_t>(nb.end() - std::upper_bound(nb.begin(), nb.end(), q));
  }
  // With n = 0, chunk would be 0 and the queue count below would divide by it.
  if (n_qubits_ == 0) return;
  // Scratch queues are allocated here: nothing may throw inside the pool.
  const uint64_t n = n_qubits_;
  // Maps with 1024 or more qubits split into 4 chunks per worker. For n = 1030 and 32 parts, chunk
  // = 33, giving 32 queues.
  const uint64_t parts = n >= kParallelSources ? 4 * static_cast<uint64_t>(core::worker_count()) : 1;
  const uint64_t chunk = (n + parts - 1) / parts;
  std::vector<std::vector<uint64_t>> queues((n + chunk - 1) / chunk, std::vector<uint64_t>(n));
  core::for_chunks(n, chunk, parts > 1, [&](uint64_t start, uint64_t count) {
    // `start / chunk` picks this chunk's own scratch queue, and each chunk writes only its own
    // rows of the table, so chunks share no mutable data.
    auto& queue = queues[start / chunk];
    for (uint64_t s = start; s < start + count; ++s) bfs_row(adjacency_, s, distances_.data() + s * n, queue);
  });
}

CouplingMap CouplingMap::from_edges(uint64_t n_qubits, std::span<const Edge> edges) {
  for (const auto& [a, b] : edges) {
    // Checked before construction, so a bad edge allocates nothing.
    if (a >= n_qubits || b >= n_qubits) {
      throw core::ValueError(core::fmt("Edge ({}, {}) refers to a qubit outside a coupling map of {} qubits",
                                       a, b, n_qubits));
    }
  }
  CouplingMap map(n_qubits);
  map.link(edges);
  return map;
}

CouplingMap CouplingMap::linear(uint64_t n) {
  CouplingMap map(n);
  std::vector<Edge> edges;
  for (uint64_t q = 0; q + 1 < n; ++q) edges.emplace_back(q, q + 1);
  map.link(edges);
  return map;
}

CouplingMap CouplingMap::grid(uint64_t rows, uint64_t cols) {
  uint64_t n = 0;
  // The rows * cols overflow is reported here, before the constructor's own n * n check.
  if (__builtin_mul_overflow(rows, cols, &n)) {
    throw core::ValueError(core::fmt("A grid of {} x {} qubits is too large", rows, cols));
  }
  CouplingMap map(n);
  std::vector<Edge> edges;
  for (uint64_t r = 0; r < rows; ++r) {
    for (uint64_t c = 0; c < cols; ++c) {
      // Row-major numbering: the right neighbour is q + 1 and the one below is q + cols.
      const uint64_t q = r * cols + c;
      if (c + 1 < cols) edges.emplace_back(q, q + 1);
      if (r + 1 < rows) edges.emplace_back(q, q + cols);
    }
  }
  map.link(edges);
  return map;
}

CouplingMap CouplingMap::heavy_hex(uint64_t n) {
  CouplingMap map(n);
  if (n == 0) return map;
  // w = ceil(sqrt(n)) and rows = ceil(n / w). For n = 127, w = 12 and rows = 11, so the last row
  // holds qubits 120 to 126.
  const auto w = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  const uint64_t rows = (n + w - 1) / w;
  std::vector<Edge> edges;
  // Every row but the last is full.
  for (uint64_t r = 0; r + 1 < rows; ++r) {
    for (uint64_t j = 0; j < w; ++j) {
      const uint64_t q = r * w + j;
      if (j + 1 < w) edges.emplace_back(q, q + 1);
      // Only even columns link down, and only when the qubit below exists: in row 9 of the
      // 127-qubit case, columns 0, 2, 4 and 6.
      if (j % 2 == 0 && q + w < n) edges.emplace_back(q, q + w);
    }
  }
  // The last row is never empty, because (rows - 1) * w < n.
  for (uint64_t j = 0; j + 1 < w; ++j) {
    const uint64_t q = (rows - 1) * w + j;
    if (q + 1 < n) edges.emplace_back(q, q + 1);
  }
  map.link(edges);
  return map;
}

CouplingMap CouplingMap::all_to_all(uint64_t n) {
  CouplingMap map(n);
  std::vector<Edge> edges;
  // The n < 2 guard avoids the wrap of n - 1 at n = 0; n * (n-1) stays below the n * n the
  // constructor already bounded.
  edges.reserve(n < 2 ? 0 : n * (n - 1) / 2);
  for (uint64_t j = 0; j < n; ++j) {
    for (uint64_t k = j + 1; k < n; ++k) edges.emplace_back(j, k);
  }
  map.link(edges);
  return map;
}

std::vector<Edge> CouplingMap::edges() const {
  std::vector<Edge> out;
  out.reserve(n_edges_);
  for (uint64_t a = 0; a < n_qubits_; ++a) {
    const auto& nb = adjacency_[a];
    // Lists each edge once as (a, b) with a < b, ascending by a and then by b.
    for (auto it = std::upper_bound(nb.begin(), nb.end(), a); it != nb.end(); ++it) out.emplace_back(a, *it);
  }
  return out;
}

bool CouplingMap::is_connected(uint64_t a, uint64_t b) const {
  // Answers true for a == b even for qubits outside the map.
  if (a == b) return true;
  if (a >= n_qubits_ || b >= n_qubits_) return false;
  return std::binary_search(adjacency_[a].begin(), adjacency_[a].end(), b);
}

void CouplingMap::check_qubit(uint64_t q) const {
  if (q >= n_qubits_) {
    throw core::ValueError(core::fmt("Qubit {} is outside a coupling map of {} qubits", q, n_qubits_));
  }
}

uint64_t CouplingMap::distance(uint64_t a, uint64_t b) const {
  // Like `is_connected`, a == b returns 0 before the range checks.
  if (a == b) return 0;
  check_qubit(a);
  check_qubit(b);
  // Row-major lookup; kUnreachable when no path joins a and b.
  return distances_[a * n_qubits_ + b];
}

std::span<const uint64_t> CouplingMap::neighbours(uint64_t q) const {
  check_qubit(q);
  // A view of the sorted neighbour list, valid only while the map is alive.
  return adjacency_[q];
}

std::string CouplingMap::repr() const {
  return core::fmt("CouplingMap(n_qubits={}, n_edges={})", n_qubits_, n_edges_);
}

// 127 qubits in the heavy_hex layout.
CouplingMap HardwareTopology::ibm_eagle() { return CouplingMap::heavy_hex(127); }

CouplingMap HardwareTopology::ionq_forte() { return CouplingMap::all_to_all(36); }

}  // namespace zl::router
