// Statevector simulation methods of QuantumDAG.
#include "core/error.hpp"
#include "core/format.hpp"
#include "python/arrays.hpp"
#include "python/dag.hpp"
#include "sv/driver.hpp"
#include "sv/f32.hpp"

namespace zl::py {

namespace {

// Each basis-state index becomes an n-character bitstring key. For example, with n = 3, index 1
// becomes "001", because qubit 0 is the rightmost character.
PyObject* counts_dict(const std::unordered_map<uint64_t, uint64_t>& counts, unsigned n) {
  Ref d = Ref::steal(PyDict_New());
  for (const auto& [index, count] : counts) dict_set(d.get(), sv::bitstring(index, n), count);
  return d.release();
}

}  // namespace

extern const char kDagSimulate[] =
    "simulate($self)\n--\n\n"
    "Run the high-performance statevector simulation and return the final state\n"
    "as a complex128 array of 2**n amplitudes (qubit q = bit q of the index).\n"
    "With ZL_F32=1 the single-precision lane runs instead and the array is complex64.";
PyObject* dag_simulate(const ir::QuantumDAG& dag, Args& a) {
  // When f32 is enabled, the call delegates entirely, so the result is a complex64 array rather
  // than complex128.
  if (sv::f32_enabled()) return dag_simulate_f32(dag, a);
  return take_array(sv::simulate(dag));
}

extern const char kDagSimulateF32[] =
    "simulate_f32($self)\n--\n\n"
    "Explicit single-precision simulation: the same plan as simulate(), run on\n"
    "complex64 amplitudes, whatever ZL_F32 says.  Returns a complex64 array of\n"
    "2**n amplitudes in engine order.";
PyObject* dag_simulate_f32(const ir::QuantumDAG& dag, Args&) {
  return take_array(sv::simulate_f32(dag));
}

extern const char kDagSimulateMsb[] =
    "simulate_msb($self)\n--\n\n"
    "Return the final statevector in most-significant-first order (qubit 0 is the\n"
    "most significant bit), transposed natively.  Always double precision.";
PyObject* dag_simulate_msb(const ir::QuantumDAG& dag, Args&) {
  return take_array(sv::simulate_msb(dag));
}

extern const char kDagSimulateOn[] =
    "simulate_on($self, device)\n--\n\n"
    "Simulate on a device: \"cpu\" runs the statevector simulation; \"gpu\" is not\n"
    "available in this build.  The result is in engine order (qubit q = bit q).";
PyObject* dag_simulate_on(const ir::QuantumDAG& dag, Args& a) {
  const auto device = a.get<std::string>(0);
  // The device string must match exactly, so "CPU" falls through to the unknown-device error.
  if (device == "cpu")  // always double precision
    return take_array(sv::simulate(dag));
  if (device == "gpu")
    raise(PyExc_RuntimeError,
          "GPU support not compiled. This build of zorlith-core has no GPU path; use device='cpu'.");
  // Any other string raises core::SubsystemError, which is a different error from the RuntimeError
  // that "gpu" gets.
  throw core::SubsystemError(core::fmt("Unknown device '{}'. Use 'cpu' or 'gpu'.", device));
}

extern const char kDagSimulateAndSample[] =
    "simulate_and_sample($self, shots, seed)\n--\n\n"
    "Simulate, then sample `shots` measurements of all qubits natively.\n"
    "Returns a dict of bitstring -> count; qubit 0 is the rightmost character.";
PyObject* dag_simulate_and_sample(const ir::QuantumDAG& dag, Args& a) {
  const auto shots = a.get<uint64_t>(0);
  const auto seed = a.get<uint64_t>(1);
  // The bitstring width is the DAG's qubit count; the state is simulated in double precision
  // before sampling, whatever ZL_F32 says.
  return counts_dict(sv::sample_counts(sv::simulate(dag), shots, seed), static_cast<unsigned>(dag.n_qubits()));
}

extern const char kDagSimulateDynamic[] =
    "simulate_dynamic($self, shots, seed)\n--\n\n"
    "Replay the circuit once per shot, collapsing the state at every measurement and\n"
    "reset and applying classically conditioned gates (feed-forward).  Returns counts of\n"
    "the final state over all qubits, oriented as in simulate_and_sample.";
PyObject* dag_simulate_dynamic(const ir::QuantumDAG& dag, Args& a) {
  const auto shots = a.get<uint64_t>(0);
  const auto seed = a.get<uint64_t>(1);
  // The same counts_dict as in simulate_and_sample, so both methods produce keys with the same
  // orientation and width.
  return counts_dict(sv::simulate_dynamic(dag, shots, seed), static_cast<unsigned>(dag.n_qubits()));
}

}  // namespace zl::py
