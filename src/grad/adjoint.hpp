// Gradients of Pauli-sum expectations by adjoint differentiation (one
// forward and one backward sweep), and batched Pauli expectations of a
// circuit's final state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "grad/pauli.hpp"
#include "ir/dag.hpp"

namespace zl::grad {

struct AdjointGradResult {
  std::vector<std::string> names;  // ascending, no duplicates
  std::vector<double> grads;       // same order
};

// Cache mode keeps one state copy per differentiable gate while they fit
// in this many bytes; beyond it the backward sweep recomputes the states.
constexpr uint64_t kAdjCacheLimit = 0x20000000;  // 512 MiB

// d Re<O>/d(name) for every variable name of the circuit, O = sum of the
// terms.  The circuit stays unbound; `values` must hold every name
// (MethodError otherwise).  An X or Y entry at a qubit >= n is a
// ValueError.  Terms count with the real parts of their coefficients (the
// imaginary parts add nothing to Re<O> of a Pauli string).  cache_limit
// replaces the 512 MiB bound of cache mode (tests compare the two modes).
AdjointGradResult adjoint_grad(const ir::QuantumDAG& dag, std::span<const PauliTerm> terms,
                               const ir::BindingMap& values, uint64_t cache_limit = kAdjCacheLimit);

// <psi|P|psi> of the final state of simulate() for each string, in order.
// An X or Y entry at a qubit >= n is a ValueError, raised before simulating.
std::vector<double> simulate_pauli_expval_batch(const ir::QuantumDAG& dag,
                                                std::span<const std::vector<uint8_t>> strings);

// phi <- O psi with the real parts of the coefficients (len = 2^n;
// the terms passed check_pauli_support for n).
void apply_observable(const cd* psi, cd* phi, uint64_t len, std::span<const PauliTerm> terms, bool parallel);

}  // namespace zl::grad
