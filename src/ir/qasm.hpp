// OpenQASM: a tolerant, line-oriented 2.0 reader for a practical subset, and
// a 3.0 writer.  The reader numbers register bit i as engine qubit n - 1 - i
// while the writer prints engine qubits unchanged, so reading the writer's
// text back reverses the qubit order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ir/dag.hpp"

namespace zl::ir {

// One statement split into its lower-cased gate name, evaluated parameters
// and operand text (a view into the statement).
struct Qasm2Statement {
  std::string name;
  std::vector<double> params;
  std::string_view operands;
};

// Nothing when the statement has no operands or an unclosed "(".
std::optional<Qasm2Statement> split_qasm2_line(std::string_view statement);

// Real arithmetic: numbers (exponents included), pi and PI, unary signs,
// "*" and "/" before "+" and "-", all left-associative, parentheses.
// Division by zero gives 0.0, and so does text that does not read as a
// whole (also empty text or nesting deeper than the reader allows).
double eval_param(std::string_view text);

// The unsigned decimal (optional leading "+") between the first "[" and the
// first "]" after it.
std::optional<uint64_t> parse_bracket_size(std::string_view text);
std::optional<uint64_t> parse_first_bracket_index(std::string_view text);

// Throws ValueError "Could not parse QASM: no qubit declaration found" when
// no declaration with a readable size is in force at the end; unknown
// statements and unreadable operands are skipped.
QuantumDAG parse_qasm2(std::string_view text);

// OpenQASM 3.0 text in topological order; kinds without a 3.0 line are
// written as comments.  Unbound parameters raise FatalError.
std::string to_qasm3(const QuantumDAG& dag);

}  // namespace zl::ir
