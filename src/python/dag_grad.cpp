// Pauli expectations and adjoint gradients: QuantumDAG methods and the
// hamiltonian_expval module function.
#include "core/error.hpp"
#include "grad/adjoint.hpp"
#include "python/arrays.hpp"
#include "python/dag.hpp"
#include "python/register.hpp"

namespace zl::py {

namespace {

// (paulis, coefficient real part, imaginary part) per term.
std::vector<grad::PauliTerm> to_terms(Args& a, size_t i) {
  // Each term must be an exact 3-tuple, and the Pauli codes are read as uint8_t, so a negative or
  // oversized code raises OverflowError. For example, ([3, 0], 1.0, 0.0) is Z on qubit 0 with
  // coefficient 1+0i.
  auto raw = a.get<std::vector<std::tuple<std::vector<uint8_t>, double, double>>>(i);
  std::vector<grad::PauliTerm> terms;
  terms.reserve(raw.size());
  // The Pauli vectors are moved out of raw, so they are not copied a second time.
  for (auto& [paulis, re, im] : raw) terms.push_back({std::move(paulis), {re, im}});
  return terms;
}

constexpr char kHamiltonianExpval[] =
    "hamiltonian_expval(sv, terms)\n--\n\n"
    "Expectation value of a weighted Pauli sum on a state vector.\n\n"
    "sv: complex128 array in little-endian order (qubit q = bit q of the index),\n"
    "used as a flat vector.  terms: list of (paulis, coeff_re, coeff_im) with one\n"
    "Pauli code per qubit, qubit 0 first: 0 = I, 1 = X, 2 = Y, 3 = Z.\n"
    "Returns the real part of sum_k c_k <sv|P_k|sv>.";
PyObject* hamiltonian_expval(Args& a) {
  // Both arguments are converted before the contiguity test, so any conversion error for either
  // one shows up first.
  const ComplexArray sv = a.get<ComplexArrayAny>(0);
  const auto terms = to_terms(a, 1);
  if (!sv.contiguous()) core::fatal("The given array is not contiguous");
  // sv.size() is the total number of elements, so any array shape is treated as one flat vector of
  // amplitudes.
  return to_py(grad::hamiltonian_expval(sv.data, static_cast<uint64_t>(sv.size()), terms));
}

}  // namespace

extern const char kDagSimulatePauliExpvalBatch[] =
    "simulate_pauli_expval_batch($self, paulis)\n--\n\n"
    "Simulate, then return <psi|P|psi> for each Pauli string in input order.\n"
    "A string holds one code per qubit, qubit 0 first: 0 = I, 1 = X, 2 = Y, 3 = Z.";
PyObject* dag_simulate_pauli_expval_batch(const ir::QuantumDAG& dag, Args& a) {
  // Each Pauli string is read as its own list of uint8_t codes; the results come back in the same
  // order.
  const auto strings = a.get<std::vector<std::vector<uint8_t>>>(0);
  return to_py(grad::simulate_pauli_expval_batch(dag, strings));
}

extern const char kDagAdjointGrad[] =
    "adjoint_grad($self, observable, param_values)\n--\n\n"
    "Compute d<O>/dtheta for all parameters in one forward and one backward pass,\n"
    "in time proportional to the number of gates times 2**n, independent of the\n"
    "number of parameters.\n\n"
    "observable: list of (paulis, coeff_re, coeff_im) terms, one Pauli code per\n"
    "qubit, qubit 0 first (0 = I, 1 = X, 2 = Y, 3 = Z).  param_values: dict of\n"
    "parameter name -> value for every parameter (the circuit stays unbound).\n"
    "Returns a dict of parameter name -> gradient.";
PyObject* dag_adjoint_grad(const ir::QuantumDAG& dag, Args& a) {
  const auto terms = to_terms(a, 0);
  // The observable is read from position 0 and the name-to-value bindings from position 1.
  const grad::AdjointGradResult r = grad::adjoint_grad(dag, terms, a.get<ir::BindingMap>(1));
  Ref d = Ref::steal(PyDict_New());
  // names[i] is paired with grads[i]; if a name repeats, the later gradient overwrites the earlier
  // one in the dict.
  for (size_t i = 0; i < r.names.size(); ++i) dict_set(d.get(), r.names[i], r.grads[i]);
  return d.release();
}

void register_hamiltonian_expval(PyObject* m) {
  // Kept static because the module function's definition has to outlive this call.
  static PyMethodDef def = function<kHamiltonianExpval, hamiltonian_expval>();
  add_function(m, &def);
}

}  // namespace zl::py
