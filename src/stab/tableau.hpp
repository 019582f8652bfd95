// Aaronson–Gottesman stabilizer tableau: n destabilizer rows followed by n
// stabilizer rows, each a signed Pauli operator over n qubits.
//
// Storage is by qubit, not by row: for qubit j one bit vector over the 2n
// rows holds the X bits and the next one the Z bits, and one more vector
// holds the signs.  A gate on qubit j then touches two contiguous vectors
// plus the signs, word-parallel over all rows, which is the hot path of
// circuit evolution.  to_raw() still gives the row view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/aligned.hpp"

namespace zl::stab {

enum class GateKind : uint8_t;

inline constexpr uint64_t kMaxQubits = 1024;

// (name, qubits), as the gate records carry them.
using GateListEntry = std::pair<std::string, std::vector<uint64_t>>;

// Key text (qubit 0 leftmost) -> number of shots.
using SampleCounts = std::unordered_map<std::string, uint64_t>;

// Row view of a tableau: x and z are rows × cols bytes, row-major, one byte
// 0 or 1 per bit; r has one byte per row.  rows = 2n, cols = n.
struct RawTableau {
  core::AlignedBuffer<uint8_t> x;
  core::AlignedBuffer<uint8_t> z;
  core::AlignedBuffer<uint8_t> r;
  size_t rows = 0;
  size_t cols = 0;
};

// Read-only view of the column storage, shared with the sampler.  Bit i of
// word i/64 of every vector belongs to row i; bits past row 2n-1 are 0.
struct ColumnView {
  const uint64_t* base = nullptr;
  size_t n = 0;
  size_t words = 0;  // per vector: ceil(2n / 64)

  const uint64_t* x(size_t q) const { return base + 2 * q * words; }
  const uint64_t* z(size_t q) const { return base + (2 * q + 1) * words; }
  const uint64_t* signs() const { return base + 2 * n * words; }
};

class StabilizerTableau {
 public:
  // |0…0⟩ on n qubits; n > kMaxQubits is a FatalError.
  explicit StabilizerTableau(uint64_t n);

  // new(n) followed by apply_gate for each entry; the first failure is
  // thrown and the partly built tableau dropped.
  static StabilizerTableau from_gate_list(uint64_t n, const std::vector<GateListEntry>& gates);

  StabilizerTableau(const StabilizerTableau& other);
  StabilizerTableau& operator=(const StabilizerTableau& other);
  // A moved-from tableau is left with no qubits.
  StabilizerTableau(StabilizerTableau&& other) noexcept;
  StabilizerTableau& operator=(StabilizerTableau&& other) noexcept;

  StabilizerTableau clone() const { return *this; }

  size_t n() const { return n_; }
  std::string repr() const;

  // Gate updates.  A qubit >= n, or the same qubit twice, throws ValueError
  // before anything changes.
  void h(uint64_t q);
  void s(uint64_t q);
  void x_gate(uint64_t q);
  void y_gate(uint64_t q);
  void z_gate(uint64_t q);
  void cnot(uint64_t control, uint64_t target);
  void cy(uint64_t control, uint64_t target);
  void swap(uint64_t a, uint64_t b);

  // Gate by exact (case-sensitive) name: H S X Y Z SX SDG SXDG CX CNOT CZ CY
  // SWAP, and the no-ops ID RESET BARRIER MEASURE (qubits not read).
  // Unknown name: ValueError "Unsupported gate: {name}".  Fewer qubits than
  // the gate needs: FatalError.  Bad indices: ValueError.  All checks come
  // before any change; qubits past those the gate uses are ignored.
  void apply_gate(std::string_view name, std::span<const uint64_t> qubits);

  // <psi|P|psi> in {+1, -1, 0} for P with X bits px[j] & 1 and Z bits
  // pz[j] & 1.  Lengths other than n are a FatalError.
  double pauli_expval(std::span<const uint8_t> px, std::span<const uint8_t> pz) const;

  // Measures every qubit `shots` times on a private copy; counts depend on
  // the seed only, never on the thread count.  No seed: one drawn from the
  // operating system.
  SampleCounts sample(uint64_t shots, std::optional<uint64_t> seed) const;

  RawTableau to_raw() const;

  ColumnView columns() const { return {data_.data(), n_, words_}; }

 private:
  uint64_t* x_col(size_t q) { return data_.data() + 2 * q * words_; }
  uint64_t* z_col(size_t q) { return data_.data() + (2 * q + 1) * words_; }
  uint64_t* sign_col() { return data_.data() + 2 * n_ * words_; }

  void check_qubit(uint64_t q) const;
  void check_pair(uint64_t a, uint64_t b, std::string_view gate) const;
  void run(GateKind kind, size_t a, size_t b);
  void run_checked(GateKind kind, uint64_t q);
  void run_checked(GateKind kind, uint64_t a, uint64_t b, std::string_view name);

  size_t n_ = 0;
  size_t words_ = 0;
  core::AlignedBuffer<uint64_t> data_;  // 2n vectors of X/Z by qubit, then signs
};

}  // namespace zl::stab
