// Stabilizer codes described by their check lists.  Data qubits are
// 0 .. n_data-1; each stabilizer's ancilla follows, in list order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::qec {

enum class Pauli : char { X = 'X', Z = 'Z' };

struct PauliOn {
  uint64_t qubit;
  Pauli pauli;
  bool operator==(const PauliOn&) const = default;
};

struct Stabilizer {
  std::vector<PauliOn> paulis;
  uint64_t ancilla;
  bool operator==(const Stabilizer&) const = default;
};

// Z_i Z_{i+1} for i = 0 .. n-2.  n < 3 is a FatalError
// "Repetition code needs n >= 3"; sizes whose qubit numbers overflow are a
// ValueError.
struct RepetitionCode {
  explicit RepetitionCode(uint64_t n);
  std::vector<Stabilizer> stabilizers;
  uint64_t n_data;
};

// d x d data qubits, (d-1)^2 bulk checks (X where r + c is even, Z where odd)
// and (d-1)/2 two-qubit Z checks on each of the top and bottom rows.
// Even d or d < 3 is a FatalError "Distance must be odd >= 3".
struct SurfaceCode {
  explicit SurfaceCode(uint64_t d);
  std::vector<Stabilizer> stabilizers;
  uint64_t distance;
  uint64_t n_data;
  uint64_t n_ancilla;
};

// [[7,1,3]]: X then Z checks on {0,1,2,3}, {0,1,4,5}, {0,2,4,6}.
struct SteaneCode {
  SteaneCode();
  std::vector<Stabilizer> stabilizers;
};

// What the Python class keeps of a code: its kind and sizes.  Validates as
// the code constructors do but never builds the stabilizer list.
// Python class doc: "Python wrapper around QEC codes."
class QECCode {
 public:
  // Python doc: "Create a repetition code."
  static QECCode repetition(uint64_t n);
  // Python doc: "Create a surface code."
  static QECCode surface(uint64_t distance);
  // Python doc: "Create a Steane [[7,1,3]] code."
  static QECCode steane();

  const std::string& code_type() const { return code_type_; }
  uint64_t n_data() const { return n_data_; }
  uint64_t n_ancilla() const { return n_ancilla_; }
  uint64_t distance() const { return distance_; }
  uint64_t total_qubits() const { return n_data_ + n_ancilla_; }
  // "QECCode(type='{}', n_data={}, n_ancilla={}, distance={})"
  std::string repr() const;

 private:
  QECCode(std::string code_type, uint64_t n_data, uint64_t n_ancilla, uint64_t distance);

  std::string code_type_;
  uint64_t n_data_;
  uint64_t n_ancilla_;
  uint64_t distance_;
};

}  // namespace zl::qec
