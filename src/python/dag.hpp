// The QuantumDAG Python class.  Its methods are spread over files by area
// (building here, simulation in dag_sim.cpp, ...); the one method table in
// dag.cpp keeps the class's definition order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ir/dag.hpp"
#include "python/class.hpp"

namespace zl::py {

template <>
struct ClassName<ir::QuantumDAG> {
  static constexpr const char* value = "QuantumDAG";
};

// Simulation (dag_sim.cpp).
PyObject* dag_simulate(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_simulate_f32(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_simulate_and_sample(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_simulate_dynamic(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_simulate_msb(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_simulate_on(const ir::QuantumDAG& dag, Args& a);

// Text formats (dag_formats.cpp).
PyObject* dag_to_qasm3(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_to_json(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_from_qasm2(Args& a);
PyObject* dag_from_json(Args& a);

extern const char kDagToQasm3[];
extern const char kDagToJson[];
extern const char kDagFromQasm2[];
extern const char kDagFromJson[];

// A gate record as the tuple (str, list[int], list[float]).
PyObject* gate_record_to_py(std::string_view name, std::span<const uint64_t> qubits, std::span<const double> params);

extern const char kDagSimulate[];
extern const char kDagSimulateF32[];
extern const char kDagSimulateAndSample[];
extern const char kDagSimulateDynamic[];
extern const char kDagSimulateMsb[];
extern const char kDagSimulateOn[];

// Pauli expectations and gradients (dag_grad.cpp).
PyObject* dag_simulate_pauli_expval_batch(const ir::QuantumDAG& dag, Args& a);
PyObject* dag_adjoint_grad(const ir::QuantumDAG& dag, Args& a);

extern const char kDagSimulatePauliExpvalBatch[];
extern const char kDagAdjointGrad[];

}  // namespace zl::py
