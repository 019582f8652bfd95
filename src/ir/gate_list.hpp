// GateSequence: an append-only gate list kept in flat arrays (structure of
// arrays) so that circuits of many thousands of gates cost no allocation per
// gate.  Gate i owns the i-th range of `qubits` and of `params`, delimited
// by 32-bit end offsets.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/linalg.hpp"
#include "ir/dag.hpp"

namespace zl::ir {

// One gate as slices of the flat arrays; valid until the next push.
struct GateView {
  std::string_view name;
  std::span<const uint64_t> qubits;
  std::span<const double> params;
};

class GateSequence;

class GateSequenceIter {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = GateView;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = GateView;

  GateSequenceIter() = default;
  GateSequenceIter(const GateSequence* seq, size_t index) : seq_(seq), index_(index) {}
  GateView operator*() const;
  GateSequenceIter& operator++() {
    ++index_;
    return *this;
  }
  GateSequenceIter operator++(int) {
    GateSequenceIter old = *this;
    ++index_;
    return old;
  }
  bool operator==(const GateSequenceIter& o) const { return index_ == o.index_; }

 private:
  const GateSequence* seq_ = nullptr;
  size_t index_ = 0;
};

class GateSequence {
 public:
  // Each flat array holds at most this many entries (32-bit end offsets).
  static constexpr uint64_t kMaxEntries = UINT32_MAX;

  GateSequence(uint64_t n_qubits, uint64_t n_cbits) : n_qubits_(n_qubits), n_cbits_(n_cbits) {}
  // Room for `expected_gates` names, 2 x that many qubits, that many
  // parameters and end offsets; std::bad_alloc when the sizes overflow or
  // exceed the free memory.
  static GateSequence with_capacity(uint64_t n_qubits, uint64_t n_cbits, uint64_t expected_gates);
  // Quantum Volume: per layer d and pair i, RY, RY, CNOT, RY, RY on qubits
  // perms[d*n + 2i], perms[d*n + 2i + 1] with angles[4(d*h + i) ...].
  // FatalError (index out of range) when perms or angles are too short.
  static GateSequence from_qv_batch(uint64_t n_qubits, uint64_t n_cbits, uint64_t depth,
                                    std::span<const uint64_t> perms, std::span<const double> angles);

  // FatalError when a flat array would pass kMaxEntries; nothing changes then.
  void push(std::string_view name, std::span<const uint64_t> qubits, std::span<const double> params);
  // Reserves for the whole batch, then pushes each record in order.
  void extend(std::span<const GateRecord> records);
  void add_unitary(std::span<const uint64_t> qubits, core::Matrix matrix);

  std::vector<GateRecord> to_gate_records() const;
  // Names are looked up lower-cased; unknown ones become Custom kinds.
  QuantumDAG to_dag() const;

  GateSequenceIter begin() const { return {this, 0}; }
  GateSequenceIter end() const { return {this, names_.size()}; }
  GateSequenceIter iter() const { return begin(); }
  GateView gate(size_t i) const;

  size_t gate_count() const { return names_.size(); }
  uint64_t n_qubits() const { return n_qubits_; }
  uint64_t n_cbits() const { return n_cbits_; }
  std::span<const uint32_t> qubit_ends() const { return qubit_ends_; }
  std::span<const uint32_t> param_ends() const { return param_ends_; }
  const std::unordered_map<size_t, core::Matrix>& unitaries() const { return unitaries_; }

 private:
  void reserve(uint64_t gates, uint64_t qubits, uint64_t params);

  std::vector<std::string> names_;
  std::vector<uint64_t> qubits_;
  std::vector<uint32_t> qubit_ends_;
  std::vector<double> params_;
  std::vector<uint32_t> param_ends_;
  std::unordered_map<size_t, core::Matrix> unitaries_;
  uint64_t n_qubits_;
  uint64_t n_cbits_;
};

inline GateView GateSequenceIter::operator*() const { return seq_->gate(index_); }

}  // namespace zl::ir
