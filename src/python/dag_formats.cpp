// Text formats of QuantumDAG: OpenQASM 2.0 in, OpenQASM 3.0 out, and JSON.
#include "ir/qasm.hpp"
#include "ir/serialize.hpp"
#include "python/dag.hpp"

namespace zl::py {

extern const char kDagToQasm3[] = "to_qasm3($self)\n--\n\nExport to OpenQASM 3.0 string.";
// The QASM 3 text returned by ir::to_qasm3 becomes a Python str through the UTF-8 string
// conversion.
PyObject* dag_to_qasm3(const ir::QuantumDAG& dag, Args&) { return to_py(ir::to_qasm3(dag)); }

extern const char kDagToJson[] = "to_json($self)\n--\n\nSerialize to JSON.";
PyObject* dag_to_json(const ir::QuantumDAG& dag, Args&) {
  // Converts through SerializedCircuit; dag_from_json reverses this path.
  return to_py(ir::SerializedCircuit::from_dag(dag).to_json());
}

extern const char kDagFromQasm2[] =
    "from_qasm2(qasm_str)\n--\n\n"
    "Parse an OpenQASM 2.0 string into a QuantumDAG.\n"
    "Fast native line parser without regular expressions; unknown statements are skipped.\n"
    "Register bit i of an n-qubit register becomes engine qubit n - 1 - i.";
// With "qreg q[3];", a reference to q[0] lands on engine qubit 2 and q[2] lands on engine qubit 0.
PyObject* dag_from_qasm2(Args& a) { return wrap(ir::parse_qasm2(a.get<std::string>(0))); }

extern const char kDagFromJson[] = "from_json(json)\n--\n\nDeserialize from JSON.";
PyObject* dag_from_json(Args& a) {
  // The JSON text is parsed into a SerializedCircuit first, and only then rebuilt into a
  // QuantumDAG.
  return wrap(ir::SerializedCircuit::from_json(a.get<std::string>(0)).to_dag());
}

}  // namespace zl::py
