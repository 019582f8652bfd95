// The JSON circuit format.  Writing goes circuit -> SerializedCircuit ->
// text; reading text -> SerializedCircuit -> circuit.  Unitary matrices,
// conditions and expression structure are not kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ir/dag.hpp"

namespace zl::ir {

// The circuit's own metadata record: name, target_backend, optimization_level.
using SerializedMetadata = CircuitMetadata;

struct SerializedOp {
  std::string op_type;                   // canonical name ("CNOT", "iSWAP")
  std::vector<uint64_t> qubits;
  std::vector<uint64_t> classical_bits;  // measurements only
  std::vector<double> params;            // 0.0 for symbolic ones
  std::vector<std::string> param_names;  // parallel to params; "" for numbers
  friend bool operator==(const SerializedOp&, const SerializedOp&) = default;
};

struct SerializedCircuit {
  uint64_t n_qubits = 0;
  uint64_t n_cbits = 0;
  std::vector<SerializedOp> instructions;
  SerializedMetadata metadata;
  std::vector<std::string> parameters;

  static SerializedCircuit from_dag(const QuantumDAG& dag);
  // Two-space pretty layout in key order, no trailing newline; numbers in
  // their shortest round-trip form, non-finite ones as null.
  std::string to_json() const;
  // Throws ValueError with the reader's message, which ends with the line
  // and column of the problem.
  static SerializedCircuit from_json(std::string_view text);
  // Records of unknown kinds are skipped; range checks are the circuit's.
  QuantumDAG to_dag() const;

  friend bool operator==(const SerializedCircuit&, const SerializedCircuit&) = default;
};

}  // namespace zl::ir
