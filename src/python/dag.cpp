/*
 * Defines the Python QuantumDAG class: a constructor taking qubit and classical-bit counts,
 * gate-building methods, read-only queries, parameter binding and exports to a unitary matrix or
 * gate records. Arguments are read by position through Args, and results go back through to_py,
 * wrap or take_array. Gate parameters pass through to_parameters, so each one becomes a numeric
 * constant or a named variable before ir::parse_gate sees it. register_quantum_dag builds the
 * single method table, which also lists the simulation, format and gradient methods declared in
 * dag.hpp, and then registers the class with its constructor and repr.
 */
#include "python/dag.hpp"

#include "core/format.hpp"
#include "python/arrays.hpp"
#include "python/register.hpp"

namespace zl::py {

// PyTuple_Pack takes its own references to the three parts, so the Refs release theirs on return
// and the tuple holds the only ones; for example ("rx", [0], [0.5]).
PyObject* gate_record_to_py(std::string_view name, std::span<const uint64_t> qubits, std::span<const double> params) {
  Ref n = Ref::steal(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  // A generic lambda, so one callable serves both spans: uint64_t qubits become Python ints and
  // double parameters become floats.
  auto item = [](auto x) { return to_py(x); };
  Ref q = Ref::steal(list_of(qubits.size(), qubits, item));
  Ref p = Ref::steal(list_of(params.size(), params, item));
  return check(PyTuple_Pack(3, n.get(), q.get(), p.get()));
}

namespace {

using ir::QuantumDAG;

// Gate parameters: numbers become constants, str a named variable, anything
// else 0.0.
std::vector<ir::Parameter> to_parameters(const std::vector<Ref>& items) {
  std::vector<ir::Parameter> out;
  out.reserve(items.size());
  for (const Ref& ref : items) {
    PyObject* item = ref.get();
    // PyFloat_AsDouble accepts floats, ints and bools (True gives 1.0), so params [0.5, "theta",
    // None] become constant 0.5, variable theta and constant 0.0.
    double v = PyFloat_AsDouble(item);
    // A genuine -1.0 parameter also returns -1.0 but sets no error, so the PyErr_Occurred test
    // keeps it as a constant.
    if (!(v == -1.0 && PyErr_Occurred())) {
      out.emplace_back(v);
      continue;
    }
    // The failed float conversion left a TypeError set; clearing it keeps a stale exception from
    // surfacing after a call that succeeds.
    PyErr_Clear();
    if (PyUnicode_Check(item)) {
      out.push_back(ir::Parameter::variable(from_py<std::string>(item)));
    } else {
      out.emplace_back(0.0);
    }
  }
  return out;
}

constexpr char kClassDoc[] =
    "QuantumDAG(n_qubits, n_cbits)\n--\n\n"
    "Python wrapper of the engine circuit graph (QuantumDAG).";

// Called through construct<> at registration; both counts go through unsigned conversion, so
// negative values fail before any QuantumDAG is built.
QuantumDAG make(Args& a) {
  const auto [n_qubits, n_cbits] = a.get_each<uint64_t, uint64_t>();
  return QuantumDAG(n_qubits, n_cbits);
}

// params reports how many entries parameters() holds, which is the same figure n_parameters
// returns.
std::string repr(const QuantumDAG& d) {
  return core::fmt("QuantumDAG(n_qubits={}, n_cbits={}, depth={}, gates={}, params={})", d.n_qubits(),
                   d.n_cbits(), d.depth(), d.gate_count(), d.parameters().size());
}

constexpr char kAddGate[] =
    "add_gate($self, gate_name, qubits, params)\n--\n\n"
    "Add a gate to the circuit.\n\n"
    "Qubit indices go to the engine unchanged: qubit q is bit q of a basis-state\n"
    "index (little-endian).  params holds numbers or parameter names (str).";
// gate_name, qubits and params of add_gate and add_gate_cond.
std::pair<ir::OpType, std::vector<uint64_t>> gate_args(Args& a) {
  const auto name = a.get<std::string>(0);
  // Left non-const so the qubit list can be moved into the returned pair.
  auto qubits = a.get<std::vector<uint64_t>>(1);
  // Read as plain object references so that to_parameters, not the converter, decides for each
  // element whether it is a number or a name.
  const auto params = to_parameters(a.get<std::vector<Ref>>(2));
  return {ir::parse_gate(name, params), std::move(qubits)};
}

PyObject* add_gate(QuantumDAG& d, Args& a) {
  auto [op, qubits] = gate_args(a);
  d.add_op(std::move(op), qubits);
  return none();
}

constexpr char kAddGateCond[] =
    "add_gate_cond($self, gate_name, qubits, params, cbit, value)\n--\n\n"
    "Add a gate that only executes when classical bit `cbit` equals\n"
    "`value` (classical feed-forward, OpenQASM 3 `if` semantics).";
// cbit and value come from positions 3 and 4, after the three arguments that gate_args reads;
// value is read as an unsigned integer.
PyObject* add_gate_cond(QuantumDAG& d, Args& a) {
  auto [op, qubits] = gate_args(a);
  const auto [cbit, value] = a.get_each<uint64_t, uint64_t>(3);
  d.add_op_conditioned(std::move(op), qubits, cbit, value);
  return none();
}

constexpr char kAddUnitary[] =
    "add_unitary($self, qubits, matrix)\n--\n\n"
    "Add an opaque unitary matrix gate directly to the DAG.";
// The matrix at position 1 is converted from a 2-D complex array and becomes an opaque unitary op
// on the qubits at position 0.
PyObject* add_unitary(QuantumDAG& d, Args& a) {
  const auto qubits = a.get<std::vector<uint64_t>>(0);
  d.add_op(ir::OpType::unitary(unitary_matrix(a.get<ComplexArray2D>(1))), qubits);
  return none();
}

constexpr char kAddMeasure[] =
    "add_measure($self, qubit, cbit)\n--\n\n"
    "Add measurement.\nQubit index is passed through directly (LSB convention).";
PyObject* add_measure(QuantumDAG& d, Args& a) {
  const auto [qubit, cbit] = a.get_each<uint64_t, uint64_t>();
  d.add_measure(qubit, cbit);
  return none();
}

constexpr char kDepth[] = "depth($self)\n--\n\nGet the circuit depth.";
// Brace initialisation rejects narrowing, so this line compiles only while depth() yields a value
// that fits uint64_t without loss; that keeps the Python result on the unsigned conversion path.
PyObject* depth(const QuantumDAG& d, Args&) { return to_py(uint64_t{d.depth()}); }

constexpr char kGateCount[] = "gate_count($self)\n--\n\nGet the gate count.";
PyObject* gate_count(const QuantumDAG& d, Args&) { return to_py(uint64_t{d.gate_count()}); }

constexpr char kCountOps[] = "count_ops($self, op_name)\n--\n\nCount operations of a specific type.";
PyObject* count_ops(const QuantumDAG& d, Args& a) {
  return to_py(uint64_t{d.count_ops_of_type(a.get<std::string>(0))});
}

constexpr char kNQubits[] = "n_qubits($self)\n--\n\nGet the number of qubits.";
PyObject* n_qubits(const QuantumDAG& d, Args&) { return to_py(d.n_qubits()); }

constexpr char kNCbits[] = "n_cbits($self)\n--\n\nGet the number of classical bits.";
PyObject* n_cbits(const QuantumDAG& d, Args&) { return to_py(d.n_cbits()); }

constexpr char kNParameters[] = "n_parameters($self)\n--\n\nGet the number of free parameters.";
PyObject* n_parameters(const QuantumDAG& d, Args&) { return to_py(uint64_t{d.parameters().size()}); }

constexpr char kParameterNames[] = "parameter_names($self)\n--\n\nGet parameter names.";
PyObject* parameter_names(const QuantumDAG& d, Args&) { return to_py(d.parameter_names()); }

constexpr char kBind[] = "bind($self, values)\n--\n\nBind parameters to concrete values.";
// Works on a const DAG and wraps the new DAG that bind returns; update_parameters below is the
// variant that changes this DAG itself.
PyObject* bind(const QuantumDAG& d, Args& a) { return wrap(d.bind(a.get<ir::BindingMap>(0))); }

constexpr char kUpdateParameters[] =
    "update_parameters($self, values)\n--\n\nIn-place update of parameters (fast path for QML).";
PyObject* update_parameters(QuantumDAG& d, Args& a) {
  d.update_parameters(a.get<ir::BindingMap>(0));
  return none();
}

constexpr char kToUnitary[] = "to_unitary($self)\n--\n\nExport to full unitary matrix (NumPy).";
// u holds its entries column by column. Read row-major as a (dim, dim) array, that data gives
// [[u00, u10], [u01, u11]] for dim 2. The transpose turns it back into [[u00, u01], [u10, u11]].
PyObject* to_unitary(const QuantumDAG& d, Args&) {
  const core::Matrix u = d.to_unitary();
  const auto dim = static_cast<intptr_t>(u.rows());
  // One slot per matrix entry, so the buffer holds dim*dim amplitudes.
  core::AlignedBuffer<core::cd> buf(static_cast<size_t>(u.size()));
  std::copy_n(u.data(), u.size(), buf.data());  // column by column
  Ref flat = Ref::steal(take_array(std::move(buf), {dim, dim}));
  // NumPy's transpose returns a view that keeps the flat array alive as its base, so releasing
  // flat here leaves the data valid.
  return check(PyObject_CallMethod(flat.get(), "transpose", nullptr));
}

constexpr char kToGateRecords[] =
    "to_gate_records($self)\n--\n\n"
    "Export the circuit as a list of (name, qubits, params) tuples.";
PyObject* to_gate_records(const QuantumDAG& d, Args&) {
  // Each record turns into a (name, qubits, params) tuple via gate_record_to_py, and list_of
  // places each new tuple directly into its list slot.
  const auto records = d.to_gate_records();
  return list_of(records.size(), records,
                 [](const auto& r) { return gate_record_to_py(r.name, r.qubits, r.params); });
}

constexpr char kGpuAvailable[] =
    "gpu_available()\n--\n\nCheck if GPU simulation is available at runtime.";
// Returns False regardless of build or machine, in line with simulate_on rejecting "gpu".
PyObject* gpu_available(Args&) { return to_py(false); }

}  // namespace

// Entries given QuantumDAG as the third argument (from_qasm2, from_json, gpu_available) take no
// self; the rest receive the wrapped DAG. The empty entry ends the table, and the static storage
// keeps the table alive as long as the class.
void register_quantum_dag(PyObject* m) {
  static PyMethodDef methods[] = {
      method<kAddGate, add_gate>(),
      method<kAddGateCond, add_gate_cond>(),
      method<kAddUnitary, add_unitary>(),
      method<kAddMeasure, add_measure>(),
      method<kDepth, depth>(),
      method<kGateCount, gate_count>(),
      method<kCountOps, count_ops>(),
      method<kNQubits, n_qubits>(),
      method<kNCbits, n_cbits>(),
      method<kNParameters, n_parameters>(),
      method<kParameterNames, parameter_names>(),
      method<kBind, bind>(),
      method<kUpdateParameters, update_parameters>(),
      method<kDagToQasm3, dag_to_qasm3>(),
      method<kDagToJson, dag_to_json>(),
      method<kToUnitary, to_unitary>(),
      method<kDagSimulate, dag_simulate>(),
      method<kDagSimulateF32, dag_simulate_f32>(),
      method<kDagSimulatePauliExpvalBatch, dag_simulate_pauli_expval_batch>(),
      method<kDagFromQasm2, dag_from_qasm2, QuantumDAG>(),
      method<kToGateRecords, to_gate_records>(),
      method<kDagFromJson, dag_from_json, QuantumDAG>(),
      method<kDagAdjointGrad, dag_adjoint_grad>(),
      method<kDagSimulateAndSample, dag_simulate_and_sample>(),
      method<kDagSimulateDynamic, dag_simulate_dynamic>(),
      method<kDagSimulateMsb, dag_simulate_msb>(),
      method<kDagSimulateOn, dag_simulate_on>(),
      method<kGpuAvailable, gpu_available, QuantumDAG>(),
      {},
  };
  add_class<QuantumDAG>(m, ClassSpec{kClassDoc, methods, construct<QuantumDAG, kClassDoc, make>,
                                     repr<QuantumDAG, repr>});
}

}  // namespace zl::py
