// Python class GateSequence over zl::ir::GateSequence.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/format.hpp"
#include "core/text_case.hpp"
#include "ir/gate_list.hpp"
#include "python/arrays.hpp"
#include "python/dag.hpp"
#include "python/register.hpp"

namespace zl::py {

using ir::GateSequence;

// The name under which GateSequence is exposed to Python.
template <>
struct ClassName<GateSequence> {
  static constexpr const char* value = "GateSequence";
};

namespace {

// The text before "--" is the text signature that Python's inspect reads; the rest is the visible
// doc.
constexpr char kClassDoc[] =
    "GateSequence(n_qubits, n_cbits)\n--\n\n"
    "Python wrapper of the flat gate store (GateSequence): gates kept in a few flat arrays, so very "
    "large circuits are built and exported without one object per gate.";

GateSequence make(Args& a) {
  const auto [n_qubits, n_cbits] = a.get_each<uint64_t, uint64_t>();
  return GateSequence(n_qubits, n_cbits);
}

std::string repr_fn(const GateSequence& s) {
  return core::fmt("GateSequence(n_qubits={}, n_gates={})", s.n_qubits(), s.gate_count());
}

constexpr char kWithCapacity[] =
    "with_capacity(n_qubits, n_cbits, expected_gates)\n--\n\n"
    "Empty sequence with room reserved for `expected_gates` gates (two qubits and one\n"
    "parameter each); MemoryError when that much cannot be reserved.";
// A static method: it takes no instance and is registered below with the class type as a third
// template argument, like every self-less method here.
PyObject* with_capacity(Args& a) {
  const auto [n_qubits, n_cbits, expected] = a.get_each<uint64_t, uint64_t, uint64_t>();
  return wrap(GateSequence::with_capacity(n_qubits, n_cbits, expected));
}

constexpr char kFromQvCircuit[] =
    "from_qv_circuit(n_qubits, n_cbits, depth, perms, angles)\n--\n\n"
    "Quantum Volume circuit in one call.  `perms` holds one qubit permutation of length\n"
    "n_qubits per layer, `angles` four angles per qubit pair and layer; each pair (a, b)\n"
    "gets RY(a), RY(b), CNOT(a, b), RY(a), RY(b).";
// By the doc string, n_qubits=4 and depth=2 mean perms of 2×4=8 entries and angles of 2 layers × 2
// pairs × 4 = 16 entries; both lists are copied into vectors first.
PyObject* from_qv_circuit(Args& a) {
  const auto [n_qubits, n_cbits, depth] = a.get_each<uint64_t, uint64_t, uint64_t>();
  const auto perms = a.get<std::vector<uint64_t>>(3);
  const auto angles = a.get<std::vector<double>>(4);
  return wrap(GateSequence::from_qv_batch(n_qubits, n_cbits, depth, perms, angles));
}

constexpr char kAddGate[] =
    "add_gate($self, name, qubits, params)\n--\n\n"
    "Add a single gate.  Gate name is case-insensitive (uppercased).";
PyObject* add_gate(GateSequence& s, Args& a) {
  const auto name = a.get<std::string>(0);
  const auto qubits = a.get<std::vector<uint64_t>>(1);
  const auto params = a.get<std::vector<double>>(2);
  // Only this path uppercases the name; extend() passes names through unchanged, so "cx" and "CX"
  // stay distinct there.
  s.push(core::to_upper_unicode(name), qubits, params);
  return none();
}

constexpr char kAddUnitary[] =
    "add_unitary($self, qubits, matrix)\n--\n\n"
    "Add an opaque unitary matrix gate.\n\n"
    "`matrix` is a square complex128 array whose size is a power of two; it is stored\n"
    "under the name UNITARY and becomes a Unitary operation in to_dag().";
PyObject* add_unitary(GateSequence& s, Args& a) {
  const auto qubits = a.get<std::vector<uint64_t>>(0);
  // The qubit list is read before the matrix, so a bad qubit list is reported before the matrix is
  // converted.
  s.add_unitary(qubits, unitary_matrix(a.get<ComplexArray2D>(1)));
  return none();
}

constexpr char kExtend[] =
    "extend($self, records)\n--\n\n"
    "Batch-extend from a list of (name, qubits, params) tuples.\n\n"
    "Each tuple: (str, list[int], list[float]).  Names are kept as given.";
PyObject* extend(GateSequence& s, Args& a) {
  using Record = std::tuple<std::string, std::vector<uint64_t>, std::vector<double>>;
  // The whole list is converted before anything is added, so a malformed tuple anywhere raises
  // with the sequence unchanged.
  auto tuples = a.get<std::vector<Record>>(0);
  std::vector<ir::GateRecord> records;
  records.reserve(tuples.size());
  // Names and vectors are moved out of the converted tuples rather than copied.
  for (auto& [name, qubits, params] : tuples) records.push_back({std::move(name), std::move(qubits), std::move(params)});
  s.extend(records);
  return none();
}

constexpr char kGateCount[] = "gate_count($self)\n--\n\nNumber of gates (alias).";
// The braces reject, at compile time, any narrowing of gate_count() into the fixed-width type
// passed to to_py.
PyObject* gate_count(const GateSequence& s, Args&) { return to_py(uint64_t{s.gate_count()}); }

constexpr char kNQubits[] = "n_qubits($self)\n--\n\nNumber of qubits.";
PyObject* n_qubits(const GateSequence& s, Args&) { return to_py(s.n_qubits()); }

constexpr char kNCbits[] = "n_cbits($self)\n--\n\nNumber of classical bits.";
PyObject* n_cbits(const GateSequence& s, Args&) { return to_py(s.n_cbits()); }

constexpr char kToGateRecords[] =
    "to_gate_records($self)\n--\n\n"
    "Export as Python-compatible list of (name, qubits, params) tuples.";
PyObject* to_gate_records(const GateSequence& s, Args&) {
  // Builds one (name, qubits, params) tuple per gate from a GateView; the count is given up front.
  return list_of(s.gate_count(), s,
                 [](const ir::GateView& g) { return gate_record_to_py(g.name, g.qubits, g.params); });
}

constexpr char kToDag[] = "to_dag($self)\n--\n\nConvert to a QuantumDAG for compilation.";
// Takes the sequence by const reference, so converting leaves it as it was.
PyObject* to_dag(const GateSequence& s, Args&) { return wrap(s.to_dag()); }

}  // namespace

void register_gate_sequence(PyObject* m) {
  // Static because CPython keeps pointers into this table for as long as the type lives; the empty
  // entry ends the table.
  static PyMethodDef methods[] = {
      method<kWithCapacity, with_capacity, GateSequence>(),
      method<kFromQvCircuit, from_qv_circuit, GateSequence>(),
      method<kAddGate, add_gate>(),
      method<kAddUnitary, add_unitary>(),
      method<kExtend, extend>(),
      method<kGateCount, gate_count>(),
      method<kNQubits, n_qubits>(),
      method<kNCbits, n_cbits>(),
      method<kToGateRecords, to_gate_records>(),
      method<kToDag, to_dag>(),
      {},
  };
  add_class<GateSequence>(m, ClassSpec{kClassDoc, methods, construct<GateSequence, kClassDoc, make>,
                                       repr<GateSequence, repr_fn>});
}

}  // namespace zl::py
